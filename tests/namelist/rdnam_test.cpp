// Assignments, value types, options, status codes, input errors and the
// error listing of RDNAM.
#include <cfloat>
#include <cmath>
#include <limits>

#include "namelist/fixture.hpp"

namespace zelk::test {
namespace {

using Rdnam = NamelistTest;

// The options number is read digit by digit. Ones 1 echoes the input lines; tens 1 lists errors;
// hundreds 0 goes on after an error, 1 skips to the semicolon and returns, 2 stops with a fatal
// error; thousands 1 or 2 prints an announcement. So 1211 announces, lists, stops and echoes. The
// status is a sum: 1 for an error, 2 for input that ended before a semicolon.
constexpr int kQuiet = 0;      // no echo, no listing, go on after errors
constexpr int kListGoOn = 10;  // list errors, go on with the next assignment

TEST_F(Rdnam, SubscriptedAssignmentChangesOneElement) {
    const auto r = read("plgm(3) = 398600.4415 ;\n", kQuiet);
    EXPECT_EQ(r.status, 0);
    for (int p = 0; p <= 12; ++p) EXPECT_EQ(plgm.v[p], p == 3 ? 398600.4415 : -1.0) << p;
    // The set mark is kept per variable, so an assignment to one element marks the whole of plgm
    // and leaves ring unmarked.
    EXPECT_TRUE(RDTST(table_, NLFIND(table_, "plgm")));
    EXPECT_FALSE(RDTST(table_, NLFIND(table_, "ring")));
}

TEST_F(Rdnam, RepeatCountFillsTheArray) {
    // The count equals the size of ring (1:5), so this is the largest repeat that fits from the
    // lower bound.
    const auto r = read("ring = 5*1.0 ;", kQuiet);
    EXPECT_EQ(r.status, 0);
    for (double x : ring.v) EXPECT_EQ(x, 1.0);
}

TEST_F(Rdnam, ValuesWithoutSubscriptStartAtTheLowerBound) {
    // plgm is (0:12): the list fills plgm(0) and plgm(1).
    const auto r = read("plgm = 1.0, 2.0 ;", kQuiet);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(plgm.v[0], 1.0);
    EXPECT_EQ(plgm.v[1], 2.0);
    EXPECT_EQ(plgm.v[2], -1.0);
}

TEST_F(Rdnam, TwoSubscriptsFirstFastest) {
    // aa(k, j) sits at (k-1) + 12 (j-1).
    const auto r = read("aa(2,1) = 7, aa(1,2) = 8, 9 ;", kQuiet);
    EXPECT_EQ(r.status, 0);
    // Worked offsets: aa(2,1) is 1 + 0 = 1 and aa(1,2) is 0 + 12 = 12. The 9 has no subscript of
    // its own and goes to the next cell in storage, 13, which is aa(2,2).
    EXPECT_EQ(aa.v[1], 7.0);
    EXPECT_EQ(aa.v[12], 8.0);
    EXPECT_EQ(aa.v[13], 9.0);
    EXPECT_EQ(aa.v[0], -1.0);
    EXPECT_EQ(aa.v[2], -1.0);
}

TEST_F(Rdnam, NullValuesLeaveElementsUnchanged) {
    // A comma with no value before it passes over one element: the leading comma skips ring(1) and
    // the doubled comma skips ring(3). The -1.0 from SetUp shows which cells were left alone.
    const auto r = read("ring = , 2.0, , 4.0 ; ", kQuiet);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ring.v[0], -1.0);
    EXPECT_EQ(ring.v[1], 2.0);
    EXPECT_EQ(ring.v[2], -1.0);
    EXPECT_EQ(ring.v[3], 4.0);
    EXPECT_EQ(ring.v[4], -1.0);

