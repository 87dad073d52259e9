/*
 * Builds the JSON documents of a trajectory and of a flyby atlas, and puts either one into a
 * single HTML page. Each builder appends to one string from left to right, passing computed
 * floating-point values through number and free text through json_string, so the order of the
 * appends is the layout of the document. Dates stay MJD2000 day counts until utc turns them into
 * text. The summary of an atlas is made first, because the atlas page takes its finished text as a
 * member. The HTML step comes last and reads nothing of the document's content.
 */
#include "porkchop/mga_page.hpp"

#include <cctype>
#include <cmath>
#include <vector>

#include "diag/errout.hpp"
#include "mga/trajectory_json.hpp"
#include "mga/trajectory_path.hpp"
#include "platform/text.hpp"
#include "porkchop/page.hpp"
#include "porkchop/web_assets.hpp"
#include "time/calendar.hpp"

namespace zelk {
namespace {

// Divides positions in km, so that paths, orbits, manoeuvres and events share one unit on the
// page.
constexpr double kAu = 149597870.7;  // km
// The Julian date of day 0 of MJD2000: 0.0 becomes 2451544.5, which is 2000-01-01 at 0h.
constexpr double kMjd2000 = 2451544.5;

// JSON has no NaN or infinity, so both are written as null. The atlas page relies on this to mark
// its infeasible cells.
void number(std::string& out, double v) {
    if (std::isfinite(v)) append_shortest(out, v);
    else out.append("null");
}

// Always gives text, so the caller's member stays a string. A date the calendar rejects comes back
// as its MJD2000 number behind a label, and day_only has no effect on it.
std::string utc(double mjd2000, bool day_only) {
    try {
        QuietErrors quiet;
        const std::string s = iso_datetime(mjd2000 + kMjd2000);
        // The first ten characters of an ISO date and time are YYYY-MM-DD.
        return day_only ? s.substr(0, 10) : s;
    } catch (const Fatal&) {
        return "MJD2000 " + shortest(mjd2000);
    }
}

// {"x":[..],"y":[..],"z":[..]} of points in AU (the opening brace is the caller's).
void xyz(std::string& out, const std::vector<mga::Vec3>& points) {
    // One pass over the points for each coordinate, giving three arrays in which index k is the
    // same point. No points give three empty arrays. The rounding turns 1.23456789 AU into
    // 1.234568; one step of it is about 150 km.
    for (int c = 0; c < 3; ++c) {
        out.append(c == 0 ? "\"x\":[" : c == 1 ? ",\"y\":[" : ",\"z\":[");
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (k) out.push_back(',');
            // Micro-AU: the page needs no more, and the file stays small.
            number(out, std::round(points[k][c] / kAu * 1e6) / 1e6);
        }
        out.push_back(']');
    }
}

std::string numbers(const std::vector<double>& v) {
    std::string out = "[";
    for (std::size_t k = 0; k < v.size(); ++k) {
        if (k) out.append(", ");
        number(out, v[k]);
    }
    return out + "]";
}

std::string sequence_json(const mga::Problem& p) {
    std::string out = "[";
    for (std::size_t k = 0; k < p.sequence.size(); ++k) out += (k ? ", " : "") + json_string(p.sequence[k].name);
    return out + "]";
}

// Needs a count of at least 1, since the last date is read at index count - 1 and is therefore a
// date of the grid itself.
std::string axis_json(const mga::AtlasAxis& a) {
    std::string out = "{\"first_utc\": " + json_string(utc(a.first, false)) + ", \"first_mjd2000\": ";
    number(out, a.first);
    out += ", \"last_utc\": " + json_string(utc(a.at(a.count - 1), false)) + ", \"last_mjd2000\": ";
    number(out, a.at(a.count - 1));
    out += ", \"step_days\": ";
    number(out, a.step);
    return out + ", \"count\": " + std::to_string(a.count) + "}";
}

// The flyby dates of a cell's vector.
std::vector<double> flyby_dates(const mga::Problem& p, const std::vector<double>& x) {
    std::vector<double> d;
    if (x.empty()) return d;
    // Where the times of flight begin in the vector: right after the launch date for Lambert legs,
    // at index 4 otherwise.
    const std::size_t first_tof = p.legs == mga::LegKind::Lambert ? 1 : 4;
    double date = x[0];
    // Sums the leg times onto the launch date and stores each partial sum. With Lambert legs, four
    // bodies and x = {1000, 150, 200, 300} the flybys fall on 1150 and 1350; the last leg ends at
    // the arrival, which is no flyby. Writing k + 2 < size, not k < size - 2, keeps the unsigned
    // test right for fewer than two bodies.
    for (std::size_t k = 0; k + 2 < p.sequence.size(); ++k) d.push_back(date += x[first_tof + k]);
    return d;
}

// The strict comparison keeps the first of equal cells, so a tie goes to the earlier launch index,
// then the earlier arrival index. Testing bi < 0 first avoids reading cell (-1, -1) before
// anything is found. Without a feasible cell both indices stay -1 and the result is false.
bool best_cell(const mga::FlybyAtlas& a, int& bi, int& bj) {
    bi = bj = -1;
    for (int i = 0; i < a.launch.count; ++i)
        for (int j = 0; j < a.arrival.count; ++j)
            if (a.cell(i, j).feasible && (bi < 0 || a.cell(i, j).objective < a.cell(bi, bj).objective)) bi = i, bj = j;
    return bi >= 0;
}

std::string best_json(const mga::Problem& p, const mga::FlybyAtlas& a) {
    int bi = 0, bj = 0;
    if (!best_cell(a, bi, bj)) return "null";
    const mga::FlybyAtlasCell& c = a.cell(bi, bj);
    const double l = a.launch.at(bi), r = a.arrival.at(bj);
    std::string out = "{\n    \"i\": " + std::to_string(bi) + ", \"j\": " + std::to_string(bj);
    out += ",\n    \"launch_utc\": " + json_string(utc(l, false)) + ", \"arrival_utc\": " + json_string(utc(r, false));
    out += ",\n    \"launch_mjd2000\": ";
    number(out, l);
    out += ", \"arrival_mjd2000\": ";
    number(out, r);
    out += ", \"tof_days\": ";
    number(out, r - l);
    out += ",\n    \"objective\": ";
    number(out, c.objective);
    out += ",\n    \"flyby_dates_utc\": [";
    // The flyby dates are worked out from the same vector that is written below as the decision
    // vector, so the two agree.
    const std::vector<double> d = flyby_dates(p, c.x);
    for (std::size_t k = 0; k < d.size(); ++k) out += (k ? ", " : "") + json_string(utc(d[k], false));
    return out + "],\n    \"decision_vector\": " + numbers(c.x) + "\n  }";
}

}  // namespace

