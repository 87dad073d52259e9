/*
 * Formats a finished grid as CSV and writes it to an open stream. Dates are turned into text once
 * per axis, then blocks of launch rows are formatted into separate buffers, side by side when
 * several threads are asked for. The calling thread alone writes the buffers, in row order, so the
 * output does not depend on the thread count. The workers share the grid and the date texts
 * read-only, and a failed write ends the loop.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "driver/porkchop_output.hpp"
#include "mechanics/vector/vector.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "time/calendar.hpp"

namespace zelk {
namespace {

// The parts of a row that belong to one date of an axis: ",jd,iso".
std::vector<std::string> axis_fields(const DateAxis& a) {
    // Each entry is "jd,iso" with no comma at either end; format_rows puts the separators around
    // it. Formatting here saves converting the same arrival date again for every launch row.
    std::vector<std::string> f(static_cast<std::size_t>(a.count));
    for (std::int32_t k = 0; k < a.count; ++k) {
        std::string& s = f[static_cast<std::size_t>(k)];
        append_shortest(s, a.at(k));
        s.push_back(',');
        s.append(iso_datetime(a.at(k)));
    }
    return f;
}

// Formats the rows from first_row up to but not including last_row, replacing what the buffer held
// from an earlier round.
void format_rows(std::string& out, const PorkchopGrid& g, std::int32_t first_row, std::int32_t last_row,
                 const std::vector<std::string>& launch, const std::vector<std::string>& arrival) {
    out.clear();
    for (std::int32_t i = first_row; i < last_row; ++i) {
        for (std::int32_t j = 0; j < g.arrival.count; ++j) {
            const PorkchopCell& c = g.at(i, j);
            out.append(launch[static_cast<std::size_t>(i)]);
            out.push_back(',');
            out.append(arrival[static_cast<std::size_t>(j)]);
            out.push_back(',');
            append_shortest(out, g.arrival.at(j) - g.launch.at(i));
            // A cell without a transfer keeps its dates and time of flight. The ten commas leave
            // ten empty fields, the nine numbers and the type, so the row still has the 15 columns
            // of the header.
            if (c.type == 0) {
                out.append(",,,,,,,,,,\n");
                continue;
            }
            const double* v1 = c.vinf;
            const double* v2 = c.vinf + 3;
            const double fields[] = {c.launch_vinf,
                                     c.launch_vinf * c.launch_vinf,
                                     c.dla_b1950,
                                     c.rla_b1950,
                                     c.dla_j2000,
                                     c.rla_j2000,
                                     c.arrival_vinf,
                                     c.arrival_vinf * c.arrival_vinf,
                                     std::sqrt(DOT(v2, v2, 3)) + std::sqrt(DOT(v1, v1, 3))};
            for (double f : fields) {
                out.push_back(',');
                append_shortest(out, f);
            }
            out.push_back(',');
            // One character holds the type, so this works for types 1 to 9.
            out.push_back(static_cast<char>('0' + c.type));
            out.push_back('\n');
        }
    }
}

}  // namespace

std::string_view porkchop_csv_header() {
    return "launch_jd,launch_utc,arrival_jd,arrival_utc,tof_days,"
           "launch_vinf_kms,launch_c3_km2s2,"
           "launch_dla_b1950_deg,launch_rla_b1950_deg,launch_dla_j2000_deg,launch_rla_j2000_deg,"
           "arrival_vinf_kms,arrival_c3_km2s2,total_vinf_kms,transfer_type";
}

bool write_porkchop_csv(std::FILE* out, const PorkchopGrid& grid, int threads) {
    const std::vector<std::string> launch = axis_fields(grid.launch);
    const std::vector<std::string> arrival = axis_fields(grid.arrival);

    std::string header(porkchop_csv_header());
    header.push_back('\n');
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();

    if (threads <= 0) threads = platform::usable_cpu_count();
    // Blocks of whole launch rows, about 8192 cells each, formatted
    // side by side and written in order.
    const std::int32_t m = std::max<std::int32_t>(1, grid.arrival.count);
    // With 121 arrival dates a block is 8192 / 121 = 67 rows, or 8107 cells. Above 8192 arrival
    // dates the division gives 0, and the outer max keeps one row per block so that the loop
    // advances.
    const std::int32_t rows = std::max<std::int32_t>(1, 8192 / m);
    const std::int32_t n = grid.launch.count;
    std::vector<std::string> buffers(static_cast<std::size_t>(threads));
    for (std::int32_t first = 0; first < n && ok;) {
        std::vector<std::thread> pool;
        std::int32_t row = first;
        int used = 0;
        for (; used < threads && row < n; ++used, row += rows) {
            const std::int32_t last = std::min(n, row + rows);
            if (threads == 1) format_rows(buffers[0], grid, row, last, launch, arrival);
            else
                pool.emplace_back(format_rows, std::ref(buffers[static_cast<std::size_t>(used)]), std::cref(grid), row,
                                  last, std::cref(launch), std::cref(arrival));
        }
        // The buffers may be read only after every worker of this round has ended.
        for (auto& t : pool) t.join();
        for (int b = 0; b < used && ok; ++b) {
            const std::string& s = buffers[static_cast<std::size_t>(b)];
            ok = std::fwrite(s.data(), 1, s.size(), out) == s.size();
        }
        first = row;
    }
    // The stream may still hold buffered bytes, so a full disk can show up only at this flush.
    return ok && std::fflush(out) == 0;
}

}  // namespace zelk
