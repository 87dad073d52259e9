#include "report/run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "bodies/ephemeris.hpp"
#include "diag/errout.hpp"
#include "report/report.hpp"
#include "include/constants.hpp"
#include "mechanics/orbit_state.hpp"
#include "mechanics/vector/vector.hpp"
#include "orbits/central_body.hpp"
#include "orbits/frames.hpp"
#include "orbits/orbit_input.hpp"
#include "orbits/orbit_output.hpp"
#include "orbits/orbit_print.hpp"
#include "platform/console.hpp"
#include "platform/output_file.hpp"
#include "search/optimiser.hpp"
#include "search/orbit_store.hpp"
#include "search/transfer.hpp"
#include "time/calendar.hpp"

namespace zelk {
namespace {

// The working values of the run.
struct Run {
    Inputs in;
    double jd_guess[2] = {0.0, 0.0};  // first-guess launch and arrival
    double jd_final[2] = {0.0, 0.0};  // final launch and arrival
    std::int32_t cal[2][6] = {};      // calendar records for printing
    double vinf[6] = {};              // launch then arrival V-infinity, km/s
    report::Hyperbola hyp[2] = {};    // Earth equator B1950 asymptotes
    double transfer_angle = 0.0;      // degrees
    // The departure-end and arrival-end arrays: planet states, then their
    // element sets, then the transfer orbit's.
    double state[2][6] = {};
    TransferTypeChoice type = TransferTypeChoice::One;
    RunResult* out = nullptr;  // filled when the caller asks for values
};

// LDATE and ADATE come as month, day, year, h, m, s; the calendar wants
// year, month, day, h, m, s.
void to_year_month_day(std::int32_t d[6]) {
    const std::int32_t month = d[0], day = d[1], year = d[2];
    d[0] = year;
    d[1] = month;
    d[2] = day;
}

std::string read_file_name() {
    std::string line;
    const platform::LineRead got = platform::read_line(line);
    if (got == platform::LineRead::End) throw InputError("no data file name was given (end of input at the prompt)");
    if (got == platform::LineRead::TooLong)
        throw InputError("the data file name typed at the prompt is longer than " +
                         std::to_string(platform::kMaxInputLine) + " characters");
    std::string name = clean_file_name(line);
    if (name.empty()) throw InputError("no data file name was given");
    return name;
}

// The first-guess dates, rearranged to year, month, day ("cal"), as Julian
// dates.
void first_guess_dates(Run& r) {
    r.jd_guess[0] = cal_to_jd(r.in.LDATE);
    r.jd_guess[1] = cal_to_jd(r.in.ADATE);
}

// A Julian date as the six calendar integers of a calendar-date line.
void calendar_of(std::int32_t cal[6], double jd) { jd_to_cal(cal, jd); }

// The single evaluation (option 4) or the date search (options 1 to 3),
// leaving the transfer orbit as the current orbit. Option 4 evaluates a
// type-1 transfer (the plane of r1 x r2) whatever the geometry.
void search_or_evaluate(Run& r) {
    std::int32_t type = 1;
    int evaluations = 0;
    if (r.in.IOPT == 4) {
        if (r.type == TransferTypeChoice::Two) {
            type = 2;
        } else if (r.type == TransferTypeChoice::Auto) {
            // As the date search chooses: the geometry of a type-0 fit.
            SPARC(r.vinf, r.jd_guess, r.in.IP, r.in.NREV, 0);
            SPCTYP(type);
        }
        SPARC(r.vinf, r.jd_guess, r.in.IP, r.in.NREV, type);
        r.jd_final[0] = r.jd_guess[0];
        r.jd_final[1] = r.jd_guess[1];
    } else {
        C3MIN(r.vinf, r.jd_final, r.in.IP, r.jd_guess, r.in.NREV, r.in.IOPT);
        const OptimiserSummary summary = last_optimisation();
        type = summary.type;
        evaluations = summary.evaluations;
    }
    // The transfer orbit is kept in slot 1 for the transfer pages.
    ORBSAV(1);
    if (r.out) {
        r.out->transfer_type = type;
        r.out->objective_evaluations = evaluations;
    }
}

// The asymptotes in the Earth equator and equinox of B1950.
// Each V-infinity vector goes from standard Cartesian (10) to B1950 Cartesian
// (11), the printed vector, and from there to B1950 spherical (1): magnitude,
// declination and right ascension in degrees.
void hyperbolas(Run& r) {
    for (int end = 0; end < 2; ++end) {
        report::Hyperbola& h = r.hyp[end];
        CTRANS(h.v, 11, r.vinf + 3 * end, 10);
        double sph[3];
        CTRANS(sph, 1, h.v, 11);
        h.magnitude = sph[0];
        h.declination = sph[1];
        h.right_ascension = sph[2];
        if (r.out) {
            // The same asymptote in the Earth equator and equinox of J2000
            // (EME2000), the frame modern tools report.
            EndResult& e = end == 0 ? r.out->launch : r.out->arrival;
            for (int i = 0; i < 3; ++i) {
                e.vinf[i] = r.vinf[3 * end + i];
                e.vinf_b1950[i] = h.v[i];
            }
            e.magnitude = h.magnitude;
            e.c3 = h.magnitude * h.magnitude;
            e.ra_b1950 = h.right_ascension;
            e.dec_b1950 = h.declination;
            CTRANS(e.vinf_j2000, 15, e.vinf, 10);
            double sph2000[3];
            CTRANS(sph2000, 5, e.vinf_j2000, 15);
            e.dec_j2000 = sph2000[1];
            e.ra_j2000 = sph2000[2];
        }
    }
}

// The two printouts of an element page: the current orbit as classical
// elements with true anomaly, then as position and velocity, both in the
// Earth ecliptic and equinox of B1950, written over the array.
void print_orbit(Run& r, int page, std::string_view title, double orb[6]) {
    constexpr std::int32_t kClassical = 200061, kCartesian = 162;
    ORBOUT(orb, kClassical);
    ORBPRT(orb, kClassical);
    if (r.out) {
        r.out->pages[page].title = std::string(title);
        std::copy(orb, orb + 6, r.out->pages[page].classical);
    }
    ORBOUT(orb, kCartesian);
    ORBPRT(orb, kCartesian);
    if (r.out) std::copy(orb, orb + 6, r.out->pages[page].cartesian);
}

// An element page of a planet: its heliocentric orbit at the date of its
// end of the transfer.
void planet_page(Run& r, int end, std::string_view title) {
    report::element_page_heading(title);
    const double jd = r.jd_final[end];
    CPLANN(jd, 0);
    PLSTT(r.state[end], jd, r.in.IP[end]);
    ORBIN(r.state[end], 102);
    print_orbit(r, end, title, r.state[end]);
    platform::pause();
}

// The four element pages (the departure planet at launch, the destination
// at arrival, the transfer orbit at both ends), up to the last printout; the
// transfer angle line and the last pause follow in run_zelk.
void element_pages(Run& r) {
    planet_page(r, 0, " ORBITAL ELEMENTS OF THE DEPARTURE PLANET AT LAUNCH");
    planet_page(r, 1, " ORBITAL ELEMENTS OF THE DESTINATION PLANET AT ARRIVAL");

    // Both arrays now hold B1950 ecliptic positions: the angle about that
    // ecliptic's pole, in (-180, 180].
    const double axis[3] = {0.0, 0.0, 1.0};
    r.transfer_angle = ANGVR(r.state[0], r.state[1], "DEGREE", axis);

    constexpr std::string_view kAtLaunch = " ORBITAL ELEMENTS OF THE TRANSFER TRAJECTORY AT LAUNCH";
    report::element_page_heading(kAtLaunch);
    ORBSAV(-1);
    CPLANN(r.jd_final[0], 0);
    print_orbit(r, 2, kAtLaunch, r.state[0]);
    platform::pause();

    // The arrival state is propagated from the saved launch-end orbit over
    // the time of flight. The transfer evaluation fits the orbit for the
    // absolute time of flight and takes the arrival velocity that long after
    // launch, so the same absolute time is used here: an arrival date before
    // the launch date still shows the arrival point of the fitted transfer.
    constexpr std::string_view kAtArrival = " ORBITAL ELEMENTS OF THE TRANSFER TRAJECTORY AT ARRIVAL";
    report::element_page_heading(kAtArrival);
    ORBSAV(-1);
    CPLANN(r.jd_final[1], 0);
    const double tof = flight_seconds(r.jd_final[0], r.jd_final[1]);
    ORBSTT(r.state[1], tof);
    ORBIN(r.state[1], 102);
    print_orbit(r, 3, kAtArrival, r.state[1]);
}

}  // namespace

void check_inputs(const Inputs& in, const std::string& source) {
    if (in.IOPT < 1 || in.IOPT > 4)
        throw InputError(source + ": IOPT = " + std::to_string(in.IOPT) +
                         " is not an option (1 launch, 2 arrival, 3 launch + arrival, 4 no optimization)");
}

void run_zelk(const RunOptions& options, RunResult* result) {
    Run r;
    r.type = options.type;
    r.out = result;
    std::string path;
    if (options.inputs) {
        path = options.file.value_or("<inputs>");
        r.in = *options.inputs;
    } else {
        if (options.file) {
            path = *options.file;
        } else {
            report::prompt_page();
            path = read_file_name();
        }
        if (options.protect_data_file) platform::protect_input(path, "data file");
        r.in = read_inputs_file(path);
    }
    check_inputs(r.in, path);
    require_ephemeris_planet(r.in.IP[0], path, "IP(1)");
    require_ephemeris_planet(r.in.IP[1], path, "IP(2)");
    if (result) {
        result->source = path;
        result->inputs = r.in;
        result->ephemeris = ephemeris_provenance();
    }

    to_year_month_day(r.in.LDATE);
    to_year_month_day(r.in.ADATE);
    first_guess_dates(r);
    calendar_of(r.cal[0], r.jd_guess[0]);
    calendar_of(r.cal[1], r.jd_guess[1]);
    report::first_guess(r.jd_guess[0], r.jd_guess[1], r.cal[0], r.cal[1]);

    search_or_evaluate(r);

    calendar_of(r.cal[0], r.jd_final[0]);
    calendar_of(r.cal[1], r.jd_final[1]);
    report::final_solution(r.in.IOPT, r.jd_final[0], r.jd_final[1], r.cal[0], r.cal[1]);

    hyperbolas(r);
    report::launch_hyperbola(r.hyp[0]);
    const double total = r.hyp[1].magnitude * r.hyp[1].magnitude + r.hyp[0].magnitude * r.hyp[0].magnitude;
    report::arrival_hyperbola(r.hyp[1], total);

    element_pages(r);
    report::transfer_angle(r.transfer_angle);
    platform::pause();

    if (result) {
        for (int i = 0; i < 2; ++i) {
            result->jd_guess[i] = r.jd_guess[i];
            result->jd_final[i] = r.jd_final[i];
        }
        result->total_energy = total;
        result->transfer_angle = r.transfer_angle;
    }
}

}  // namespace zelk