std::string mga_trajectory_page_json(const mga::Problem& p, const mga::Trajectory& t, const std::string& doc,
                                     const std::string& title, const std::string& subtitle) {
    // doc goes in unquoted as a JSON value, so it must be complete, valid JSON; the title and
    // subtitle are plain text and get escaped.
    std::string out = "{\"format\":\"zelk-mga-trajectory\",\"version\":1,\"title\":" + json_string(title) +
                      ",\"subtitle\":" + json_string(subtitle) + ",\"trajectory\":" + doc + ",\"legs\":[";
    const std::vector<mga::Curve> legs = mga::leg_paths(p, t, 200);
    for (std::size_t k = 0; k < legs.size(); ++k) {
        // Leg k joins events k and k + 1, so there must be one more event than there are paths.
        // The std::string around the comma is needed because two character literals cannot be
        // added.
        out += std::string(k ? "," : "") + "{\"from\":" + json_string(t.events[k].name) +
               ",\"to\":" + json_string(t.events[k + 1].name) + ",";
        xyz(out, legs[k].points);
        out.push_back('}');
    }
    out.append("],\"orbits\":[");
    // The orbits are asked for at the date of the first event, or at MJD2000 day 0 when there are
    // no events.
    const std::vector<mga::BodyOrbit> orbits = mga::body_orbits(p, t.events.empty() ? 0.0 : t.events[0].mjd2000);
    for (std::size_t k = 0; k < orbits.size(); ++k) {
        out += std::string(k ? "," : "") + "{\"body\":" + std::to_string(orbits[k].body) +
               ",\"name\":" + json_string(orbits[k].name) + ",\"period_days\":";
        number(out, orbits[k].period_days);
        out.push_back(',');
        xyz(out, orbits[k].curve.points);
        out.push_back('}');
    }
    out.append("],\"dsm\":[");
    // Legs can be skipped, so the index cannot decide the comma: if only leg 2 has an entry, it
    // must start the list without one.
    bool first = true;
    for (std::size_t k = 0; k < t.legs.size(); ++k) {
        const mga::Leg& l = t.legs[k];
        if (l.kind != mga::LegKind::Dsm || !l.lambert_ok) continue;
        // Legs are numbered from 1 here, whereas the arrays count from 0.
        out += std::string(first ? "" : ",") + "{\"leg\":" + std::to_string(k + 1) + ",\"mjd2000\":";
        first = false;
        number(out, l.dsm_mjd2000);
        out += ",\"date_utc\":" + json_string(utc(l.dsm_mjd2000, false)) + ",\"dv_kms\":";
        number(out, l.dsm_dv);
        out.push_back(',');
        // A list of one point reuses xyz, so a manoeuvre has the same x, y and z arrays as a path,
        // each of length 1.
        xyz(out, {l.r_dsm});
        out.push_back('}');
    }
    out.append("],\"events_au\":[");
    // One [x, y, z] triple per event, in event order, unlike the column arrays of the paths; the
    // rounding is the same micro-AU.
    for (std::size_t k = 0; k < t.events.size(); ++k) {
        out += k ? ",[" : "[";
        for (int c = 0; c < 3; ++c) {
            if (c) out.push_back(',');
            number(out, std::round(t.events[k].r_body[c] / kAu * 1e6) / 1e6);
        }
        out.push_back(']');
    }
    return out + "]}";
}

