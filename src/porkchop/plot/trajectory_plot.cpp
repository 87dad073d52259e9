// The trajectory plot and the flyby atlas map of `zelk mga`.
#include "porkchop/plot/trajectory_plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/errout.hpp"
#include "mga/trajectory_json.hpp"
#include "mga/trajectory_path.hpp"
#include "platform/text.hpp"
#include "porkchop/output.hpp"
#include "porkchop/plot/plot_parts.hpp"
#include "time/calendar.hpp"

namespace zelk {

#if !ZELK_HAVE_PLPLOT

// Draws two pictures of a multi-body mission: a trajectory seen from above the ecliptic, and a
// launch-by-arrival map of an atlas's objective. Without PLplot both writers only throw. With it,
// each picks a device from the file name's ending and passes a drawing callback to draw_sized,
// which turns an SVG's size into pixels. The trajectory path first gathers curves and marks in AU
// into a Scene, then draws that Scene in one or two panels. The atlas path finds the best cell and
// the levels, then fills the cells below the grid and the contours. Both must set page size and
// colours before init().
void write_trajectory_plot(std::FILE*, const std::string&, const mga::Problem&, const mga::Trajectory&,
                           const MgaPictureText&) {
    throw std::runtime_error(kNoPlplot);
}
void write_flyby_atlas_plot(std::FILE*, const std::string&, const mga::Problem&, const mga::FlybyAtlas&,
                            const MgaPictureText&) {
    throw std::runtime_error(kNoPlplot);
}

#else

namespace {

using namespace plot;

// Positions arrive in km and are divided by this, so the Scene and its panels work in AU.
constexpr double kAu = 149597870.7;  // km
// The Julian date of day 0 of the MJD2000 count, 2000-01-01 at 0h. The mission code counts days
// from there, while DateAxis and mark() take Julian dates.
constexpr double kMjd2000 = 2451544.5;

// Colours of map 0 beyond the porkchop plots' first eight.
enum MgaColour {
    // Starts at 8, just past the shared colours 0 to 7, so body k of the orbit list has colour 11
    // + k. Colours added here must stay before FIRST_BODY, which has to be last because the bodies
    // run on from it without a bound.
    PATH_INK = kPlainColours,
    SUN_YELLOW,
    DSM_RED,
    FIRST_BODY,  // then one per body of the sequence
};

// Returns string literals, so the device name outlives the path. Any other ending throws here,
// before anything is drawn.
const char* device_of(const std::string& path) {
    const std::string format = porkchop_plot_format(path);
    if (format.empty()) throw std::runtime_error("--plot '" + path + "': the file name must end in .svg or .png");
    return format == "svg" ? "svg" : "pngcairo";
}

// Day 0 gives 2000-01-01: the first ten characters of the ISO text are the date. When iso_datetime
// throws Fatal, the label falls back to the bare day count, so a date that cannot be written does
// not stop the picture.
std::string day_text(double mjd2000) {
    try {
        QuietErrors quiet;
        return iso_datetime(mjd2000 + kMjd2000).substr(0, 10);
    } catch (const Fatal&) {
        return "MJD2000 " + shortest(mjd2000);
    }
}

// A planet's colour: Mercury grey ... Neptune blue; other bodies grey.
void body_rgb(int body, int& r, int& g, int& b) {
    static constexpr int kRgb[9][3] = {{120, 120, 120}, {130, 130, 130}, {205, 150, 20}, {30, 100, 210}, {200, 60, 40},
                                       {190, 110, 40},  {170, 140, 70},  {40, 170, 190}, {40, 60, 170}};
    // Row 0 is the grey for every number outside 1 to 8, so the table is never read out of range.
    const int k = body >= 1 && body <= 8 ? body : 0;
    r = kRgb[k][0];
    g = kRgb[k][1];
    b = kRgb[k][2];
}

// What both panels draw, in AU.
struct Scene {
    // The outer index is the leg or the body; x and y run in parallel. The third coordinate is
    // dropped, which is the projection on the ecliptic.
    std::vector<std::vector<PLFLT> > path_x, path_y;    // per leg
    std::vector<std::vector<PLFLT> > orbit_x, orbit_y;  // per body
    // Parallel to orbit_x: a colour index of map 0, which set_colours must have filled from the
    // same orbit list.
    std::vector<int> orbit_colour;
    struct Mark {
        double x, y;
        PLINT colour;
        // Points to string literals, so copying a Mark is enough to keep its symbol.
        const char* symbol;
        std::string label;  // empty: not labelled
    };
    std::vector<Mark> marks;
};

// Turns the trajectory into plain curves and marks, so that the panels need to know nothing of
// legs or events. Body colours follow the order of `orbits`; set_colours and the legend must be
// given the same list in the same order.
Scene make_scene(const mga::Problem& p, const mga::Trajectory& t, std::vector<mga::BodyOrbit>& orbits) {
    Scene s;
    for (const mga::Curve& c : mga::leg_paths(p, t, 200)) {
        s.path_x.emplace_back();
        s.path_y.emplace_back();
        for (const mga::Vec3& q : c.points) {
            s.path_x.back().push_back(q[0] / kAu);
            s.path_y.back().push_back(q[1] / kAu);
        }
    }
    for (std::size_t k = 0; k < orbits.size(); ++k) {
        s.orbit_x.emplace_back();
        s.orbit_y.emplace_back();
        s.orbit_colour.push_back(FIRST_BODY + static_cast<int>(k));
        for (const mga::Vec3& q : orbits[k].curve.points) {
            s.orbit_x.back().push_back(q[0] / kAu);
            s.orbit_y.back().push_back(q[1] / kAu);
        }
    }
    // The first orbit of that body gives the colour, so an event's mark matches its orbit; a body
    // without an orbit in the list gets grey.
    auto colour_of = [&](int body) {
        for (std::size_t k = 0; k < orbits.size(); ++k)
            if (orbits[k].body == body) return static_cast<PLINT>(FIRST_BODY + static_cast<int>(k));
        return static_cast<PLINT>(TOF_GREY);
    };
    for (const mga::Event& e : t.events) {
        const char* symbol = e.kind == mga::EventKind::Departure ? "▲" : e.kind == mga::EventKind::Arrival ? "■" : "●";
        s.marks.push_back(
            {e.r_body[0] / kAu, e.r_body[1] / kAu, colour_of(e.body), symbol, e.name + " " + day_text(e.mjd2000)});
    }
    for (const mga::Leg& l : t.legs)
        if (l.kind == mga::LegKind::Dsm && l.lambert_ok) {
            // A manoeuvre of less than a metre a second is marked, not named.
            const double ms = std::round(l.dsm_dv * 1000.0);
            s.marks.push_back({l.r_dsm[0] / kAu, l.r_dsm[1] / kAu, DSM_RED, "◆",
                               ms < 1.0 ? "" : "DSM " + day_text(l.dsm_mjd2000) + " " + shortest(ms) + " m/s"});
        }
    return s;
}

// The largest distance from the Sun of the points within `limit` AU.
double extent(const Scene& s, double limit) {
    double r = 0.0;
    auto take = [&](const std::vector<std::vector<PLFLT> >& xs, const std::vector<std::vector<PLFLT> >& ys) {
        for (std::size_t c = 0; c < xs.size(); ++c)
            for (std::size_t k = 0; k < xs[c].size(); ++k) {
                const double d = std::hypot(xs[c][k], ys[c][k]);
                if (d <= limit) r = std::max(r, d);
            }
    };
    take(s.path_x, s.path_y);
    take(s.orbit_x, s.orbit_y);
    for (const Scene::Mark& m : s.marks)
        if (std::hypot(m.x, m.y) <= limit) r = std::max(r, std::hypot(m.x, m.y));
    return r;
}

// One panel: the window +-half AU about the Sun in the viewport box; marks
// within `label_from` .. half AU of the Sun are labelled.
void draw_panel(plstream& pls, const Scene& s, double x0, double x1, double half, double label_from,
                const std::string& heading) {
    // The aspect ratio of 1 makes the viewport square within its box, so an AU is as long across
    // as up and circles stay round.
    pls.vpas(x0, x1, 0.08, 0.86, 1.0);
    pls.wind(-half, half, -half, half);
    pls.col0(GRID_GREY);
    pls.width(1.0);
    // Later strokes cover earlier ones: the grid goes first, then orbits, the path, the Sun, marks
    // and labels, with the frame and its numbers last.
    pls.box("g", 0.0, 0, "g", 0.0, 0);
    for (std::size_t k = 0; k < s.orbit_x.size(); ++k) {
        pls.col0(s.orbit_colour[k]);
        pls.width(1.2);
        pls.lsty(1);
        pls.line(static_cast<PLINT>(s.orbit_x[k].size()), s.orbit_x[k].data(), s.orbit_y[k].data());
    }
    pls.col0(PATH_INK);
    pls.width(2.2);
    for (std::size_t k = 0; k < s.path_x.size(); ++k)
        if (s.path_x[k].size() > 1)
            pls.line(static_cast<PLINT>(s.path_x[k].size()), s.path_x[k].data(), s.path_y[k].data());
    pls.width(1.0);
    const PLFLT zero = 0.0;
    pls.col0(SUN_YELLOW);
    pls.schr(0.0, 1.0);
    pls.string(1, &zero, &zero, "●");
    pls.schr(0.0, 0.75);
    for (const Scene::Mark& m : s.marks) {
        const PLFLT x = m.x, y = m.y;
        pls.col0(m.colour);
        pls.string(1, &x, &y, m.symbol);
    }
    // Labels outward from the Sun, so that they leave the orbits free.
    pls.col0(BLACK);
    pls.schr(0.0, 0.62);
    struct Placed {
        double x0, x1, y;
    };
    std::vector<Placed> placed;
    for (const Scene::Mark& m : s.marks) {
        // A mark at the Sun itself has no outward direction, so its label goes to the right. Marks
        // nearer than label_from are left for the inner panel to name.
        const double d = std::hypot(m.x, m.y);
        if (m.label.empty() || d < label_from || std::fabs(m.x) > half || std::fabs(m.y) > half) continue;
        double ux = d > 0.0 ? m.x / d : 1.0;
        const double uy = d > 0.0 ? m.y / d : 0.0;
        // Toward the middle where the label would leave the panel.
        const double width = 0.042 * half * static_cast<double>(m.label.size());
        if ((ux < 0.0 && m.x - width < -half) || (ux >= 0.0 && m.x + width > half)) ux = -ux;
        const double lx = m.x + 0.035 * half * ux;
        double ly = m.y + 0.035 * half * uy;
        const double x0 = ux >= 0.0 ? lx : lx - width, x1 = ux >= 0.0 ? lx + width : lx;
        // A label that would sit on one already drawn moves down a line.
        for (bool moved = true; moved;) {
            moved = false;
            for (const Placed& q : placed)
                if (x0 < q.x1 && q.x0 < x1 && std::fabs(q.y - ly) < 0.05 * half) {
                    ly -= 0.055 * half;
                    moved = true;
                }
        }
        placed.push_back({x0, x1, ly});
        // The justification follows the side: 0 starts the text at lx, 1 ends it there, which
        // agrees with the x0 and x1 used for the overlap test.
        pls.ptex(lx, ly, 1.0, 0.0, ux >= 0.0 ? 0.0 : 1.0, document_utf8(m.label).c_str());
    }
    pls.col0(BLACK);
    pls.schr(0.0, 0.75);
    pls.box("bcnts", 0.0, 0, "bcnts", 0.0, 0);
    pls.mtex("b", 2.6, 0.5, 0.5, "x (AU, ecliptic of J2000)");
    pls.mtex("l", 3.2, 0.5, 0.5, "y (AU)");
    pls.schr(0.0, 0.85);
    pls.mtex("t", 0.8, 0.5, 0.5, heading.c_str());
}

void set_colours(plstream& pls, const std::vector<mga::BodyOrbit>& orbits) {
    pls.scol0(PATH_INK, 20, 20, 40);
    pls.scol0(SUN_YELLOW, 245, 170, 0);
    pls.scol0(DSM_RED, 220, 20, 60);
    for (std::size_t k = 0; k < orbits.size(); ++k) {
        int r = 0, g = 0, b = 0;
        body_rgb(orbits[k].body, r, g, b);
        pls.scol0(FIRST_BODY + static_cast<int>(k), r, g, b);
    }
}

// Makes the whole page the window, 0 to 1 both ways, to place the titles. It needs adv(0) before
// it and leaves its viewport set; each panel then sets its own.
void page_heading(plstream& pls, const MgaPictureText& text) {
    pls.vpor(0.0, 1.0, 0.0, 1.0);
    pls.wind(0.0, 1.0, 0.0, 1.0);
    pls.col0(BLACK);
    pls.schr(0.0, 1.15);
    pls.ptex(0.5, 0.955, 1.0, 0.0, 0.5, document_utf8(text.title).c_str());
    pls.schr(0.0, 0.7);
    pls.ptex(0.5, 0.925, 1.0, 0.0, 0.5, document_utf8(text.subtitle).c_str());
    pls.schr(0.0, 0.85);
}

}  // namespace

namespace {

// PLplot's SVG gives its size in points; the picture is sized in pixels,
// so an SVG is drawn in memory (PLplot closes that stream when the drawing
// ends) and written to `out` with its size in px.
template <class Draw>
void draw_sized(std::FILE* out, const char* device, Draw draw) {
    if (std::string_view(device) != "svg") {
        draw(out);
        return;
    }
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = ::open_memstream(&buffer, &size);
    if (!memory) throw std::runtime_error("cannot draw the SVG plot: out of memory");
    draw(memory);
    std::string svg(buffer, size);
    // open_memstream allocates the buffer with malloc and leaves it to the caller, so it is freed
    // once copied.
    std::free(buffer);
    const std::string w = std::to_string(kMgaPlotWidth), h = std::to_string(kMgaPlotHeight);
    for (const auto& [from, to] : {std::pair{"width=\"" + w + "pt\"", "width=\"" + w + "px\""},
                                   std::pair{"height=\"" + h + "pt\"", "height=\"" + h + "px\""}})
        if (const std::size_t at = svg.find(from); at != std::string::npos && at < 1000)
            svg.replace(at, from.size(), to);
    std::fwrite(svg.data(), 1, svg.size(), out);
    std::fclose(out);
}

void draw_trajectory(std::FILE* out, const char* device, const mga::Problem& p, const mga::Trajectory& t,
                     const MgaPictureText& text) {
    // Checked first because the first event's date is what the orbits are computed for.
    if (t.events.empty()) throw std::runtime_error("the trajectory has no events: nothing to plot");
    std::vector<mga::BodyOrbit> orbits = mga::body_orbits(p, t.events.front().mjd2000);
    const Scene s = make_scene(p, t, orbits);
    const double whole = extent(s, HUGE_VAL);
    // The panels scale their windows by this, and a window of zero width cannot be drawn.
    if (!(whole > 0.0)) throw std::runtime_error("the trajectory has no points to plot");
    // The inner part gets a panel of its own when it would be a speck.
    // The inner part: the orbits that lie within a third of the whole.
    double inner = 0.0;
    // An orbit counts as inner by its farthest point. With orbits reaching 1.0 and 5.2 AU and a
    // whole of 5.2, the limit is 1.73, so inner is 1.0 and there are two panels. With 1.0 and 1.67
    // the limit is 0.56, inner stays 0, and one panel does.
    for (std::size_t k = 0; k < s.orbit_x.size(); ++k) {
        double r = 0.0;
        for (std::size_t q = 0; q < s.orbit_x[k].size(); ++q)
            r = std::max(r, std::hypot(s.orbit_x[k][q], s.orbit_y[k][q]));
        if (r < whole / 3.0) inner = std::max(inner, r);
    }
    const bool two = inner > 0.0;

    device_check(device);
    plstream pls;
    // The count covers every index up to the last body: three bodies need 14 colours, 0 to 13. The
    // page size set next replaces the one from start_page, and both must come before init().
    start_page(pls, out, device, FIRST_BODY + static_cast<int>(orbits.size()));
    pls.spage(0.0, 0.0, kMgaPlotWidth, kMgaPlotHeight, 0, 0);
    set_colours(pls, orbits);
    pls.scolbg(255, 255, 255);
    pls.init();
    pls.adv(0);
    page_heading(pls, text);
    if (two) {
        // The first panel names only marks beyond inner * 1.2, the half width of the second, so
        // labels do not crowd in its middle; the second names those in its own window.
        draw_panel(pls, s, 0.05, 0.41, whole * 1.08, inner * 1.2, "The whole trajectory");
        draw_panel(pls, s, 0.46, 0.82, inner * 1.2, 0.0, "The inner part");
    } else {
        draw_panel(pls, s, 0.06, 0.80, whole * 1.12, 0.0, "Heliocentric, projected on the ecliptic");
    }
    Legend legend;
    legend.text_scale = 0.7;
    for (std::size_t k = 0; k < orbits.size(); ++k)
        legend.add(orbits[k].name + " orbit", PL_LEGEND_LINE, FIRST_BODY + static_cast<int>(k), 1, 1.2, "");
    legend.add("Spacecraft", PL_LEGEND_LINE, PATH_INK, 1, 2.2, "");
    legend.add("Launch", PL_LEGEND_SYMBOL, BLACK, 1, 1.0, "▲");
    // The first and last events are launch and arrival, so only a third event means a flyby. The
    // symbols here must match those make_scene gives the marks.
    if (t.events.size() > 2) legend.add("Flyby", PL_LEGEND_SYMBOL, BLACK, 1, 1.0, "●");
    if (p.legs == mga::LegKind::Dsm) legend.add("Manoeuvre (DSM)", PL_LEGEND_SYMBOL, DSM_RED, 1, 1.0, "◆");
    legend.add("Arrival", PL_LEGEND_SYMBOL, BLACK, 1, 1.0, "■");
    legend.add("Sun", PL_LEGEND_SYMBOL, SUN_YELLOW, 1, 1.0, "●");
    legend.draw(pls, false);
}

}  // namespace

void write_trajectory_plot(std::FILE* out, const std::string& path, const mga::Problem& p, const mga::Trajectory& t,
                           const MgaPictureText& text) {
    const char* device = device_of(path);
    draw_sized(out, device, [&](std::FILE* to) { draw_trajectory(to, device, p, t, text); });
}

namespace {

// PLplot hands its callbacks a plain untyped, non-const pointer; this wrapper carries the const
// atlas through it. It must live until fcont returns.
struct AtlasField {
    const mga::FlybyAtlas* a;
};

// i counts launch dates and j arrival dates, both from 0. NaN marks a cell without a value, so the
// contours do not take an infeasible cell's objective for a real one.
PLFLT atlas_value(PLINT i, PLINT j, PLPointer data) {
    const mga::FlybyAtlasCell& c = static_cast<const AtlasField*>(data)->a->cell(i, j);
    return c.feasible ? c.objective : std::nan("");
}

// Only the start is shifted; step and count are days and cells on either scale. Day 10000 becomes
// Julian date 2461544.5.
DateAxis date_axis(const mga::AtlasAxis& a) { return DateAxis{a.first + kMjd2000, a.step, a.count}; }

// The cells filled with the colour of their objective's band (none above
// the last level), and hatched where no feasible trajectory was found.
void fill_atlas(plstream& pls, const mga::FlybyAtlas& a, const Frame& f, const std::vector<double>& lv) {
    const int n = a.launch.count, m = a.arrival.count;
    // Cells meet halfway between centres, and the outermost reach the window's edge: centres 10,
    // 20 and 30 put the middle cell at 15 to 25.
    auto edge = [](const std::vector<PLFLT>& c, int k, double first, double last, bool upper) {
        const int size = static_cast<int>(c.size());
        if (!upper) return k == 0 ? first : 0.5 * (c[k - 1] + c[k]);
        return k + 1 == size ? last : 0.5 * (c[k] + c[k + 1]);
    };
    // Pass 0 fills the feasible cells solid, pass 1 hatches the others, so the pattern and its
    // colour are set just once.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            pls.col0(TOF_GREY);
            pls.psty(3);
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < m; ++j) {
                const mga::FlybyAtlasCell& c = a.cell(i, j);
                // Skips infeasible cells in pass 0 and feasible ones in pass 1.
                if (c.feasible == (pass == 1)) continue;
                if (pass == 0) {
                    const int band = band_of(c.objective, lv);
                    if (band >= static_cast<int>(lv.size())) continue;
                    pls.col1(band_colour(band, lv));
                }
                // A little wider than its share, so that antialiasing leaves no seams.
                const double dx = (f.xb - f.xa) / 1400.0, dy = (f.yb - f.ya) / 1000.0;
                const PLFLT x0 = edge(f.xg, i, f.xa, f.xb, false), x1 = edge(f.xg, i, f.xa, f.xb, true) + dx;
                const PLFLT y0 = edge(f.yg, j, f.ya, f.yb, false), y1 = edge(f.yg, j, f.ya, f.yb, true) + dy;
                const PLFLT x[4] = {x0, x1, x1, x0}, y[4] = {y0, y0, y1, y1};
                pls.fill(4, x, y);
            }
    }
    // Back to solid fill; the pattern would otherwise stay on for whatever is filled next.
    pls.psty(0);
}