    // "n*" with no value skips n elements.
    const auto s = read("nsat = 2*, 5, 3*7, 2* ; ", kQuiet);
    EXPECT_EQ(s.status, 0);
    // Trace: 2* skips cells 0 and 1, 5 goes to cell 2, 3*7 fills cells 3 to 5, and the last 2*
    // passes over cells 6 and 7. Cell 8 is not reached.
    const std::int32_t want[] = {-1, -1, 5, 7, 7, 7, -1, -1, -1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(nsat.v[i], want[i]) << i;
}

TEST_F(Rdnam, SeveralAssignmentsLinesAndComments) {
    // Blanks, commas and line ends all separate values, so ring(2) takes 1 2 3 across a line
    // break. The comma after ipmax = 9 is followed by a new name and does not count as a second
    // value for the scalar, which would be an error.
    const auto r = read(
        "$ a comment line\n"
        "  j2off = T ipmax = 9,   @ the rest is ignored: x = 1\n"
        "ring(2) = 1 2\n"
        "   3, plname(3) = 'Earth' , title='it''s' flags = .true. .F. 1\n"
        "; ipmax = 10\n",
        kQuiet);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(j2off.v[0], 1);
    EXPECT_EQ(ipmax.v[0], 9);  // the reading stopped at ";"
    EXPECT_EQ(ring.v[0], -1.0);
    EXPECT_EQ(ring.v[1], 1.0);
    EXPECT_EQ(ring.v[2], 2.0);
    EXPECT_EQ(ring.v[3], 3.0);
    // Character values are padded with blanks to the declared length, 12 for plname and 20 for
    // title. The neighbour plname(2) must keep its dashes.
    EXPECT_EQ(name_at(3), "Earth       ");
    EXPECT_EQ(name_at(2), std::string(12, '-'));
    EXPECT_EQ(std::string(title.v, 20), "it's                ");
    EXPECT_EQ(flags.v[0], 1);
    EXPECT_EQ(flags.v[1], 0);
    EXPECT_EQ(flags.v[2], 1);
}

TEST_F(Rdnam, EndOfInputWithoutSemicolon) {
    const auto r = read("ipmax = 4", kQuiet);
    // The value is stored although the semicolon is missing; the status alone tells the caller
    // that the input ran out. Empty input gives the same 2, while a lone semicolon is a complete,
    // empty reading.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ipmax.v[0], 4);
    EXPECT_EQ(read("", kQuiet).status, 2);
    EXPECT_EQ(read(";", kQuiet).status, 0);
}

TEST_F(Rdnam, RealValuesDoubleAndSingle) {
    const auto r = read("ring = 1, -2.5, 1.5e3, 2.5D-2, .125 ; ", kQuiet);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ring.v[0], 1.0);
    EXPECT_EQ(ring.v[1], -2.5);
    EXPECT_EQ(ring.v[2], 1500.0);
    // The exponent may be written with D as well as E. The comparison is exact, so the conversion
    // has to give the same double as the C++ literal.
    EXPECT_EQ(ring.v[3], 0.025);
    EXPECT_EQ(ring.v[4], 0.125);

