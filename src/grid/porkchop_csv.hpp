// The CSV table of a porkchop scan: one header line, then one row per cell,
// launch-major.
//
// Columns: launch and arrival Julian date and calendar date (UTC, to the
// second), time of flight (days), launch V-infinity (km/s) and C3 (km^2/s^2),
// declination and right ascension of the launch asymptote in the Earth
// equator and equinox of B1950 and of J2000 (degrees), arrival V-infinity and
// C3, total V-infinity (the launch + arrival objective of the date search:
// sqrt(v2.v2) + sqrt(v1.v1), km/s) and the transfer type (1 or 2).
// Notes:
//   1) A cell with no solution has its dates and time of flight and empty
//      fields for everything else.
//   2) Numbers are the shortest decimal form that reads back as the same
//      double (write_shortest, the bytes of std::to_chars).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "grid/porkchop.hpp"
#include "platform/byte_sink.hpp"

namespace zelk {

struct PorkchopAtlas;
struct AtlasCells;

// The header line (no line end). Units are part of the names.
std::string_view porkchop_csv_header();

// The table of an atlas (grid/atlas.hpp): the columns above, then revs (the
// complete revolutions), branch (0, or 1 the smaller and 2 the larger
// semi-major axis), feasible (1 when the row meets every constraint, else
// 0) and near_180 (1 when the angle between the positions is within the
// ridge of 180 degrees, else 0); one row per cell and layer with a
// transfer, in launch-date, arrival-date, layer order, and one row with
// every field after the time of flight empty for a cell with no transfer in
// any layer.
std::string_view porkchop_atlas_csv_header();

// The part of a row that belongs to one date of an axis, "jd,calendar".
// size 255: too long for the slot (a calendar date of more than 22
// characters, far outside the years 0100 to 9999); the row then writes it
// from the date itself.
struct DateText {
    char text[47];
    std::uint8_t size;
};

// out[k - first] = the text of axis date k, first <= k < last. Fatal
// conditions of the calendar propagate as zelk::Fatal.
void date_texts(DateText* out, const DateAxis& axis, std::int32_t first, std::int32_t last);

// The room one row may take while it is written.
inline constexpr std::size_t kPorkchopCsvRowBytes = 768;

// The rows of cells first .. last - 1 (launch-major indices) of a grid with
// the axes of grid, the cells at cells[0 .. last - first - 1], at out (room
// for kPorkchopCsvRowBytes per row), with the date texts of both axes;
// returns the end.
char* porkchop_csv_rows(char* out, const PorkchopGrid& grid, const PorkchopCell* cells, const DateText* launch,
                        const DateText* arrival, std::int64_t first, std::int64_t last);

// The rows of cells first .. last - 1 of an atlas, every layer, at out
// (room for kPorkchopCsvRowBytes per cell and layer), the cells, angles
// and branches read from `cells`; returns the end.
char* porkchop_atlas_csv_rows(char* out, const PorkchopAtlas& atlas, const AtlasCells& cells, const DateText* launch,
                              const DateText* arrival, std::int64_t first, std::int64_t last);

// Writes the header and every row of a scanned grid to sink, in order, the
// rows formatted on threads threads (0 or less: one per usable processor). Returns false
// when the sink refused bytes; its exceptions and the calendar's fatal
// errors propagate.
bool write_porkchop_csv(const ByteSink& sink, const PorkchopGrid& grid, int threads);

// The plain table of the one layer of a scan (the table a plain scan
// writes during the scan, byte for byte).
bool write_plain_csv(const ByteSink& sink, const PorkchopAtlas& scan, int threads);

// The same for the atlas table of a scanned atlas (the table atlas_scan
// writes during the scan, byte for byte).
bool write_atlas_csv(const ByteSink& sink, const PorkchopAtlas& atlas, int threads);

}  // namespace zelk
