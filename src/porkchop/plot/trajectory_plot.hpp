// The pictures of a gravity-assist run, drawn with PLplot: the heliocentric
// trajectory over the orbits of its bodies, and the map of a flyby atlas's
// objective over its launch and arrival dates.
#pragma once

#include <cstdio>
#include <string>

#include "mga/evaluate.hpp"
#include "mga/flyby_atlas.hpp"

namespace zelk {

// What heads a picture: the title (sequence and objective) and a subtitle
// (the ephemeris).
struct MgaPictureText {
    std::string title;
    std::string subtitle;
};

// The trajectory projected on the ecliptic (x-y, AU): each leg's path, the
// orbit of every body of the sequence over one period, the Sun, the events
// (launch, flybys, manoeuvres, arrival) marked and labelled with body and
// date. When the outer bodies lie far beyond the inner ones, a second panel
// shows the inner part. SVG or PNG by the extension of `path` (.svg, .png);
// PLplot closes `out` when the picture is complete. Throws
// std::runtime_error with a message for the user when it cannot be drawn.
void write_trajectory_plot(std::FILE* out, const std::string& path, const mga::Problem& problem,
                           const mga::Trajectory& trajectory, const MgaPictureText& text);

// A flyby atlas as a filled map of each cell's objective over launch x
// arrival dates, with contours, lines of constant time of flight, the cells
// without a feasible trajectory hatched and the best cell marked.
void write_flyby_atlas_plot(std::FILE* out, const std::string& path, const mga::Problem& problem,
                            const mga::FlybyAtlas& atlas, const MgaPictureText& text);

// The width and height in pixels of both pictures.
inline constexpr int kMgaPlotWidth = 1400;
inline constexpr int kMgaPlotHeight = 1000;

}  // namespace zelk