    // Single precision: the double rounded to float. 3.4028235e38 (FLT_MAX
    // as printed) still rounds to FLT_MAX.
    const auto s = read("sgl = 0.1, 16777217, 3.4028235e38 ;", kQuiet);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(sgl.v[0], 0.1f);
    EXPECT_EQ(sgl.v[1], 16777216.0f);  // 2**24 + 1 is not a float: ties to even
    EXPECT_EQ(sgl.v[2], FLT_MAX);
}

TEST_F(Rdnam, IntegerValuesTruncateTowardZero) {
    // The range check applies after truncation: 2147483647.9 is beyond the largest 32-bit integer
    // but becomes 2147483647 and is accepted. Rounding would give 3 for 2.7 and would push that
    // value out of range.
    const auto r = read("nsat = 2.7, -2.7, 1e3, 7, -0.5, 2147483647.9, -2147483648 ;", kQuiet);
    EXPECT_EQ(r.status, 0);
    const std::int32_t want[] = {2, -2, 1000, 7, 0, 2147483647, std::numeric_limits<std::int32_t>::min()};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(nsat.v[i], want[i]) << i;
}

TEST_F(Rdnam, LogicalConstants) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Words are accepted by their first letter in either case, which is why Fred reads as false
    // and tango as true. Between dots, both the full word and the single letter are covered.
    const Case cases[] = {{"T", 1}, {"F", 0}, {".TRUE.", 1}, {".false.", 0}, {".t.", 1},
                          {"1", 1}, {"0", 0}, {"true", 1},   {"Fred", 0},    {"tango", 1}};
    for (const Case& c : cases) {
        // SetUp runs once for the whole loop, so the cell is reset here; otherwise a case that
        // stored nothing could pass on the value of the case before it.
        j2off.v[0] = -1;
        const auto r = read(std::string("j2off = ") + c.text + " ;", kQuiet);
        EXPECT_EQ(r.status, 0) << c.text;
        EXPECT_EQ(j2off.v[0], c.value) << c.text;
    }
}

TEST_F(Rdnam, OptionsEchoAndAnnouncement) {
    const auto r = read("ipmax = 3   \n\n  ring(1) = 2 ;\n", 1001);
    EXPECT_EQ(r.status, 0);
    // An echoed line gets one blank in front and loses its trailing blanks. Leading blanks stay,
    // so two become three, and an empty line comes out as a single blank.
    const std::vector<std::string> want = {" RDNAM read of NAMELIST test", " ipmax = 3", " ", "   ring(1) = 2 ;"};
    EXPECT_EQ(r.lines(), want);

    // A thousands digit of 2 puts a 1 instead of a blank in the first column of the announcement.
    // The ones digit is 0 here, so no echo follows.
    const auto s = read("ipmax = 3 ;", 2000);
    EXPECT_EQ(s.lines(), std::vector<std::string>{"1RDNAM read of NAMELIST test"});

    const auto q = read("ipmax = 3 ;", 0);
    EXPECT_EQ(q.out, "");
}

TEST_F(Rdnam, StatusAddsOneForAnError) {
    EXPECT_EQ(read("nosuch = 1 ;", kQuiet).status, 1);
    // Both conditions hold here, an unknown name and no semicolon: 1 + 2 = 3.
    EXPECT_EQ(read("nosuch = 1", kQuiet).status, 3);
    EXPECT_EQ(read("ipmax = 1 ;", kQuiet).status, 0);
}

TEST_F(Rdnam, HundredsZeroGoesOnWithTheNextAssignment) {
    const auto r = read("nosuch = 1, 2, ring = 2*3.0, ipmax = 'x', j2off = T ;", kQuiet);
    // Two assignments fail, yet the status is 1: it records that an error happened, not how many.
    // The values after nosuch are skipped up to the next name, so ring and j2off are still
    // assigned.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");  // nothing listed without the tens digit
    EXPECT_EQ(ring.v[0], 3.0);
    EXPECT_EQ(ring.v[1], 3.0);
    EXPECT_EQ(ring.v[2], -1.0);
    EXPECT_EQ(ipmax.v[0], -1);
    EXPECT_EQ(j2off.v[0], 1);

    // Listing on: one listing per faulty assignment.
    const auto s = read("nosuch = 1, ipmax = 'x', j2off = T ;", kListGoOn);
    const auto l = s.lines();
    // A listing takes three lines (message, input line, column marks), so two faults give six
    // lines and the second message is at index 3.
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[0], "NOSUCH  is not in NAMELIST test");
    EXPECT_EQ(l[3], "IPMAX is not a character variable");
}

