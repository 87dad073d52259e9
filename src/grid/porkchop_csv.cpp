/*
 * Turns scanned cells into CSV text: plain rows, atlas rows with one line per layer that has a
 * transfer, and a launch-period table with one line per launch date. Small helpers append fields
 * at a raw pointer and return the new end, so callers must supply enough room. Calendar texts are
 * made once per axis date and copied into the rows, since each date recurs in many cells. The
 * whole-table writers share one routine that gives the scan engine a job with no cell computation,
 * only date preparation and row formatting. The row formatters take a range of cells, so separate
 * chunks can be formatted independently.
 */
#include "grid/porkchop_csv.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "diag/trace.hpp"
#include "grid/atlas.hpp"
#include "grid/scan_engine.hpp"
#include "mechanics/vector/vector.hpp"
#include "platform/process.hpp"
#include "platform/shortest.hpp"
#include "time/calendar.hpp"

namespace zelk {
namespace {

// Marks a DateText whose text did not fit. Real sizes end at 47, so the two cannot be confused.
constexpr std::uint8_t kLongText = 255;

std::string long_text(double jd) {
    char buf[kShortestMaxChars];
    // write_shortest returns the end of what it wrote, so the two arguments form a character range
    // and no terminating zero is needed.
    std::string s(buf, write_shortest(buf, jd));
    s.push_back(',');
    s.append(iso_datetime(jd));
    return s;
}

// Advances by the true length of the text, but the normal path stores all 47 bytes of the slot, so
// the buffer needs that much room at p even for a short date. A text marked too long is built
// again from jd, which must therefore be the same date the slot was made for.
inline char* put_date(char* p, const DateText& t, double jd) {
    if (t.size == kLongText) {
        const std::string s = long_text(jd);
        std::memcpy(p, s.data(), s.size());
        return p + s.size();
    }
    std::memcpy(p, t.text, sizeof t.text);  // a fixed-size copy; the slack is overwritten next
    return p + t.size;
}

// The comma goes before the value, so fields can be chained after a date and the row ends without
// a stray separator.
inline char* put_number(char* p, double v) {
    *p++ = ',';
    return write_shortest(p, v);
}

// ",n" for a small count (0 to 99).
inline char* put_small(char* p, int v) {
    *p++ = ',';
    // 42 writes '4' and then '2', while 7 skips this step and gets no leading zero. From 100 up
    // the tens would no longer be a single digit.
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

// The fields of a cell with a transfer after the time of flight, from
// launch_vinf_kms to transfer_type, without the line end.
inline char* put_cell(char* p, const PorkchopCell& c) {
    const double* v1 = c.vinf;
    const double* v2 = c.vinf + 3;
    p = put_number(p, c.launch_vinf);
    // C3 is squared from the magnitude printed just before it, so the two columns agree: 3 km/s
    // gives 9 km^2/s^2.
    p = put_number(p, c.launch_vinf * c.launch_vinf);
    p = put_number(p, c.dla_b1950);
    p = put_number(p, c.rla_b1950);
    p = put_number(p, c.dla_j2000);
    p = put_number(p, c.rla_j2000);
    p = put_number(p, c.arrival_vinf);
    p = put_number(p, c.arrival_vinf * c.arrival_vinf);
    // Taken from the two vectors, not from the stored magnitudes, to follow the objective of the
    // date search. Its last digits may therefore differ from the sum of the two V-infinity
    // columns.
    p = put_number(p, std::sqrt(vec_detail::dot(v2, v2, 3)) + std::sqrt(vec_detail::dot(v1, v1, 3)));
    p[0] = ',';
    // One digit is enough, as the type is 1 or 2 for a cell with a transfer. Callers handle type 0
    // themselves.
    p[1] = static_cast<char>('0' + c.type);
    return p + 2;
}

// Writes the first five columns with no line end. The time of flight comes from the dates
// themselves and is negative or zero where arrival is not after launch; such cells still get their
// row.
inline char* put_dates(char* p, const DateText& lt, double l, const DateText& at, double a) {
    p = put_date(p, lt, l);
    *p++ = ',';
    p = put_date(p, at, a);
    return put_number(p, a - l);
}

}  // namespace

std::string_view porkchop_csv_header() {
    return "launch_jd,launch_utc,arrival_jd,arrival_utc,tof_days,"
           "launch_vinf_kms,launch_c3_km2s2,"
           "launch_dla_b1950_deg,launch_rla_b1950_deg,launch_dla_j2000_deg,launch_rla_j2000_deg,"
           "arrival_vinf_kms,arrival_c3_km2s2,total_vinf_kms,transfer_type";
}

void date_texts(DateText* out, const DateAxis& axis, std::int32_t first, std::int32_t last) {
    for (std::int32_t k = first; k < last; ++k) {
        DateText& t = out[k - first];
        const std::string s = long_text(axis.at(k));
        // A text of exactly 47 characters fits, because the size is stored apart and no terminator
        // is kept.
        if (s.size() <= sizeof t.text) {
            // Clears the slack after the text, since put_date later copies the whole slot and
            // would otherwise read bytes that were never set.
            std::memset(t.text, 0, sizeof t.text);
            std::memcpy(t.text, s.data(), s.size());
            t.size = static_cast<std::uint8_t>(s.size());
        } else {
            // The text stays unset here; put_date looks at the size first and never reads it.
            t.size = kLongText;
        }
    }
}

// The cells pointer is relative to first, but the date texts are indexed from the start of each
// axis, so a chunk passes shifted cells and unshifted dates. The arrival axis must not be empty,
// because its count is the divisor below.
char* porkchop_csv_rows(char* out, const PorkchopGrid& g, const PorkchopCell* cells, const DateText* launch,
                        const DateText* arrival, std::int64_t first, std::int64_t last) {
    const std::int64_t m = g.arrival.count;
    char* p = out;
    // The division is done once and the indices are then stepped. With 3 arrival dates, first = 7
    // starts at launch 2, arrival 1; after arrival 2 the row wraps to launch 3, arrival 0.
    std::int64_t i = first / m, j = first % m;
    for (std::int64_t k = first; k < last; ++k) {
        const double l = g.launch.at(static_cast<std::int32_t>(i)), a = g.arrival.at(static_cast<std::int32_t>(j));
        const PorkchopCell& c = cells[k - first];
        p = put_dates(p, launch[i], l, arrival[j], a);
        if (c.type == 0) {
            // Ten commas stand for the ten empty fields from launch_vinf_kms to transfer_type, so
            // the row keeps the column count of a solved one.
            std::memcpy(p, ",,,,,,,,,,\n", 11);
            p += 11;
        } else {
            p = put_cell(p, c);
            *p++ = '\n';
        }
        if (++j == m) {
            j = 0;
            ++i;
        }
    }
    return p;
}

std::string_view porkchop_atlas_csv_header() {
    return "launch_jd,launch_utc,arrival_jd,arrival_utc,tof_days,"
           "launch_vinf_kms,launch_c3_km2s2,"
           "launch_dla_b1950_deg,launch_rla_b1950_deg,launch_dla_j2000_deg,launch_rla_j2000_deg,"
           "arrival_vinf_kms,arrival_c3_km2s2,total_vinf_kms,transfer_type,revs,branch,feasible,near_180";
}

// Unlike the plain rows, the cells are read here by their index in the whole grid, so no offset by
// first is applied. Output per cell varies from one row to one per layer.
char* porkchop_atlas_csv_rows(char* out, const PorkchopAtlas& atlas, const AtlasCells& cells, const DateText* launch,
                              const DateText* arrival, std::int64_t first, std::int64_t last) {
    const std::int64_t m = atlas.arrival.count;
    const std::size_t L = atlas.layers.size();
    char* p = out;
    std::int64_t i = first / m, j = first % m;
    for (std::int64_t k = first; k < last; ++k) {
        const double l = atlas.launch.at(static_cast<std::int32_t>(i)),
                     a = atlas.arrival.at(static_cast<std::int32_t>(j));
        // The dates and the time of flight once per cell, copied to its
        // other layers' rows.
        const char* dates = nullptr;
        std::size_t dates_size = 0;
        for (std::size_t layer = 0; layer < L; ++layer) {
            const PorkchopCell& c = cells.at(layer, k);
            // A layer without a transfer gets no row of its own; the cell is covered below if all
            // its layers turn out empty.
            if (c.type == 0) continue;
            if (dates) {
                // The source is the start of this cell's first row, already in the output buffer.
                // The pointer only moves forward, so that text stays intact and the copy cannot
                // overlap it.
                std::memcpy(p, dates, dates_size);
                p += dates_size;
            } else {
                dates = p;
                p = put_dates(p, launch[i], l, arrival[j], a);
                dates_size = static_cast<std::size_t>(p - dates);
            }
            p = put_cell(p, c);
            p = put_small(p, atlas.layers[layer].revs);
            p = put_small(p, cells.branch(atlas, layer, k));
            p = put_small(p, meets_constraints(c, a - l, atlas.constraints) ? 1 : 0);
            p = put_small(p, cells.near_180(k, atlas.ridge_deg) ? 1 : 0);
            *p++ = '\n';
        }
        // Still null only when no layer had a transfer, so each cell leaves at least one row in
        // the table.
        if (!dates) {
            p = put_dates(p, launch[i], l, arrival[j], a);
            // Fourteen commas: the ten fields of a transfer plus revs, branch, feasible and
            // near_180.
            std::memcpy(p, ",,,,,,,,,,,,,,\n", 15);
            p += 15;
        }
        if (++j == m) {
            j = 0;
            ++i;
        }
    }
    return p;
}

std::string_view launch_period_csv_header() {
    return "launch_jd,launch_utc,arrival_jd,arrival_utc,tof_days,"
           "launch_vinf_kms,launch_c3_km2s2,"
           "launch_dla_b1950_deg,launch_rla_b1950_deg,launch_dla_j2000_deg,launch_rla_j2000_deg,"
           "arrival_vinf_kms,arrival_c3_km2s2,total_vinf_kms,transfer_type,revs,branch,near_180";
}

// Builds the whole table in memory, one row per launch date with the arrival date and layer picked
// for it. Rows stop at the shorter of the launch axis and the list of picks.
std::string launch_period_csv(const PorkchopAtlas& atlas, const LaunchPeriod& period) {
    std::string out(launch_period_csv_header());
    out.push_back('\n');
    const std::int32_t n = atlas.launch.count, m = atlas.arrival.count;
    std::vector<DateText> launch(static_cast<std::size_t>(std::max(0, n)));
    date_texts(launch.data(), atlas.launch, 0, n);
    char row[kPorkchopCsvRowBytes];
    for (std::int32_t i = 0; i < n && static_cast<std::size_t>(i) < period.by_launch.size(); ++i) {
        const AtlasPick& q = period.by_launch[static_cast<std::size_t>(i)];
        const double l = atlas.launch.at(i);
        char* p = put_date(row, launch[static_cast<std::size_t>(i)], l);
        if (!q.found()) {
            // Only the launch date has been written so far, so sixteen commas cover the arrival
            // date's two fields, the time of flight, the ten transfer fields, revs, branch and
            // near_180.
            std::memcpy(p, ",,,,,,,,,,,,,,,,\n", 17);
            p += 17;
        } else {
            // Widened before the multiplication, as the cell index of a large grid need not fit in
            // 32 bits.
            const std::int64_t k = static_cast<std::int64_t>(i) * m + q.j;
            DateText a;
            // Just the picked arrival date is formatted, into a single slot, because each launch
            // date uses at most one.
            date_texts(&a, atlas.arrival, q.j, q.j + 1);
            *p++ = ',';
            p = put_date(p, a, atlas.arrival.at(q.j));
            p = put_number(p, atlas.arrival.at(q.j) - l);
            p = put_cell(p, atlas.cell(q.layer, k));
            p = put_small(p, atlas.layers[static_cast<std::size_t>(q.layer)].revs);
            p = put_small(p, atlas.branch(q.layer, k));
            p = put_small(p, atlas.near_180(k) ? 1 : 0);
            *p++ = '\n';
        }
        out.append(row, static_cast<std::size_t>(p - row));
    }
    return out;
}

namespace {

// The header and the rows of cells [0, cells) of a finished scan to sink,
// formatted on threads workers by format(out, first, last, launch texts,
// arrival texts) with room for row_bytes per cell.
template <class Format>
bool write_table(const ByteSink& sink, const DateAxis& launch_axis, const DateAxis& arrival_axis, std::int64_t cells,
                 std::string_view header_line, std::size_t row_bytes, int threads, Format format) {
    if (threads <= 0) threads = platform::usable_cpu_count();
    const std::int32_t n = std::max(0, launch_axis.count), m = std::max(0, arrival_axis.count);
    std::vector<DateText> launch(static_cast<std::size_t>(n)), arrival(static_cast<std::size_t>(m));
    std::string header(header_line);
    header.push_back('\n');
    ScanJob job;
    // Limited by the cells actually held as well as by the axes, so a grid whose cells were not
    // kept has no rows to read past the end of its array.
    job.cells = std::min<std::int64_t>(static_cast<std::int64_t>(n) * m, cells);
    job.threads = threads;
    job.start = trace_quiet_thread;
    // Both axes share one range of items, launch dates first. With 3 launch and 4 arrival dates,
    // items 0 to 2 are launches and 3 to 6 are arrivals.
    job.prepare_items = static_cast<std::int64_t>(n) + m;
    job.prepare = [&](std::int64_t first, std::int64_t last) {
        // A range may straddle the two axes, so the loop runs at most twice. With 3 launch dates,
        // items 2 to 4 become launch date 2 and then arrival dates 0 and 1.
        for (std::int64_t k = first; k < last;) {
            if (k < n) {
                const std::int64_t e = std::min<std::int64_t>(last, n);
                date_texts(launch.data() + k, launch_axis, static_cast<std::int32_t>(k), static_cast<std::int32_t>(e));
                k = e;
            } else {
                date_texts(arrival.data() + (k - n), arrival_axis, static_cast<std::int32_t>(k - n),
                           static_cast<std::int32_t>(last - n));
                k = last;
            }
        }
    };
    // The cells are already filled, so there is nothing to solve.
    job.compute = [](std::int64_t, std::int64_t) -> std::int64_t { return 0; };
    job.sink = &sink;
    job.header = header;
    job.row_bytes = row_bytes;
    // Reads the date texts that the preparation step fills, so a row can be formatted only after
    // its dates are ready. The job refers to locals of this function and must not outlive the
    // call.
    job.format = [&](char* out, std::int64_t first, std::int64_t last) {
        return format(out, first, last, launch.data(), arrival.data());
    };
    ScanOutcome outcome;
    run_scan(job, outcome);
    return outcome.written;
}

}  // namespace

bool write_porkchop_csv(const ByteSink& sink, const PorkchopGrid& grid, int threads) {
    return write_table(sink, grid.launch, grid.arrival, static_cast<std::int64_t>(grid.cells.size()),
                       porkchop_csv_header(), kPorkchopCsvRowBytes, threads,
                       [&](char* out, std::int64_t first, std::int64_t last, const DateText* l, const DateText* a) {
                           // Shifted by first because porkchop_csv_rows expects the chunk's first
                           // cell at index 0.
                           return porkchop_csv_rows(out, grid, grid.cells.data() + first, l, a, first, last);
                       });
}

bool write_plain_csv(const ByteSink& sink, const PorkchopAtlas& scan, int threads) {
    // Carries only the two axes, which are all that porkchop_csv_rows reads from its grid; the
    // cells are passed separately, so the layer is not copied.
    PorkchopGrid axes;  // the rows' dates
    axes.launch = scan.launch;
    axes.arrival = scan.arrival;
    // Throws std::out_of_range when the scan holds no cell array.
    const std::vector<PorkchopCell>& cells = scan.cells.at(0);
    return write_table(sink, scan.launch, scan.arrival, static_cast<std::int64_t>(cells.size()),
                       porkchop_csv_header(), kPorkchopCsvRowBytes, threads,
                       [&](char* out, std::int64_t first, std::int64_t last, const DateText* l, const DateText* a) {
                           return porkchop_csv_rows(out, axes, cells.data() + first, l, a, first, last);
                       });
}

bool write_atlas_csv(const ByteSink& sink, const PorkchopAtlas& atlas, int threads) {
    const AtlasCells cells = kept_cells(atlas);
    // The row room is multiplied by the layer count because one cell may write a row for each:
    // three layers need 3 * 768 = 2304 bytes per cell.
    return write_table(sink, atlas.launch, atlas.arrival, atlas.cell_count(), porkchop_atlas_csv_header(),
                       atlas.layers.size() * kPorkchopCsvRowBytes, threads,
                       [&](char* out, std::int64_t first, std::int64_t last, const DateText* l, const DateText* a) {
                           return porkchop_atlas_csv_rows(out, atlas, cells, l, a, first, last);
                       });
}

}  // namespace zelk