void draw_flyby_atlas(std::FILE* out, const char* device, const mga::Problem& p, const mga::FlybyAtlas& a,
                      const MgaPictureText& text) {
    std::vector<double> v;
    int bi = -1, bj = -1;
    for (int i = 0; i < a.launch.count; ++i)
        for (int j = 0; j < a.arrival.count; ++j) {
            const mga::FlybyAtlasCell& c = a.cell(i, j);
            if (!c.feasible) continue;
            v.push_back(c.objective);
            // The test of bi comes first, so the cell at -1, -1 is never read. The strict
            // comparison keeps the earliest launch, then the earliest arrival, among equal cells.
            if (bi < 0 || c.objective < a.cell(bi, bj).objective) bi = i, bj = j;
        }
    if (v.empty()) throw std::runtime_error("no cell of the flyby atlas has a feasible trajectory: nothing to plot");
    // The bands run from the least value to the 60th percentile's round
    // level: the cheap region is what a mission analyst reads.
    const std::vector<double> lv = levels(v, 0.6, 12);

    device_check(device);
    plstream pls;
    start_page(pls, out, device, kPlainColours);
    pls.spage(0.0, 0.0, kMgaPlotWidth, kMgaPlotHeight, 0, 0);
    pls.scolbg(255, 255, 255);
    band_palette(pls);
    pls.init();
    Frame f;
    const DateAxis launch = date_axis(a.launch), arrival = date_axis(a.arrival);
    // The fill has to be the underlay: it reads the window and cell centres that draw_frame puts
    // into f, and it must lie below the date grid and the time of flight lines.
    draw_frame(pls, f, launch, arrival, 0.685, 4.0, [&] { fill_atlas(pls, a, f, lv); });
    LabelBoxes boxes;
    // A contour needs neighbours in both directions; an atlas of a single launch or arrival date
    // shows only its filled cells.
    if (a.launch.count >= 2 && a.arrival.count >= 2) {
        AtlasField field{&a};
        pls.col0(BLACK);
        pls.width(0.6);
        // pltr1 maps grid indices to dates through f.cg, which rests on the centres held in f, so
        // f must stay alive and unchanged here.
        pls.fcont(atlas_value, &field, a.launch.count, a.arrival.count, 1, a.launch.count, 1, a.arrival.count,
                  lv.data(), static_cast<PLINT>(lv.size()), pltr1, &f.cg);
        pls.width(1.0);
        // label_contours reads its field launch-major, so a.cells must be stored in that order;
        // NaN stands for infeasible cells, as in atlas_value.
        std::vector<double> values(a.cells.size());
        for (std::size_t k = 0; k < a.cells.size(); ++k)
            values[k] = a.cells[k].feasible ? a.cells[k].objective : std::nan("");
        pls.schr(0.0, 0.62);
        label_contours(pls, f, values, lv, "", BLACK, 3, boxes);
    }
    pls.schr(0.0, 1.3);
    // mark() takes Julian dates, hence the converted axes here, while the legend's day_text takes
    // MJD2000 days from the atlas's own axes.
    mark(pls, launch.at(bi), arrival.at(bj), VINF_RED, "✚");
    pls.schr(0.0, 0.85);
    draw_box(pls, text.title);
    pls.schr(0.0, 0.65);
    pls.mtex("b", 6.0, 0.5, 0.5, document_utf8(text.subtitle).c_str());
    pls.schr(0.0, 0.85);

    const mga::FlybyAtlasCell& best = a.cell(bi, bj);
    Legend legend;
    legend.text_scale = 0.7;
    // Rounded to four decimals: 5.123456 is written 5.1235.
    legend.add("Best: " + shortest(std::round(best.objective * 1e4) / 1e4) + " " + mga::objective_unit(p.objective),
               PL_LEGEND_SYMBOL, VINF_RED, 1, 1.0, "✚");
    legend.add("  launch " + day_text(a.launch.at(bi)), PL_LEGEND_NONE, BLACK, 1, 1.0, "");
    legend.add("  arrival " + day_text(a.arrival.at(bj)), PL_LEGEND_NONE, BLACK, 1, 1.0, "");
    legend.add("Objective contours", PL_LEGEND_LINE, TOF_GREY, 1, 0.8, "");
    legend.add("Time of flight, days", PL_LEGEND_LINE, TOF_GREY, 2, 1.0, "");
    legend.add("Unfilled: above " + shortest(lv.back()) + " " + mga::objective_unit(p.objective), PL_LEGEND_NONE, BLACK,
               1, 1.0, "");
    legend.add("No feasible trajectory", PL_LEGEND_COLOR_BOX, TOF_GREY, 1, 1.0, "");
    // Gives the entry just added the hatch that fill_atlas uses for infeasible cells, so it must
    // directly follow that add. Its colour box is also why draw is called with true.
    legend.box_patterns.back() = 3;
    legend.draw(pls, true);
    colour_bar(pls, lv, 0.702, 0.716, 0.06, 0.30, "Objective", mga::objective_unit(p.objective));
}

}  // namespace

void write_flyby_atlas_plot(std::FILE* out, const std::string& path, const mga::Problem& p, const mga::FlybyAtlas& a,
                            const MgaPictureText& text) {
    const char* device = device_of(path);
    draw_sized(out, device, [&](std::FILE* to) { draw_flyby_atlas(to, device, p, a, text); });
}

#endif

}  // namespace zelk