TEST_F(Rdnam, Options1111ListsSkipsToSemicolonAndReturns) {
    const auto r = read("nosuch = 1, ring = 2*3.0 ;\nipmax = 4 ;\n", 1111);
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ring.v[0], -1.0);
    const auto l = r.lines();
    // One announcement, one echoed line and the three lines of the listing. The echo stands before
    // the listing because the line is echoed when it is read, before its tokens are examined.
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0], " RDNAM read of NAMELIST test");
    EXPECT_EQ(l[1], " nosuch = 1, ring = 2*3.0 ;");
    EXPECT_EQ(l[2], "NOSUCH  is not in NAMELIST test");
    EXPECT_EQ(l[3], " line  1:" + fmt::pad("nosuch = 1, ring = 2*3.0 ;", 80));
    EXPECT_EQ(l[4], " columns:??????");

    // The next reading goes on from the next line of the same input.
    std::int32_t status = -1;
    // RDNAM is called directly because read() resets the records, which would lose the place in
    // the open input.
    RDNAM(-1, table_, 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ipmax.v[0], 4);
}

TEST_F(Rdnam, Options1201StopsWithoutListing) {
    const auto r = read("ipmax = 4, nosuch = 1 ;\n", 1201);
    ASSERT_TRUE(r.fatal);
    EXPECT_EQ(r.fatal_message, "NOSUCH  is not in NAMELIST test");
    // With the tens digit 0 the message is absent from unit 6, but the echo is still there. It
    // reaches the user through unit 0 and the exception text.
    EXPECT_EQ(r.lines(), (std::vector<std::string>{" RDNAM read of NAMELIST test", " ipmax = 4, nosuch = 1 ;"}));
    EXPECT_EQ(r.err, "NOSUCH  is not in NAMELIST test\n");  // ERROUT's record on unit 0
    // Assignments completed before the fatal error are kept; nothing is rolled back.
    EXPECT_EQ(ipmax.v[0], 4);
}

TEST_F(Rdnam, Options1211ListsThenStops) {
    const auto r = read("ipmax = 4, nosuch = 1 ;\n", 1211);
    ASSERT_TRUE(r.fatal);
    EXPECT_EQ(r.fatal_message, "NOSUCH  is not in NAMELIST test");
    const auto l = r.lines();
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[2], "NOSUCH  is not in NAMELIST test");
    EXPECT_EQ(l[3], " line  1:" + fmt::pad("ipmax = 4, nosuch = 1 ;", 80));
    // The name nosuch begins in column 12 of the input, hence 11 blanks and then one mark for each
    // of its six characters.
    EXPECT_EQ(l[4], " columns:" + std::string(11, ' ') + "??????");
    EXPECT_EQ(r.err, "NOSUCH  is not in NAMELIST test\n");
}

TEST_F(Rdnam, ErrorListingMarksTheTokenColumns) {
    // "13" is in columns 8-9 of line 2.
    const auto r = read("ipmax = 1,\n  plgm(13) = 1;\n", kListGoOn);
    const auto l = r.lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "13 is outside the dimension limits of PLGM");
    EXPECT_EQ(l[1], " line  2:" + fmt::pad("  plgm(13) = 1;", 80));
    // The prefixes " line  2:" and " columns:" are both nine characters long, so a mark stands
    // right under its input column. Seven blanks put the marks under columns 8 and 9.
    EXPECT_EQ(l[2], " columns:       ??");
}

TEST_F(Rdnam, ErrorListingAfterLine99KeepsColumnsAligned) {
    std::string text;
    for (int i = 0; i < 122; ++i) text += "\n";
    text += "x = 1 ;\n";
    const auto r = read(text, kListGoOn);
    const auto l = r.lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1], " line 123:" + fmt::pad("x = 1 ;", 80));
    // A three-digit line number makes the prefix ten characters long instead of nine, so the marks
    // line gets one more blank to stay under the x in column 1.
    EXPECT_EQ(l[2], " columns: ?");
}

