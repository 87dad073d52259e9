// The documents and pages of `zelk mga`: a trajectory's interactive page,
// and a flyby atlas's JSON summary and page, in the porkchop layer's page
// family (self-contained HTML, plotly.js inline, no network).
#pragma once

#include <string>
#include <string_view>

#include "mga/evaluate.hpp"
#include "mga/flyby_atlas.hpp"

namespace zelk {

// The page's document of a trajectory (JSON, one line):
//   format "zelk-mga-trajectory", version 1, title, subtitle,
//   trajectory   the command's --json document (events, legs, totals,
//                decision vector, problem, ephemeris), as given
//   legs         per leg {from, to, x, y, z}: the path in AU
//   orbits       per body {body, name, period_days, x, y, z}, AU
//   dsm          per manoeuvre {leg, mjd2000, date_utc, dv_kms, x, y, z}
std::string mga_trajectory_page_json(const mga::Problem& problem, const mga::Trajectory& trajectory,
                                     const std::string& trajectory_json, const std::string& title,
                                     const std::string& subtitle);

// The JSON summary of a flyby atlas (pretty-printed, final newline):
//   format "zelk-flyby-atlas", version 1, title, problem {name, sequence,
//   legs, objective, objective_unit, arrival, variables, lower, upper},
//   grid {launch, arrival: {first_utc, first_mjd2000, last_utc,
//   last_mjd2000, step_days, count}}, cells, feasible_cells, evaluations,
//   seconds, threads, best (null, or {i, j, launch_utc, arrival_utc,
//   launch_mjd2000, arrival_mjd2000, tof_days, objective, flyby_dates_utc,
//   decision_vector}), ephemeris (the record given).
std::string flyby_atlas_summary_json(const mga::Problem& problem, const mga::FlybyAtlas& atlas,
                                     const std::string& title, const std::string& ephemeris_json);

// The page's document of a flyby atlas (JSON, one line): format
// "zelk-flyby-atlas-page", title, subtitle, unit, summary (the document
// above), launch and arrival {mjd2000, utc}, and per cell, launch-major,
// objective (null without a feasible trajectory) and flybys (the flyby
// dates, "YYYY-MM-DD", or null).
std::string flyby_atlas_page_json(const mga::Problem& problem, const mga::FlybyAtlas& atlas,
                                  const std::string& summary_json, const std::string& title,
                                  const std::string& subtitle);

// The whole HTML file of either document (the page's script tells them by
// their format), with plotly.js inline.
std::string mga_html(const std::string& document_json, std::string_view plotly_js, const std::string& title);

}  // namespace zelk
