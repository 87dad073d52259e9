/*
 * Builds the body tables at compile time and gives the rest of the program its ways of reaching
 * them. One constexpr function assembles every value, and its result is stored twice: a constant
 * copy that keeps the built-in values and a live copy that the loader may overwrite. Readers
 * normally go through body_tables(), which runs PLCON before handing out the live copy, while the
 * two other accessors never trigger a load. Write access is counted, so that caches of derived
 * values can notice a change. The J2 switch is an atomic beside the tables and is not covered by
 * that count.
 */
#include "bodies/tables.hpp"

#include <atomic>

#include "bodies/constants_file.hpp"

namespace zelk {

namespace {

// Fills the whole field: " Sun" becomes those 4 characters and 8 blanks. No terminator is stored
// and a longer source is cut at NAMELEN, so readers must go by the length and never treat the
// field as a C string.
constexpr void set_name(char (&dst)[NAMELEN], const char* src) {
    int i = 0;
    for (; i < NAMELEN && src[i] != '\0'; ++i) dst[i] = src[i];
    for (; i < NAMELEN; ++i) dst[i] = ' ';
}

// N is deduced from both arguments, so arrays of different lengths do not compile. A source with
// too few initialisers still passes, because the language fills its tail with zeros.
template <int N>
constexpr void set_row(double (&dst)[N], const double (&src)[N]) {
    for (int i = 0; i < N; ++i) dst[i] = src[i];
}

// The value-initialised t starts with every member zero, so a table not set below reads as zeros
// rather than as indeterminate values, which constant evaluation would reject.
constexpr BodyTables make_builtin() {
    BodyTables t{};

    // Sun and planets.
    constexpr double plgm[NBODY] = {132712441933.00783,
                                    22032.080804337576,
                                    324858.77050648944,
                                    398600.48504295887,
                                    42828.28685339965,
                                    126685807.78645496,
                                    37924490.09286876,
                                    5802058.9458659245,
                                    6850305.659666957,
                                    44237.48064433594,
                                    0.0,
                                    0.0,
                                    0.0};
    // Slots 10 to 12 are 0 here and in the neighbouring tables, so code that divides by a radius
    // or a gravitational parameter has to keep to bodies 0 to 9.
    constexpr double plr[NBODY] = {696000.0, 2439.0,  6052.0, 6378.14, 3397.2, 71398.0, 60000.0,
                                   25400.0,  24300.0, 1500.0, 0.0,     0.0,    0.0};
    // Rates are sidereal: the Earth's 360.985636 degrees per day is one turn in 360 / 360.985636 =
    // 0.99727 day, about 23.934 hours.
    constexpr double plrot[NBODY] = {14.1844,     6.1385025, 1.4813291, 360.985636, 350.891983, 870.536, 810.7939024,
                                     501.1600928, 468.75,    56.364,    0.0,        0.0,        0.0};
    constexpr double plobl[NBODY] = {0.0,   0.0001, 0.0, 0.00108263, 0.0019628, 0.014733, 0.01664,
                                     0.023, 0.0,    0.0, 0.0,        0.0,       0.0};
    // A flattening f makes the polar radius plr * (1 - f); for the Earth 6378.14 * (1 - 0.003353)
    // = 6356.75 km. Zero means a sphere.
    constexpr double plflat[NBODY] = {0.0,  0.0,   0.0, 0.003353, 0.00612, 0.0651158, 0.096,
                                      0.06, 0.021, 0.0, 0.0,      0.0,     0.0};
    // Read these in base 3. Mars has 4 = 1*3 + 1, the digits 11 for two satellites; Neptune has 5
    // = 1*3 + 2, the digits 12. The Sun's 9841 is nine digits of 1.
    constexpr std::int32_t nsatpl[NBODY] = {9841, 0, 0, 1, 4, 21768304, 16402, 121, 5, 1, 0, 0, 0};
    constexpr const char* plname[NBODY] = {" Sun",    " Mercury", " Venus", " Earth", " Mars", " Jupiter", " Saturn",
                                           " Uranus", " Neptune", " Pluto", "",       "",      ""};
    set_row(t.plgm, plgm);
    set_row(t.plr, plr);
    set_row(t.plrot, plrot);
    set_row(t.plobl, plobl);
    set_row(t.plflat, plflat);
    // The codes are 32-bit integers, which set_row does not accept, so they are copied one by one
    // together with the names.
    for (int p = 0; p < NBODY; ++p) {
        t.nsatpl[p] = nsatpl[p];
        set_name(t.plname[p], plname[p]);
    }

    // Satellites: radius (km), period (s), gm (km^3/s^2).
    constexpr double satcon[NSATELLITE][3] = {
        {1738.09, 2360591.0, 4902.792780910359},  //  1 Moon
        {23.0, 27560.0, 0.00013},                 //  2 Phobos
        {13.0, 109040.0, 0.00025},                //  3 Deimos
        {1820.0, 152853.51, 5934.0},              //  4 Io
        {1533.0, 306822.05, 3196.0},              //  5 Europa
        {2608.0, 618153.39, 9885.0},              //  6 Ganymede
        {2445.0, 1441931.16, 7172.0},             //  7 Callisto
        {50.0, 43030.0, 0.44},                    //  8 Amalthea
        {80.0, 21652000.0, 0.16},                 //  9 Himalia
        {30.0, 22429000.0, 0.0013},               // 10 Elara
        {8.0, 63849600.0, 0.00044},               // 11 Pasiphae
        {10.0, 65491200.0, 0.00066},              // 12 Sinope
        {9.0, 22770720.0, 0.0013},                // 13 Lysithea
        {11.0, 59788800.0, 0.00044},              // 14 Carme
        {8.0, 54518400.0, 0.00066},               // 15 Ananke
        {5.0, 20736000.0, 1.0},                   // 16 Leda
        {12.5, 25769.7836, 1.0},                  // 17 Adrastea
        {20.0, 58279.9325, 1.0},                  // 18 Thebe
        {50.0, 25469.0075, 1.0},                  // 19 Metis
        {200.0, 81389.0, 2.5},                    // 20 Mimas
        {250.0, 118370.0, 5.6},                   // 21 Enceladus
        {500.0, 163040.0, 41.53},                 // 22 Tethys
        {575.0, 236480.0, 77.3},                  // 23 Dione
        {800.0, 390270.0, 182.0},                 // 24 Rhea
        {2916.0, 1378000.0, 9140.0},              // 25 Titan
        {200.0, 1848546.0, 8.0},                  // 26 Hyperion
        {900.0, 6854100.0, 149.0},                // 27 Iapetus
        {100.0, 47555000.0, 2.0},                 // 28 Phoebe
        {110.0, 66270.0, 10.0},                   // 29 Janus 1
        {110.0, 66270.0, 10.0},                   // 30 Janus 2
        {320.0, 122105.0, 20.0},                  // 31 Miranda
        {850.0, 217844.0, 340.0},                 // 32 Ariel
        {630.0, 364725.0, 140.0},                 // 33 Umbriel
        {1010.0, 773302.0, 580.0},                // 34 Titania
        {900.0, 1198351.0, 400.0},                // 35 Oberon
        {2200.0, 503885.0, 8670.0},               // 36 Triton
        {150.0, 31593122.0, 1.0},                 // 37 Nereid
        {600.0, 551810.88, 50.0},                 // 38 Charon
    };
    // Entry k here must describe the same satellite as row k of satcon, and each planet's
    // satellites must stay together from SATELLITE_FIRST. Saturn's block starts at entry 20, index
    // 19, which is Mimas in both arrays; moving an entry means changing both and keeping the block
    // starts.
    constexpr const char* satnam[NSATELLITE] = {
        " Moon",     " Phobos",   " Deimos",   " Io",     " Europa",    " Ganymede", " Callisto", " Amalthea",
        " Himalia",  " Elara",    " Pasiphae", " Sinope", " Lysithea",  " Carme",    " Ananke",   " Leda",
        " Adrastea", " Thebe",    " Metis",    " Mimas",  " Enceladus", " Tethys",   " Dione",    " Rhea",
        " Titan",    " Hyperion", " Iapetus",  " Phoebe", " Janus 1",   " Janus 2",  " Miranda",  " Ariel",
        " Umbriel",  " Titania",  " Oberon",   " Triton", " Nereid",    " Charon"};
    for (int k = 0; k < NSATELLITE; ++k) {
        set_row(t.satcon[k], satcon[k]);
        set_name(t.satnam[k], satnam[k]);
    }

    // Mean elements, planets 1..12 across (rows 10..12 empty).
    constexpr double aa[2][NPLANET] = {{57909135.0, 108208880.0, 149597927.0, 227941040.0, 778328370.0, 1426990810.0,
                                        2869586190.0, 4496562300.0, 5890213800.0, 0.0, 0.0, 0.0},
                                       {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 85300.0, 181000.0, 0.0, 0.0, 0.0, 0.0}};
    // Each row is one power of T, constant term first. For Mercury at T = 1 the sum is
    // 0.2056244325 + 0.00002043 - 0.00000003 = 0.2056448325.
    constexpr double ee[3][NPLANET] = {{0.2056244325, 0.00679684275, 0.0167301085, 0.09335891275, 0.04841911,
                                        0.055716475, 0.04718232, 0.008566995, 0.2488033, 0.0, 0.0, 0.0},
                                       {2.043e-05, -4.7649e-05, -4.1926e-05, 9.1987e-05, 0.00016302, -0.00034705,
                                        0.00027204, 7.701e-05, 0.0, 0.0, 0.0, 0.0},
                                       {-3e-08, 9.1e-08, -1.26e-07, -7.7e-08, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}};
    // The Earth's constant term is 0 because the angles are referred to the B1950 ecliptic, the
    // plane of its own orbit; only the higher terms tilt it.
    constexpr double ii[3][NPLANET] = {
        {0.122239544, 0.0592387437, 0.0, 0.0322885911, 0.0227926038, 0.0434649816, 0.0134913951, 0.0309738346,
         0.299670764, 0.0, 0.0, 0.0},
        {-0.000104196156, -1.50098316e-05, 0.000228219253, -0.0001432915315, -3.577924972e-05, 3.24631241e-05,
         -3.24631241e-05, 6.45771823e-06, 0.0, 0.0, 0.0, 0.0},
        {1.745329252e-07, -5.23598776e-07, -1.57079633e-07, -3.4906585e-07, 5.23598776e-07, -5.23598776e-07,
         -6.98131701e-07, 1.745329252e-07, 0.0, 0.0, 0.0, 0.0}};
    constexpr double oo[3][NPLANET] = {
        {0.833195576, 1.33045873, 3.04402106, 0.858212077, 1.74434052, 1.9760644, 1.28709672, 2.29038842, 1.91433751,
         0.0, 0.0, 0.0},
        {-0.00219195901, -0.00484939732, -0.00421776267, -0.0051434853, 0.00291958677, -0.00453314367, 0.00116430914,
         -0.000100181899, 0.0, 0.0, 0.0, 0.0},
        {-1.57079633e-06, -2.44346095e-06, 1.04719755e-06, -1.13446401e-05, 9.59931089e-06, 3.4906585e-07,
         -1.18682389e-05, -5.06145483e-06, 0.0, 0.0, 0.0, 0.0}};
    // With the Earth's inclination at 0 for T = 0, its node and argument of perihelion have
    // meaning only as a sum: 3.04402106 - 1.262379736 = 1.781641324 rad, about 102.08 degrees.
    // Change the two tables together.
    constexpr double ww[3][NPLANET] = {
        {0.5050794482, 0.9536117613, -1.262379736, 4.991060138, -1.508422807, -0.3691655844, 1.677318841, -1.519195676,
         1.995581716, 0.0, 0.0, 0.0},
        {0.004963541869, 0.005029689812, 0.009860063088, 0.01289920486, -0.005009094952, 0.01435655472, 0.00280945655,
         -0.008946208749, 0.0, 0.0, 0.0, 0.0},
        {1.221730486e-06, -2.00712866e-05, 1.570796343e-06, 8.203047514e-06, -1.50098316e-05, -5.759586486e-06,
         6.4577182e-06, -3.490658287e-07, 0.0, 0.0, 0.0, 0.0}};
    // The rows mix time units: the second is multiplied by days, the third by centuries squared.
    // The Earth's 0.01720196977 rad per day gives a period of 2 pi / 0.01720196977 = 365.26 days.
    constexpr double mm[3][NPLANET] = {
        {5.55951991, 5.43679622, 6.24829062, 2.95761261, 5.28224703, 1.15631199, 5.03467029, 2.631420266, 5.26544141,
         0.0, 0.0, 0.0},
        {0.07142471, 0.0279624468, 0.01720196977, 0.0091458878, 0.00145019193, 0.000583712099, 0.000204654791,
         0.000104637103, 6.9626357e-05, 0.0, 0.0, 0.0},
        {1.16355865e-07, 2.24459028e-05, -2.70526034e-06, 3.18692234e-06, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}};
    // The semi-major axis has only two coefficients, hence a loop of its own; a third pass would
    // read past aa.
    for (int j = 0; j < 2; ++j) set_row(t.aa[j], aa[j]);
    for (int j = 0; j < 3; ++j) {
        set_row(t.ee[j], ee[j]);
        set_row(t.ii[j], ii[j]);
        set_row(t.oo[j], oo[j]);
        set_row(t.ww[j], ww[j]);
        set_row(t.mm[j], mm[j]);
    }

    // Rotation model, bodies 0..12.
    constexpr double vv[NBODY] = {84.1,  329.71, 19.61,  100.16, 176.729, 284.95, 38.9,
                                  180.0, 107.21, 287.34, 0.0,    0.0,     0.0};
    // Here a row is a body and a column a power of T, the other way round from the element tables.
    // Venus, Uranus and Pluto have the pole about which their spin is positive, in keeping with
    // their positive rates in plrot; reversing a pole means reversing its rate as well.
    constexpr double rr[NBODY][3] = {
        {286.13, 0.0, 0.0},     {281.01, -0.033, 0.0}, {92.69, 0.0, 0.0},    {0.0, -0.64061614, -0.00008386},
        {317.681, -0.108, 0.0}, {268.05, -0.009, 0.0}, {40.58, -0.036, 0.0}, {77.43, 0.0, 0.0},
        {295.33, 0.0, 0.0},     {131.63, 0.0, 0.0},    {0.0, 0.0, 0.0},      {0.0, 0.0, 0.0},
        {0.0, 0.0, 0.0}};
    // The Earth's pole starts at declination 90 and moves away from it: at T = 1 it is 90 -
    // 0.55675303 + 0.00011851 = 89.44336548 degrees.
    constexpr double dd[NBODY][3] = {
        {63.87, 0.0, 0.0},     {61.45, -0.005, 0.0}, {-67.17, 0.0, 0.0},   {90.0, -0.55675303, 0.00011851},
        {52.886, -0.061, 0.0}, {64.49, 0.003, 0.0},  {83.54, -0.004, 0.0}, {15.1, 0.0, 0.0},
        {40.65, 0.0, 0.0},     {-4.18, 0.0, 0.0},    {0.0, 0.0, 0.0},      {0.0, 0.0, 0.0},
        {0.0, 0.0, 0.0}};
    set_row(t.vv, vv);
    for (int p = 0; p < NBODY; ++p) {
        set_row(t.rr[p], rr[p]);
        set_row(t.dd[p], dd[p]);
    }

    // Fixed frame vectors in standard coordinates (the Earth pole is the sine
    // and cosine of the obliquity 23.4392911 degrees).
    constexpr double epv[3] = {0.0, 0.3977771559319138, 0.9174820620691817};
    // The equinox is the x axis and epv lies in the y-z plane at the obliquity from z, so standard
    // coordinates are those of the J2000 ecliptic and equinox.
    constexpr double eve[3] = {1.0, 0.0, 0.0};
    // The B1950 vectors are given in the same J2000-based coordinates. The equinox eve50 is
    // perpendicular to both epv50 and ecl50, as the line where equator and ecliptic meet, so the
    // three can only be changed as a set.
    constexpr double epv50[3] = {-0.0048590038153592, 0.3977475388210121, 0.9174820354882977};
    constexpr double eve50[3] = {0.9999256794956877, 0.0121916110004809, 0.0000103101986468};
    // Nearly the z axis: the x and y parts amount to a tilt of 0.0001138 rad, about 23.5
    // arcseconds, between the two ecliptics.
    constexpr double ecl50[3] = {-0.0000089276210242, -0.0001134584314632, 0.9999999935237412};
    set_row(t.epv, epv);
    set_row(t.eve, eve);
    set_row(t.epv50, epv50);
    set_row(t.eve50, eve50);
    set_row(t.ecl50, ecl50);

    t.au = 149597871.41055837;
    // The vector epv has its own literals, so editing this value does not move the pole.
    t.obliq = 23.43929111111111;
    t.etmutc = 59.18;
    t.ipmax = 9;
    constexpr double ring[5] = {72000.0, 92000.0, 117800.0, 120400.0, 137050.0};
    set_row(t.ring, ring);
    // astlst, lunlst, dptilt, dplong and dpoffs start at zero.
    return t;
}

// A separate object from g_live, so the built-in values outlast a load; being constexpr, it is
// ready before any dynamic initialisation runs.
constexpr BodyTables kBuiltin = make_builtin();

// The live tables: written only by the loader, inside PLCON.
constinit BodyTables g_live = make_builtin();

// Relaxed is enough: the switch is a lone flag that orders nothing else.
constinit std::atomic<bool> g_j2_off{false};

// Write accesses handed out. Relaxed: a thread that reads the tables after a
// change is ordered after it by whatever ordered the change itself (PLCON's
// once flag, a thread start or join).
constinit std::atomic<std::uint32_t> g_generation{0};

}  // namespace

// The call comes first so that the reference is not used before the file has been applied. Code
// running inside PLCON must not call this, as it would enter PLCON again.
const BodyTables& body_tables() {
    PLCON();
    return g_live;
}

// Until the file counts as applied the answer is kBuiltin and not g_live, which the loader may be
// writing. A reference taken before the load therefore goes on showing built-in values; call again
// to see the loaded ones.
const BodyTables& body_tables_as_loaded() { return constants_file_applied() ? g_live : kBuiltin; }

const BodyTables& builtin_body_tables() { return kBuiltin; }

// Two calls may give different answers if SETJ2 runs between them, so a computation that needs one
// consistent setting should read it once.
bool j2_switched_off() { return g_j2_off.load(std::memory_order_relaxed); }

// Neither plobl nor the generation count changes here, so a cached value that includes the effect
// of the switch cannot rely on tables_generation() to go stale.
void switch_j2(bool off) { g_j2_off.store(off, std::memory_order_relaxed); }

namespace detail {
// The count rises when access is handed out, before the caller has written anything. Ask for
// access anew for each round of writes: writing later through a kept reference would leave the
// count unmoved and caches stale.
BodyTables& tables_for_loader() {
    g_generation.fetch_add(1, std::memory_order_relaxed);
    return g_live;
}

// Compare for inequality, not order, since the unsigned count wraps. A cache filled under 0 sees 1
// after the first hand-out and must refill.
std::uint32_t tables_generation() { return g_generation.load(std::memory_order_relaxed); }
}  // namespace detail

}  // namespace zelk