// Each input error and its message (listing on, going on after errors).
TEST_F(Rdnam, InputErrorMessages) {
    struct Case {
        const char* input;
        const char* message;
    };
    // Tokens are quoted as the reader holds them: letters in upper case and an exponent E turned
    // into D, so 1e300 is reported as 1D300. The repeat counts probe both sides of the 32-bit
    // limit: 99999999999 is refused as a count, while 2147483647 is a valid count that must then
    // fail as too much data without overflowing the position.
    const Case cases[] = {
        {"abcdefg = 1 ;", "ABCDEFG is an illegal name"},
        {"plgm7ab = 1 ;", "PLGM7AB is an illegal name"},
        {"nosuch = 1 ;", "NOSUCH  is not in NAMELIST test"},
        {"# = 1 ;", " Illegal character"},
        {", plgm = 1 ;", ", is misplaced or illegal"},
        {"5 = 1 ;", "5 is misplaced or illegal"},
        {"ipmax(1) = 1 ;", "( is not dimensioned"},
        {"plgm(13) = 1 ;", "13 is outside the dimension limits of PLGM"},
        {"plgm(-1) = 1 ;", "-1 is outside the dimension limits of PLGM"},
        {"plgm(99999999999) = 1 ;", "99999999999 is outside the dimension limits of PLGM"},
        {"aa(1,2,3) = 1 ;", "Too name subscripts for AA"},
        {"aa(1) = 1 ;", "Missing subscripts for AA"},
        {"aa() = 1 ;", "Missing subscripts for AA"},
        {"plgm(1.5) = 1 ;", " bad subscript value"},
        {"plgm(x) = 1 ;", " bad subscript value"},
        {"plgm(3 = 1 ;", "= is misplaced or illegal"},
        {"plgm(3", " Premature end"},
        {"plgm 1 ;", "= is misplaced or illegal"},
        {"plgm ;", " Premature end"},
        {"plgm", " Premature end"},
        {"plgm = 1 ) ;", ") is misplaced or illegal"},
        {"plgm = / ;", "/ is misplaced or illegal"},
        {"plgm = = ;", "= is misplaced or illegal"},
        {"plgm = + ;", " Misplaced character"},
        {"plgm = 1.2.3 ;", " Misplaced character"},
        {"plgm = 1.0E+ ;", " Misplaced character"},
        {"plgm = 12abc ;", " Misplaced character"},
        {"ring = 1.5*2 ;", "1.5 is a bad repeat count"},
        {"ring = +2*2 ;", "+2 is a bad repeat count"},
        {"ring = 0*2 ;", "0 is a bad repeat count"},
        {"ring = 99999999999*2 ;", "99999999999 is a bad repeat count"},
        {"ring = 6*1.0 ;", " Too much data for RING"},
        {"ring(5) = 2*1.0 ;", " Too much data for RING"},
        {"ipmax = 1, 2 ;", " Too much data for IPMAX"},
        {"ring = 2147483647*1.0 ;", " Too much data for RING"},
        {"plname(1) = 'Thirteen char' ;", "Input string too long for PLNAME"},
        {"plname(1) = 5 ;", "5 is not a character constant"},
        {"plname(1) = Earth ;", "EARTH is not a character constant"},
        {"plgm = 'x' ;", "PLGM is not a character variable"},
        {"j2off = 'T' ;", "J2OFF is not a character variable"},
        {"plgm = .true. ;", "PLGM is not a logical variable"},
        {"j2off = 2 ;", "2 is not a logical constant"},
        {"j2off = 1.0 ;", "1.0 is not a logical constant"},
        {"j2off = .yes. ;", ".YES. is not a logical constant"},
        {"plgm = abc ;", "ABC is not valid data input"},
        {"ring = 2*3*1.0 ;", "3 is not valid data input"},
        {"odd = 1 ;", "ODD is not a numeric variable"},
        {"odd = 'x' ;", "ODD has illegal data type"},
        {"ipmax = 3000000000 ;", "3000000000 is out of range for IPMAX"},
        {"ipmax = -2147483649 ;", "-2147483649 is out of range for IPMAX"},
        {"ipmax = 1e300 ;", "1D300 is out of range for IPMAX"},
        {"plgm = 1d999 ;", "1D999 is out of range for PLGM"},
        {"sgl = 1e39 ;", "1D39 is out of range for SGL"},
        {"sgl = -3.5e38 ;", "-3.5D38 is out of range for SGL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto r = read(c.input, kListGoOn);
        EXPECT_FALSE(r.fatal);
        // The error bit is tested alone because inputs without a semicolon, such as "plgm(3", also
        // carry the 2 for end of input.
        EXPECT_EQ(r.status & 1, 1);
        // Reading goes on after an error and may list more, so the comparison is with the first
        // message.
        EXPECT_EQ(first_line(r), c.message);
        EXPECT_TRUE(all_guards_intact());
    }
}

TEST_F(Rdnam, FaultyValuesStoreNothingOfThatValue) {
    // ring has five elements, so from ring(4) the values 1 and 2 fit and 3 does not. Values stored
    // before the fault stay.
    const auto r = read("ring(4) = 1, 2, 3 ; ", kQuiet);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ring.v[3], 1.0);
    EXPECT_EQ(ring.v[4], 2.0);
    // Only three places are left from ring(3) for four copies. The count is checked against the
    // room as a whole before a copy is stored.
    const auto s = read("ring(3) = 4*9.0 ;", kQuiet);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(ring.v[2], -1.0);  // the repeated value ran past the end: none stored
    // The string has 13 characters for a length of 12 and is refused whole, not cut. plname(12) is
    // the last element, so an overrun would also reach the guard cells.
    const auto t = read("plname(12) = 'Thirteen char' ;", kQuiet);
    EXPECT_EQ(name_at(12), std::string(12, '-'));
    const auto u = read("plname(12) = 'Twelve chars' ;", kQuiet);
    EXPECT_EQ(u.status, 0);
    EXPECT_EQ(name_at(12), "Twelve chars");
}