std::string flyby_atlas_summary_json(const mga::Problem& p, const mga::FlybyAtlas& a, const std::string& title,
                                     const std::string& ephemeris_json) {
    int feasible = 0;
    for (const mga::FlybyAtlasCell& c : a.cells) feasible += c.feasible;
    std::string out = "{\n  \"format\": \"zelk-flyby-atlas\",\n  \"version\": 1,\n  \"title\": " + json_string(title);
    // The bracket opened here is closed by the literal that follows names in the problem object
    // below.
    std::string names = "[";
    const std::vector<std::string> vars = mga::variable_names(p);
    for (std::size_t k = 0; k < vars.size(); ++k) names += (k ? ", " : "") + json_string(vars[k]);
    out += ",\n  \"problem\": {\n    \"name\": " + json_string(p.name) + ",\n    \"sequence\": " + sequence_json(p) +
           ",\n    \"legs\": \"" + mga::legs_word(p.legs) + "\",\n    \"objective\": \"" +
           mga::objective_word(p.objective) + "\",\n    \"objective_unit\": \"" + mga::objective_unit(p.objective) +
           "\",\n    \"arrival\": \"" + mga::arrival_word(p.arrival.kind) + "\",\n    \"variables\": " + names +
           "],\n    \"lower\": " + numbers(p.lower) + ",\n    \"upper\": " + numbers(p.upper) + "\n  }";
    out += ",\n  \"grid\": {\n    \"launch\": " + axis_json(a.launch) + ",\n    \"arrival\": " + axis_json(a.arrival) +
           "\n  }";
    out += ",\n  \"cells\": " + std::to_string(a.cells.size()) +
           ",\n  \"feasible_cells\": " + std::to_string(feasible) +
           ",\n  \"evaluations\": " + std::to_string(a.evaluations) + ",\n  \"seconds\": ";
    number(out, a.seconds);
    out += ",\n  \"threads\": " + std::to_string(a.threads) + ",\n  \"best\": " + best_json(p, a);
    // The record is inserted as raw JSON; an empty one becomes null, so the member is present
    // either way.
    out += ",\n  \"ephemeris\": " + (ephemeris_json.empty() ? std::string("null") : ephemeris_json) + "\n}\n";
    return out;
}

