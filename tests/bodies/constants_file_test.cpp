// The constants file "j2000data": the "plconn" namelist over the body
// tables, where each assignment lands, what stays, the console output, the
// listed error that ends the run, the trace dump, and PLCON itself (in a
// fresh process, since it loads once per process).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bodies/constants.hpp"
#include "bodies/constants_file.hpp"
#include "bodies/tables.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/cenbod.hpp"
#include "include/state.hpp"
#include "namelist/namelist.hpp"
#include "orbits/central_body.hpp"
#include "support/run.hpp"

using zelk::BodyTables;
using zelk::builtin_body_tables;
using zelk::test::RunResult;
using zelk::test::ScratchDir;
namespace detail = zelk::detail;

namespace {

// The first two sizes come from the loader's header, so the work areas here match the ones it
// uses. The count of 46 is this test's own: a variable added to the namelist needs a new row in
// the expected list below and a new count here, and the trace test counts its entry lines against
// it too.
constexpr int kWords = detail::PLCONN_WORDS;
constexpr int kBytes = detail::PLCONN_BYTES;
constexpr int kEntries = 46;

// Little-endian header fields of the primary table.
int header(const std::int32_t* table, int offset, int bytes) {
    // Reading through unsigned char keeps bytes of 128 and above positive, which plain char need
    // not do.
    const auto* b = reinterpret_cast<const unsigned char*>(table);
    int v = 0;
    // The highest byte is taken first, each step shifting the sum by 256. Bytes 11 01 00 00 (hex)
    // give 0, 0, 1 and then 1 * 256 + 17 = 273.
    for (int i = bytes - 1; i >= 0; --i) v = v * 256 + b[offset + i];
    return v;
}

// Work areas with guard cells after them, and the namelist over a table copy.
struct Plconn {
    // The areas are the loader's size plus 32 bytes each: 8 words here, 32 characters in the next
    // array.
    std::int32_t table[kWords + 8];
    char area[kBytes + 32];
    std::int32_t j2off = 0;
    BodyTables t = builtin_body_tables();
    Plconn() {
        // The pattern has to be laid down before the registration, so that a byte written past the
        // real size shows up as a change in the guard.
        std::memset(table, 0xA5, sizeof table);
        std::memset(area, 0xA5, sizeof area);
        // The entries keep the addresses of t and j2off inside this object, so an instance must
        // stay where it was built: the table of a copy would still point into the first one.
        detail::plconn_register(table, area, t, &j2off);
    }
    // Closing in the destructor also covers a test that leaves early through a failed ASSERT.
    ~Plconn() { zelk::NLCLOS(table); }
    bool guards_intact() const {
        const auto* b = reinterpret_cast<const unsigned char*>(table);
        // The index counts bytes while kWords counts 4-byte words, hence the factor: with 200
        // words the guard starts at byte 800.
        for (std::size_t i = kWords * 4; i < sizeof table; ++i)
            if (b[i] != 0xA5) return false;
        // The cast matters here: where plain char is signed, the stored 0xA5 reads as a negative
        // number and would not equal 165.
        for (std::size_t i = kBytes; i < sizeof area; ++i)
            if (static_cast<unsigned char>(area[i]) != 0xA5) return false;
        return true;
    }
};

// Outcome of one read. After a fatal error r still holds its defaults, because the assignment from
// the reader did not take place; fatal and message then tell what happened.
struct Read {
    detail::ConstantsRead r;
    BodyTables t = builtin_body_tables();
    std::string out, err;
    bool fatal = false;
    std::string message;
    std::vector<std::string> lines() const { return RunResult::split(out); }
};

// Reads TEXT as a constants file into a copy of the built-in tables.
Read read_text(const std::string& text, bool j2off = false) {
    // The namelist records are cleared before the read and again after it, so that a read broken
    // off by an error leaves nothing behind for the next one.
    zelk::test_support::reset_records(zelk::test_support::kNamelist);
    // The scratch directory must outlive the read, so it is held to the end of the function.
    ScratchDir dir;
    const auto path = dir.write("j2000data", text);
    Read x;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        // The error is caught inside the captured stretch, so both captures are ended on either
        // path and the text printed before the error is kept.
        x.r = detail::read_constants_file(x.t, path.string(), j2off);
    } catch (const zelk::Fatal& e) {
        x.fatal = true;
        x.message = e.what();
    }
    x.out = testing::internal::GetCapturedStdout();
    x.err = testing::internal::GetCapturedStderr();
    zelk::test_support::reset_records(zelk::test_support::kNamelist);
    return x;
}