TEST_F(Rdnam, SetMarksAreClearedAtEachReading) {
    read("ipmax = 1, ring = 2 ;", kQuiet);
    EXPECT_TRUE(RDTST(table_, NLFIND(table_, "IPMAX")));
    EXPECT_TRUE(RDTST(table_, NLFIND(table_, "ring")));
    read("ring = , ;", kQuiet);  // null values assign nothing
    // ipmax is not named in the second reading, so its mark can be false only if RDNAM cleared it
    // at the start. The lookups also show that NLFIND ignores case.
    EXPECT_FALSE(RDTST(table_, NLFIND(table_, "ipmax")));
    EXPECT_FALSE(RDTST(table_, NLFIND(table_, "ring")));
}

TEST_F(Rdnam, BadTableAndUnit) {
    std::int32_t copy[kNa];
    std::memcpy(copy, table_, sizeof copy);  // a copy is not a registered table
    std::int32_t status = -1;
    ::testing::internal::CaptureStderr();
    // The copy has the same contents as the real table, so a check of the contents alone would
    // accept it. Reaching ADD_FAILURE means that RDNAM returned instead of throwing.
    try {
        RDNAM(-1, copy, 0, status);
        ADD_FAILURE() << "no fatal error";
    } catch (const Fatal& e) {
        EXPECT_STREQ(e.what(), " RDNAM: bad NAMELIST table");
    }
    try {
        RDNAM(7, table_, 0, status);
        ADD_FAILURE() << "no fatal error";
    } catch (const Fatal& e) {
        EXPECT_STREQ(e.what(), " Rdnam: input unit not supported");
    }
    ::testing::internal::GetCapturedStderr();
    // Both errors are raised before the status is written, so the caller's value is unchanged.
    EXPECT_EQ(status, -1);
}

TEST_F(Rdnam, NoMainInputAndNoAlternateFile) {
    std::int32_t status = -1;
    // No RDOPEN came before this call. Unit -1 without an open file acts as input that has already
    // ended, not as a fatal error.
    RDNAM(-1, table_, 0, status);
    EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace zelk::test
