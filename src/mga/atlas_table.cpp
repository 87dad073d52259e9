/*
 * Turns MJD2000 dates, body sequences and flyby atlases into text. The atlas table has one row per
 * launch and arrival pair, and its header and both kinds of row must agree on the column count:
 * seven fixed columns, one date per intermediate body, one column per variable name.
 */
#include "mga/atlas_table.hpp"

#include <vector>

#include "diag/errout.hpp"
#include "platform/text.hpp"
#include "time/calendar.hpp"

namespace zelk::mga {

namespace {
// The Julian date of 2000 January 1, 0h; it ends in .5 because Julian days begin at noon.
constexpr double kJdOfMjd2000 = 2451544.5;
}

std::string date_utc(double mjd2000) {
    try {
        QuietErrors quiet;
        return iso_datetime(mjd2000 + kJdOfMjd2000);
    } catch (const Fatal&) {
        return "MJD2000 " + shortest(mjd2000);
    }
}

std::string sequence_text(const Problem& p) {
    std::string s;
    for (const Body& b : p.sequence) s += (s.empty() ? "" : "-") + b.name;
    return s;
}

std::string flyby_atlas_csv(const Problem& p, const FlybyAtlas& a) {
    const std::vector<std::string> names = variable_names(p);
    std::string out = "launch_utc,arrival_utc,launch_mjd2000,arrival_mjd2000,tof_days,objective,feasible";
    for (std::size_t k = 1; k + 1 < p.sequence.size(); ++k) out += ",flyby" + std::to_string(k) + "_utc";
    for (const std::string& n : names) out += "," + n;
    out += "\n";
    // A Lambert vector has only the launch date before its leg durations; a Dsm vector also has
    // three launch V-infinity values.
    const std::size_t first_tof = p.legs == LegKind::Lambert ? 1 : 4;
    for (int i = 0; i < a.launch.count; ++i)
        for (int j = 0; j < a.arrival.count; ++j) {
            const FlybyAtlasCell& c = a.cell(i, j);
            const double l = a.launch.at(i), r = a.arrival.at(j);
            out += date_utc(l) + "," + date_utc(r) + "," + shortest(l) + "," + shortest(r) + "," + shortest(r - l) + ",";
            if (c.x.empty()) {
                // An empty objective, feasible 0, then a comma per remaining column: four bodies
                // and four names give 2 + 4 = 6.
                out += ",0" + std::string(p.sequence.size() - 2 + names.size(), ',') + "\n";
                continue;
            }
            out += shortest(c.objective) + "," + (c.feasible ? "1" : "0");
            double date = c.x[0];
            for (std::size_t k = 0; k + 2 < p.sequence.size(); ++k) {
                date += c.x[first_tof + k];
                out += "," + date_utc(date);
            }
            for (double v : c.x) out += "," + shortest(v);
            out += "\n";
        }
    return out;
}

}  // namespace zelk::mga