// Every element of every variable of the file, as "name(i,j)" texts, where
// two tables differ (compared byte for byte through two namelists).
std::vector<std::string> differences(BodyTables a, BodyTables b) {
    // Both tables arrive by value, since registration takes the addresses of writable elements;
    // the callers' tables are not touched.
    std::int32_t ta[kWords], tb[kWords];
    char aa[kBytes], ab[kBytes];
    std::int32_t ja = 0, jb = 0;
    detail::plconn_register(ta, aa, a, &ja);
    detail::plconn_register(tb, ab, b, &jb);
    std::vector<std::string> d;
    for (int n = 1; n <= kEntries; ++n) {
        zelk::NlEntry ea{}, eb{};
        if (!zelk::NLXTRC(ea, ta, n) || !zelk::NLXTRC(eb, tb, n)) break;
        // The J2 switch is no part of BodyTables. Here it is bound to two local zeros, so
        // comparing it would tell nothing.
        if (std::string(ea.name) == "J2OFF") continue;
        for (std::int64_t k = 0; k < ea.count; ++k) {
            const auto* pa = static_cast<const char*>(ea.storage) + k * ea.size;
            const auto* pb = static_cast<const char*>(eb.storage) + k * eb.size;
            // A byte comparison is stricter than == for reals: 0.0 and -0.0 count as different,
            // and two NaNs with the same bits as equal.
            if (std::memcmp(pa, pb, static_cast<std::size_t>(ea.size)) == 0) continue;
            std::string s = std::string(ea.name) + "(";
            std::int64_t rest = k;
            for (int j = 0; j < ea.ndims; ++j) {
                // Storage runs with the first subscript fastest, so the element number is split by
                // remainder and quotient. For RR, dimensioned (1:3, 0:12), k = 16 gives 16 % 3 =
                // 1, subscript 2, then 16 / 3 = 5, subscript 5: "RR(2,5)".
                const std::int64_t extent = ea.hbound[j] - ea.lbound[j] + 1;
                if (j > 0) s += ',';
                s += std::to_string(ea.lbound[j] + rest % extent);
                rest /= extent;
            }
            d.push_back(s + ")");
        }
    }
    zelk::NLCLOS(ta);
    zelk::NLCLOS(tb);
    return d;
}

// A stored name may fill its 12 characters with no terminating null, so the length is given
// instead of searched for.
std::string name12(const char* p) { return std::string(p, 12); }

}  // namespace

// ---------------------------------------------------------------------------
// Registration