std::string flyby_atlas_page_json(const mga::Problem& p, const mga::FlybyAtlas& a, const std::string& summary,
                                  const std::string& title, const std::string& subtitle) {
    std::string out = "{\"format\":\"zelk-flyby-atlas-page\",\"version\":1,\"title\":" + json_string(title) +
                      ",\"subtitle\":" + json_string(subtitle) + ",\"unit\":\"" + mga::objective_unit(p.objective) +
                      "\",\"summary\":" + summary;
    // Both axes get the same shape, and index k of mjd2000 and of utc is the same date.
    for (int which = 0; which < 2; ++which) {
        const mga::AtlasAxis& ax = which == 0 ? a.launch : a.arrival;
        out += which == 0 ? ",\"launch\":{\"mjd2000\":[" : ",\"arrival\":{\"mjd2000\":[";
        for (int k = 0; k < ax.count; ++k) {
            if (k) out.push_back(',');
            number(out, ax.at(k));
        }
        out += "],\"utc\":[";
        for (int k = 0; k < ax.count; ++k) out += (k ? "," : "") + json_string(utc(ax.at(k), true));
        out += "]}";
    }
    out += ",\"objective\":[";
    // This list and the flybys below both follow the order of a.cells and write an entry for every
    // cell, so one index serves both.
    for (std::size_t k = 0; k < a.cells.size(); ++k) {
        if (k) out.push_back(',');
        number(out, a.cells[k].feasible ? a.cells[k].objective : NAN);
    }
    out += "],\"flybys\":[";
    for (std::size_t k = 0; k < a.cells.size(); ++k) {
        if (k) out.push_back(',');
        // An infeasible cell passes an empty vector, which yields no dates and so null. A sequence
        // of two bodies has no flybys and gives null for feasible cells too.
        const std::vector<double> d = flyby_dates(p, a.cells[k].feasible ? a.cells[k].x : std::vector<double>{});
        if (d.empty()) {
            out += "null";
            continue;
        }
        out.push_back('[');
        for (std::size_t f = 0; f < d.size(); ++f) out += (f ? "," : "") + json_string(utc(d[f], true));
        out.push_back(']');
    }
    return out + "]}";
}

std::string mga_html(const std::string& document_json, std::string_view plotly_js, const std::string& title) {
    // A script element ends at the first "</script", in any case.
    std::string plotly(plotly_js);
    // Turns "</SCRIPT>" into "<\/SCRIPT>" and leaves "</div>" alone. Stepping by 2 lands past the
    // "<" in either case, so a replaced spot is not matched again.
    for (std::size_t at = 0; (at = plotly.find("</", at)) != std::string::npos; at += 2) {
        std::string word = plotly.substr(at + 2, 6);
        // The cast to unsigned char is required: tolower is undefined for negative values other
        // than EOF, which a plain char can hold.
        for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (word == "script") plotly.replace(at, 2, "<\\/");
    }
    std::string heading;
    // Each character is handled once, so the "&" of an inserted entity is not escaped again: "A<B
    // & C" becomes "A&lt;B &amp; C". Going byte by byte is sound in UTF-8, where these characters
    // never occur inside a longer sequence.
    for (char ch : document_utf8(title)) {
        if (ch == '&') heading += "&amp;";
        else if (ch == '<') heading += "&lt;";
        else if (ch == '>') heading += "&gt;";
        else heading.push_back(ch);
    }
    const std::string_view page = web_asset("mga.html");
    // These are views, so heading and plotly must stay alive and unchanged until the loop ends.
    // The document is inserted as given; strings made by json_string hold no raw "<" that could
    // close the script element.
    const std::pair<std::string_view, std::string_view> parts[] = {{"{{TITLE}}", heading},
                                                                   {"{{STYLE}}", web_asset("mga.css")},
                                                                   {"{{PLOTLY}}", plotly},
                                                                   {"{{MGA_JS}}", web_asset("mga.js")},
                                                                   {"{{DOC}}", document_json}};
    std::string out;
    std::size_t at = 0;
    // One pass over the template only: inserted text goes straight to out and is never searched,
    // so a "{{" inside plotly.js or the document stays as it is.
    for (;;) {
        const std::size_t open = page.find("{{", at);
        if (open == std::string_view::npos) break;
        bool known = false;
        for (const auto& [key, text] : parts)
            if (page.substr(open, key.size()) == key) {
                out.append(page.substr(at, open - at));
                out.append(text);
                at = open + key.size();
                known = true;
                break;
            }
        // Braces that start no known key are copied and stepped over; without moving at forward,
        // the next search would find them again forever.
        if (!known) {
            out.append(page.substr(at, open + 2 - at));
            at = open + 2;
        }
    }
    // The rest after the last key, or the whole template when it holds no "{{".
    out.append(page.substr(at));
    return out;
}

}  // namespace zelk