TEST(ConstantsFileTable, EveryVariableInOrderWithTypeSizeDimensionsAndStorage) {
    Plconn nl;
    BodyTables& t = nl.t;
    struct Want {
        const char* name;
        char type;
        int size;
        std::vector<std::pair<int, int>> dims;
        const void* storage;
    };
    using D = std::vector<std::pair<int, int>>;
    // Each pair is a lower and an upper bound, so {0, 12} stands for 13 elements. The first
    // subscript runs fastest, which makes a 12 by 2 variable a C++ array of [2][12].
    const D p13{{0, 12}}, k12x2{{1, 12}, {1, 2}}, k12x3{{1, 12}, {1, 3}}, v3{{1, 3}}, c3x13{{1, 3}, {0, 12}}, none{};
    // Row order is part of the check: row n - 1 is held against entry n. The satellite blocks
    // follow each other without gaps, each index being the sum of the block sizes before it: 1, 1
    // + 2 = 3, 3 + 16 = 19, 19 + 11 = 30, 30 + 5 = 35, 35 + 2 = 37.
    const std::vector<Want> want = {
        {"AA", 'R', 8, k12x2, t.aa},
        {"EE", 'R', 8, k12x3, t.ee},
        {"II", 'R', 8, k12x3, t.ii},
        {"OO", 'R', 8, k12x3, t.oo},
        {"WW", 'R', 8, k12x3, t.ww},
        {"MM", 'R', 8, k12x3, t.mm},
        {"VV", 'R', 8, p13, t.vv},
        {"RR", 'R', 8, c3x13, t.rr},
        {"DD", 'R', 8, c3x13, t.dd},
        {"PLGM", 'R', 8, p13, t.plgm},
        {"PLR", 'R', 8, p13, t.plr},
        {"PLROT", 'R', 8, p13, t.plrot},
        {"PLOBL", 'R', 8, p13, t.plobl},
        {"NSATPL", 'I', 4, p13, t.nsatpl},
        {"PLFLAT", 'R', 8, p13, t.plflat},
        {"PLNAME", 'C', 12, p13, t.plname},
        {"EPV", 'R', 8, v3, t.epv},
        {"EVE", 'R', 8, v3, t.eve},
        {"EPV50", 'R', 8, v3, t.epv50},
        {"EVE50", 'R', 8, v3, t.eve50},
        {"ECL50", 'R', 8, v3, t.ecl50},
        {"AU", 'R', 8, none, &t.au},
        {"OBLIQ", 'R', 8, none, &t.obliq},
        {"ETMUTC", 'R', 8, none, &t.etmutc},
        {"J2OFF", 'L', 4, none, &nl.j2off},
        {"IPMAX", 'I', 4, none, &t.ipmax},
        {"ASTLST", 'I', 4, {{1, 12}}, t.astlst},
        {"LUNLST", 'I', 4, none, &t.lunlst},
        {"RING", 'R', 8, {{1, 5}}, t.ring},
        {"DPTILT", 'R', 8, p13, t.dptilt},
        {"DPLONG", 'R', 8, p13, t.dplong},
        {"DPOFFS", 'R', 8, c3x13, t.dpoffs},
        // Satellites: blocks of the one table, from entry first(p) on
        // (Moon 1, Phobos 2, Io 4, Mimas 20, Miranda 31, Triton 36, Charon 38).
        {"S3CONS", 'R', 8, {{1, 3}, {1, 1}}, t.satcon[0]},
        {"MO3NAM", 'C', 12, {{1, 1}}, t.satnam[0]},
        {"S4CONS", 'R', 8, {{1, 3}, {1, 2}}, t.satcon[1]},
        {"MO4NAM", 'C', 12, {{1, 2}}, t.satnam[1]},
        {"S5CONS", 'R', 8, {{1, 3}, {1, 16}}, t.satcon[3]},
        {"MO5NAM", 'C', 12, {{1, 16}}, t.satnam[3]},
        {"S6CONS", 'R', 8, {{1, 3}, {1, 11}}, t.satcon[19]},
        {"MO6NAM", 'C', 12, {{1, 11}}, t.satnam[19]},
        {"S7CONS", 'R', 8, {{1, 3}, {1, 5}}, t.satcon[30]},
        {"MO7NAM", 'C', 12, {{1, 5}}, t.satnam[30]},
        {"S8CONS", 'R', 8, {{1, 3}, {1, 2}}, t.satcon[35]},
        {"MO8NAM", 'C', 12, {{1, 2}}, t.satnam[35]},
        {"S9CONS", 'R', 8, {{1, 3}, {1, 1}}, t.satcon[37]},
        {"MO9NAM", 'C', 12, {{1, 1}}, t.satnam[37]},
    };
    // This has to stop the test when it fails, because the loop below indexes the list by entry
    // number.
    ASSERT_EQ(want.size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(zelk::NLNAME(nl.table), "plconn");
    EXPECT_EQ(header(nl.table, 14, 2), kEntries);  // ENTS
    for (int n = 1; n <= kEntries; ++n) {
        const Want& w = want[static_cast<std::size_t>(n - 1)];
        zelk::NlEntry e{};
        ASSERT_TRUE(zelk::NLXTRC(e, nl.table, n)) << n;
        SCOPED_TRACE(w.name);
        EXPECT_EQ(e.name, w.name);
        EXPECT_EQ(e.type, w.type);
        EXPECT_EQ(e.size, w.size);
        // The bounds loop indexes w.dims by the entry's own dimension count, so a mismatch must
        // end the test before it.
        ASSERT_EQ(e.ndims, static_cast<int>(w.dims.size()));
        for (int k = 0; k < e.ndims; ++k) {
            EXPECT_EQ(e.lbound[k], w.dims[static_cast<std::size_t>(k)].first);
            EXPECT_EQ(e.hbound[k], w.dims[static_cast<std::size_t>(k)].second);
        }
        // Comparing addresses shows that an entry refers to the live table element and not to a
        // copy of it.
        EXPECT_EQ(e.storage, w.storage);
        // Looking the name up must lead back to the same number, so a name registered twice, or
        // one hidden by an earlier entry, would fail here.
        EXPECT_EQ(zelk::NLFIND(nl.table, w.name), n);
    }
    // The last element of the last block is Charon's gm: the blocks cover
    // the 38 entries exactly.
    zelk::NlEntry last{};
    // The last block of constants is entry 45, S9CONS; entry 46 holds the name that goes with it.
    ASSERT_TRUE(zelk::NLXTRC(last, nl.table, kEntries - 1));
    // Both sides are one past the end: the block starts at satcon[37] and has 3 elements, and 37 *
    // 3 + 3 = 114 = 3 * 38.
    EXPECT_EQ(static_cast<const double*>(last.storage) + last.count, &t.satcon[0][0] + 3 * zelk::NSATELLITE);
}

TEST(ConstantsFileTable, TheWorkAreasAreJustLargeEnough) {
    Plconn nl;
    EXPECT_TRUE(nl.guards_intact());
    // 6 header words, 46 entries of 3 words, 56 dimension words: the 200
    // words are all used (FGSUB one past LGSUB) ...
    EXPECT_EQ(header(nl.table, 16, 2), 7 + 3 * kEntries);      // FGSUB
    EXPECT_EQ(header(nl.table, 18, 2), 7 + 3 * kEntries - 1);  // LGSUB
    // ... and the names take 273 of the 300 bytes: "*NLT:plconn:" is 12,
    // the 46 names 215 and their colons 46.
    EXPECT_EQ(header(nl.table, 20, 4), 273);  // L2SUB
    // The first 20 characters are the 12 of the heading and the 8 of "AA:EE:II".
    EXPECT_EQ(std::string(nl.area, 20), "*NLT:plconn:AA:EE:II");
}

// ---------------------------------------------------------------------------
// Reading

TEST(ConstantsFileRead, AssignmentsLandInTheirElementsAndNothingElseChanges) {
    // The text mixes one-element assignments, a plain list (epv), a repeat count (5*1.0), quoted
    // names, an integer and a logical, with several assignments to a line.
    const Read x = read_text(
        "$ one assignment of every shape and type\n"
        "plgm(3) = 398600.4418,\n"
        "aa(3,1) = 149597870.7,  rr(2,5) = -0.5,\n"
        "s5cons(3,16) = 2.5, mo5nam(16) = ' Metis B',\n"
        "plname(10) = ' Asteroid', nsatpl(0) = 29524,\n"
        "epv = 0.0, 0.5, 0.75, j2off = .true.,\n"
        "ring = 5*1.0, dpoffs(3,12) = 7.0 ;\n");
    // The message and the console text are added to the failure, since the reader lists its error
    // there.
    ASSERT_FALSE(x.fatal) << x.message << x.out;
    EXPECT_TRUE(x.r.found);
    EXPECT_EQ(x.r.status, 0);  // ended at ";"
    EXPECT_TRUE(x.r.j2off_set);
    EXPECT_TRUE(x.r.j2off);

    const BodyTables& b = builtin_body_tables();
    const BodyTables& t = x.t;
    EXPECT_EQ(t.plgm[3], 398600.4418);
    // Subscripts turn round between file and C++: aa(3,1) is aa[0][2], both counted from 1 in the
    // file. In rr(2,5) the second one starts at 0, so it stays 5.
    EXPECT_EQ(t.aa[0][2], 149597870.7);
    EXPECT_EQ(t.rr[5][1], -0.5);      // Jupiter's pole right-ascension rate
    // The block s5cons starts at satcon[3], so its 16th satellite is 3 + 15 = 18.
    EXPECT_EQ(t.satcon[18][2], 2.5);  // Metis, entry 19
    // Names are filled with blanks to 12 characters: the 8 given here are followed by 4.
    EXPECT_EQ(name12(t.satnam[18]), " Metis B    ");
    EXPECT_EQ(name12(t.plname[10]), " Asteroid   ");
    EXPECT_EQ(t.nsatpl[0], 29524);
    EXPECT_EQ(t.epv[0], 0.0);
    EXPECT_EQ(t.epv[1], 0.5);
    EXPECT_EQ(t.epv[2], 0.75);
    for (double r : t.ring) EXPECT_EQ(r, 1.0);
    EXPECT_EQ(t.dpoffs[12][2], 7.0);

    // The names come in registration order, not in the order of the file, which is why AA leads
    // although plgm was assigned first. J2OFF is absent because the comparison skips it.
    const std::vector<std::string> want = {"AA(3,1)", "RR(2,5)", "PLGM(3)",      "NSATPL(0)",    "PLNAME(10)",
                                           "EPV(2)",  "EPV(3)",  "RING(1)",      "RING(2)",      "RING(3)",
                                           "RING(4)", "RING(5)", "DPOFFS(3,12)", "S5CONS(3,16)", "MO5NAM(16)"};
    EXPECT_EQ(differences(b, t), want);  // epv(1) was 0.0 already
}

TEST(ConstantsFileRead, ConsoleShowsTheAnnouncementAndEveryLine) {
    const Read x = read_text("$ Earth\n  plgm(3) = 398600.4418   \n;\n");
    ASSERT_FALSE(x.fatal) << x.message;
    // Each echoed line gets one blank in front and loses its trailing blanks, so the line indented
    // by two shows three.
    const std::vector<std::string> want = {" RDNAM read of NAMELIST plconn", " $ Earth", "   plgm(3) = 398600.4418",
                                           " ;"};
    EXPECT_EQ(x.lines(), want);
    EXPECT_EQ(x.err, "");
    EXPECT_EQ(differences(builtin_body_tables(), x.t), std::vector<std::string>{"PLGM(3)"});
}

TEST(ConstantsFileRead, TheJ2SwitchIsReportedOnlyWhenTheFileAssignsIt) {
    struct Case {
        const char* text;
        bool before, set, after;
    };
    // Besides .true. and .false. the switch takes T and the numbers 1 and 0. The second case
    // starts with the switch on and does not name it: it must stay on and yet count as not set.
    // The last two cases have no semicolon and end with the text.
    const Case cases[] = {
        {"plgm(3) = 1.0 ;", false, false, false}, {"plgm(3) = 1.0 ;", true, false, true},
        {"j2off = T ;", false, true, true},       {"j2off = .false. ;", true, true, false},
        {"j2off = 1", false, true, true},         {"j2off = 0", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Read x = read_text(c.text, c.before);
        ASSERT_FALSE(x.fatal) << x.message;
        EXPECT_EQ(x.r.j2off_set, c.set);
        EXPECT_EQ(x.r.j2off, c.after);
    }
    EXPECT_FALSE(zelk::j2_switched_off());  // the reading leaves the switch alone
}

TEST(ConstantsFileRead, EndOfFileWithoutSemicolonAndAnEmptyFile) {
    const Read x = read_text("plr(4) = 3396.19\n");
    ASSERT_FALSE(x.fatal) << x.message;
    // Status 2 marks a read that ran into the end of the file, against 0 for one ended by a
    // semicolon. The value read before the end still counts.
    EXPECT_EQ(x.r.status, 2);
    EXPECT_EQ(x.t.plr[4], 3396.19);
    const Read empty = read_text("");
    ASSERT_FALSE(empty.fatal) << empty.message;
    // An empty file is still a file: it is reported as found and announced, and it changes
    // nothing.
    EXPECT_TRUE(empty.r.found);
    EXPECT_EQ(empty.lines(), std::vector<std::string>{" RDNAM read of NAMELIST plconn"});
    EXPECT_TRUE(differences(builtin_body_tables(), empty.t).empty());
}

TEST(ConstantsFileRead, NoFileNoOutputAndNothingChanged) {
    ScratchDir dir;
    BodyTables t = builtin_body_tables();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The switch is passed in as true so that the check below can tell a value handed back from a
    // field left at false.
    const auto r = detail::read_constants_file(t, (dir.path() / "j2000data").string(), true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(r.found);
    EXPECT_FALSE(r.j2off_set);
    EXPECT_TRUE(r.j2off);
    EXPECT_TRUE(differences(builtin_body_tables(), t).empty());
}

TEST(ConstantsFileRead, AFileThatCannotBeReadEndsTheRun) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "j2000data");  // exists, but is no file
    BodyTables t = builtin_body_tables();
    // The capture keeps the expected error text out of the test log; its content is dropped below.
    testing::internal::CaptureStderr();
    std::string message = "(no error)";
    try {
        detail::read_constants_file(t, (dir.path() / "j2000data").string(), false);
    } catch (const zelk::Fatal& e) {
        message = e.what();
    }
    testing::internal::GetCapturedStderr();
    zelk::test_support::reset_records(zelk::test_support::kNamelist);
    EXPECT_EQ(message, " Rdnam: cannot open alternate read file " + (dir.path() / "j2000data").string() +
                           ": it is a directory, not a regular file");
}

// The first error is listed on the console (message, line, column marker)
// and ends the run with the same message.
TEST(ConstantsFileRead, TheFirstErrorIsListedAndEndsTheRun) {
    struct Case {
        const char* text;
        const char* message;
        const char* line;     // the listed line, trailing blanks removed
        const char* columns;  // the marker line
    };
    // The two headings " line  1:" and " columns:" are both 9 characters long, so the question
    // marks stand right under the text at fault: for plgm(13) 5 blanks, then two marks under the
    // 13. The limits are missed by one, 13 against 12 and 6 values for the 5 of RING. A name of
    // seven letters is refused as illegal, not as unknown.
    const Case cases[] = {
        {"plgm(3) = 1.0,\nplgx(3) = 2.0 ;\n", "PLGX  is not in NAMELIST plconn", " line  2:plgx(3) = 2.0 ;",
         " columns:????"},
        {"plgm(13) = 1.0 ;", "13 is outside the dimension limits of PLGM", " line  1:plgm(13) = 1.0 ;",
         " columns:     ??"},
        {"plname(1) = 3.0 ;", "3.0 is not a character constant", " line  1:plname(1) = 3.0 ;",
         " columns:            ???"},
        {"plgmass = 1.0 ;", "PLGMASS is an illegal name", " line  1:plgmass = 1.0 ;", " columns:???????"},
        {"ring = 6*1.0 ;", " Too much data for RING", " line  1:ring = 6*1.0 ;", " columns:         ???"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Read x = read_text(c.text);
        ASSERT_TRUE(x.fatal);
        EXPECT_EQ(x.message, c.message);
        std::vector<std::string> l = x.lines();
        // Without three lines the iterator end() - 3 below would lie before the beginning.
        ASSERT_GE(l.size(), 3u) << x.out;
        // The announcement and the echoed input come first and vary by case, so just the last
        // three lines are compared.
        l.erase(l.begin(), l.end() - 3);
        while (!l[1].empty() && l[1].back() == ' ') l[1].pop_back();
        EXPECT_EQ(l[0], c.message);
        EXPECT_EQ(l[1], c.line);
        EXPECT_EQ(l[2], c.columns);
        EXPECT_EQ(x.err, std::string(c.message) + "\n");  // ERROUT on the trace unit
    }
}

// ---------------------------------------------------------------------------
// Trace dump

TEST(ConstantsFileTrace, TheIterationTraceOfPlcnrdDumpsTheTablesFirst) {
    zelk::test_support::reset_records(zelk::test_support::kTrace);
    zelk::detail::TraceControl& c = zelk::detail::t_trace_control;
    c.first_call = false;
    // The name is blank-padded without a terminating null, so the field is blanked first and then
    // exactly six letters are copied in.
    std::memset(c.names, ' ', sizeof c.names);
    std::memcpy(c.names[0], "plcnrd", 6);
    c.nnames = 1;
    c.levels = 1;
    c.mode = 0;
    const Read x = read_text("plgm(3) = 1.0 ;");
    // Tracing is switched off before the first ASSERT, so a failure here cannot leave it on for
    // later tests.
    zelk::test_support::reset_records(zelk::test_support::kTrace);
    ASSERT_FALSE(x.fatal) << x.message;
    const std::vector<std::string> e = RunResult::split(x.err);
    // This guards e[0] and e[1] as well as asking for at least one line per entry beyond the two
    // headings.
    ASSERT_GT(e.size(), 2u + kEntries);
    EXPECT_EQ(e[0], " Trace subroutine plcnrd");
    EXPECT_EQ(e[1], " Primary Namelist Table");
    int entries = 0;
    bool none_unused = false;
    for (const std::string& s : e) {
        // rfind with position 0 matches at the start of the line alone; the comparison adds 0 or
        // 1.
        entries += s.rfind(" Entry number:", 0) == 0;
        none_unused = none_unused || s == "      0 Words not used.";
    }
    EXPECT_EQ(entries, kEntries);
    EXPECT_TRUE(none_unused);
    EXPECT_EQ(x.lines().front(), " RDNAM read of NAMELIST plconn");  // the reading follows on unit 6

    // The same text read with tracing reset writes nothing to standard error, so the dump above
    // came from the trace setting.
    const Read quiet = read_text("plgm(3) = 1.0 ;");
    EXPECT_EQ(quiet.err, "");
}

// ---------------------------------------------------------------------------
// PLCON, once per process: each case runs in a fresh copy of this program
// (death-test style "threadsafe" re-executes it) in a scratch working
// directory holding the given "j2000data".

namespace {

// In the child: makes a scratch directory holding FILE as "j2000data" (no
// file when null), enters it, runs BODY and exits with 0 when BODY returns
// true (a fatal error counts as false). The directory is removed first.
template <class Body>
[[noreturn]] void fresh_run(const char* file, Body body) {
    // The process number in the name keeps children that run at the same time out of each other's
    // directories.
    const auto dir = std::filesystem::temp_directory_path() / ("zelk-plcon-" + std::to_string(::getpid()));
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);
    if (file != nullptr) {
        std::FILE* f = std::fopen("j2000data", "w");
        std::fputs(file, f);
        std::fclose(f);
    }
    bool ok = false;
    try {
        ok = body();
    } catch (const zelk::Fatal& e) {
        std::fprintf(stderr, "unexpected fatal error: %s\n", e.what());
    }
    // The working directory is left before it is removed.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    // _Exit does not flush the C streams, so pending output is written out here. It also skips
    // static destructors and atexit handlers.
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}

// A failed check in the child: said on standard error, which the parent shows.
bool check(bool ok, const std::string& what) {
    if (!ok) std::fprintf(stderr, "check failed: %s\n", what.c_str());
    // The result is passed on so that callers can write ok &= check(...). Unlike &&, this runs the
    // later checks after a failure too, and one run reports them all.
    return ok;
}

double cons(const char* quantity, int sat, int planet) {
    // The odd starting value remains if PSCONS sets nothing, and no check expects it, so a query
    // without an answer fails.
    double v = -12345.0;
    zelk::PSCONS(v, quantity, sat, planet);
    return v;
}

class ConstantsFileLoad : public ::testing::Test {
protected:
    // A child that is merely forked would inherit tables already loaded by an earlier test, and
    // its own file would then not be read. The style is set per test because googletest restores
    // its flags after each one.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(ConstantsFileLoad, TheEarthsGmFromTheFileReachesEveryFirstUserAndNothingElseChanges) {
    EXPECT_EXIT(fresh_run("plgm(3) = 398600.4418 ;\n",
                          [] {
                              // Eight threads make the first queries at once.
                              testing::internal::CaptureStdout();
                              // The vector has its full size before the threads start and each
                              // thread writes its own element, so no lock is needed.
                              std::vector<double> gm(8, 0.0);
                              std::vector<std::thread> threads;
                              for (std::size_t i = 0; i < gm.size(); ++i)
                                  threads.emplace_back([&gm, i] { gm[i] = cons("gm", 0, 3); });
                              // The capture may end just after the last thread is done, or part of
                              // the console text could be missed.
                              for (auto& th : threads) th.join();
                              const std::string out = testing::internal::GetCapturedStdout();
                              // Comparing the whole output proves a single load: a second thread
                              // reading the file would repeat these lines.
                              bool ok = check(out == " RDNAM read of NAMELIST plconn\n plgm(3) = 398600.4418 ;\n",
                                              "console: " + out);
                              for (double g : gm) ok &= check(g == 398600.4418, "gm of a thread");
                              // The Earth can be asked for in two ways, as planet 3 or as
                              // satellite 3 of body 0, and both must give the file's value.
                              ok &= check(cons("gm", 3, 0) == 398600.4418, "gm as the Sun's satellite 3");
                              zelk::CPLANN(2451545.0, 3);
                              ok &= check(zelk::CENBOD.gm == 398600.4418, "central body gm");
                              // Everything else as built in (a few samples; the
                              // loader tests compare every element).
                              ok &= check(cons("gm", 0, 0) == 132712441933.00783, "Sun gm");
                              ok &= check(cons("gm", 1, 3) == 4902.792780910359, "Moon gm");
                              ok &= check(cons("radius", 0, 3) == 6378.14, "Earth radius");
                              ok &= check(cons("j2", 0, 3) == 0.00108263, "Earth j2");
                              ok &= check(zelk::constants_file_applied(), "applied");
                              const BodyTables& t = zelk::body_tables();
                              ok &= check(differences(builtin_body_tables(), t) == std::vector<std::string>{"PLGM(3)"},
                                          "only plgm(3) differs");
                              return ok;
                          }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(ConstantsFileLoad, J2OffMakesEveryPlanetsJ2Zero) {
    EXPECT_EXIT(fresh_run("$ no J2 for this run\n j2off = .true. ;\n",
                          [] {
                              testing::internal::CaptureStdout();
                              // The first query is the one that loads the file and echoes it, so
                              // it alone is captured.
                              bool ok = check(cons("j2", 0, 3) == 0.0, "Earth j2");
                              testing::internal::GetCapturedStdout();
                              for (int p = 1; p <= 9; ++p)
                                  ok &= check(cons("j2", 0, p) == 0.0, "j2 of planet " + std::to_string(p));
                              ok &= check(zelk::j2_switched_off(), "switch");
                              ok &= check(cons("radius", 0, 3) == 6378.14, "Earth radius");
                              return ok;
                          }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(ConstantsFileLoad, AFaultyFileEndsTheFirstQueryAndLeavesTheBuiltInValues) {
    EXPECT_EXIT(fresh_run("plgm(3) = 1.0,\nplgx(3) = 2.0 ;\n",
                          [] {
                              testing::internal::CaptureStdout();
                              testing::internal::CaptureStderr();
                              std::string message = "(no error)";
                              try {
                                  // The error is caught here because fresh_run counts one that
                                  // gets out of the body as a failure.
                                  cons("gm", 0, 3);
                              } catch (const zelk::Fatal& e) {
                                  message = e.what();
                              }
                              // Both captures end before the first check, since check reports on
                              // standard error and its text would be swallowed.
                              const std::string out = testing::internal::GetCapturedStdout();
                              testing::internal::GetCapturedStderr();
                              bool ok = check(message == "PLGX  is not in NAMELIST plconn", "message: " + message);
                              ok &= check(out.find(" line  2:plgx(3) = 2.0 ;") != std::string::npos, out);
                              // Loaded once: no second attempt, and the first
                              // line's value was not applied.
                              ok &= check(cons("gm", 0, 3) == 398600.48504295887, "Earth gm");
                              // The flag is true after a failed load as well, so it tells that the
                              // load has been attempted, not that values from the file are in
                              // force.
                              ok &= check(zelk::constants_file_applied(), "applied");
                              return ok;
                          }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(ConstantsFileLoad, NoFileNoOutputAndTheBuiltInValues) {
    EXPECT_EXIT(fresh_run(nullptr,
                          [] {
                              testing::internal::CaptureStdout();
                              testing::internal::CaptureStderr();
                              // This first query looks for the file and finds none, so the
                              // captures around it show that a missing file passes in silence.
                              const double gm = cons("gm", 0, 3);
                              const std::string out = testing::internal::GetCapturedStdout();
                              const std::string err = testing::internal::GetCapturedStderr();
                              bool ok = check(gm == 398600.48504295887, "Earth gm");
                              ok &= check(out.empty() && err.empty(), "output: " + out + err);
                              return ok;
                          }),
                ::testing::ExitedWithCode(0), "");
}
