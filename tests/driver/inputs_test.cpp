// The INPUTS group reader: the conventional namelist forms users write, and
// a clear message with the file and line for everything else.
#include <gtest/gtest.h>

#include "diag/errout.hpp"
#include "report/inputs.hpp"
#include "support/run.hpp"

using zelk::Inputs;
using zelk::parse_inputs;

namespace {

// Two spellings of the same group must both end in these values. NREV and IOPT are left to the
// callers, because IOPT differs between them (3 and 2).
void expect_dates(const Inputs& in) {
    EXPECT_EQ(in.IP[0], 3);
    EXPECT_EQ(in.IP[1], 4);
    const int l[6] = {11, 6, 1996, 0, 0, 0};
    const int a[6] = {9, 12, 1997, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(in.LDATE[i], l[i]);
        EXPECT_EQ(in.ADATE[i], a[i]);
    }
}

// Gives the text of the InputError, or an empty string when the text is accepted, so a case that
// wrongly parses fails against its non-empty expected message. Another exception type is not
// caught here and fails the calling test.
std::string error_of(const std::string& text) {
    try {
        parse_inputs(text, "case.dat");
    } catch (const zelk::InputError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(InputsGroup, OneLineExampleWithLeadingLines) {
    const Inputs in = parse_inputs(
        "a title line\n&INPUTS IP=3,4, LDATE=11,6,1996,0,0,0, ADATE=9,12,1997,0,0,0, NREV=0, IOPT=3 &END\n", "x");
    expect_dates(in);
    EXPECT_EQ(in.NREV, 0);
    EXPECT_EQ(in.IOPT, 3);
}

TEST(InputsGroup, CaseTabsSlashEndSubscriptsAndRepeats) {
    // The repeat 3*0 fills LDATE(4) to LDATE(6). ADATE is set out of order: element 3 first, then
    // 9 and 12 from element 1 onwards, which must not disturb the 1997 already stored; elements 4
    // to 6 are never named and stay zero.
    const Inputs in = parse_inputs(
        "&inputs\n\tip = 3\t4\n ldate=11 6 1996 3*0 ! comment\n Adate(3)=1997, adate(1)=9,12\n"
        " iopt=2 /\n",
        "x");
    expect_dates(in);
    EXPECT_EQ(in.NREV, 0);  // omitted: zero
    EXPECT_EQ(in.IOPT, 2);
}

TEST(InputsGroup, NullValuesLeaveElementsAlone) {
    // An empty place between commas still uses up an element: 1996 lands in LDATE(3), not
    // LDATE(2), and the leading comma moves 4 to IP(2).
    const Inputs in = parse_inputs("&INPUTS LDATE=11,,1996 IP=,4 &end", "x");
    EXPECT_EQ(in.LDATE[0], 11);
    EXPECT_EQ(in.LDATE[1], 0);
    EXPECT_EQ(in.LDATE[2], 1996);
    EXPECT_EQ(in.IP[0], 0);
    EXPECT_EQ(in.IP[1], 4);
}

TEST(InputsGroup, OtherGroupsAndLookalikeNamesAreSkipped) {
    // Matching only the start of the group name would take INPUTSX and leave 9 in IP(1).
    const Inputs in = parse_inputs("&INPUTSX IP=9 &END\n&OTHER A=1 /\n&INPUTS IP=3,4 IOPT=4 /\n", "x");
    EXPECT_EQ(in.IP[0], 3);
    EXPECT_EQ(in.IOPT, 4);
}

TEST(InputsGroup, BadInputNamesFileLineAndCause) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"no group here\n", "case.dat: no &INPUTS group in the file"},
        {"&INPUTS IP=3,4\n NREV=0\n", "case.dat:3: end of file before the end of group INPUTS (&END or /)"},
        {"&INPUTS\n IP=3,4\n FOO=1 &END",
         "case.dat:3: 'FOO' is not a variable of group INPUTS (IP, LDATE, ADATE, NREV, IOPT)"},
        {"&INPUTS\n IOPT=1.5 &END", "case.dat:2: value '1.5' for IOPT is not an integer"},
        {"&INPUTS\n\n IP=3,4,5 &END", "case.dat:3: too many values for IP (it has 2 elements)"},
        {"&INPUTS NREV=1,2 &END", "case.dat:1: too many values for NREV (it has 1 element)"},
        {"&INPUTS LDATE(7)=1 &END", "case.dat:1: subscript 7 is outside LDATE(1:6)"},
        {"&INPUTS IP 3 &END", "case.dat:1: '=' expected after IP"},
        {"&INPUTS IOPT=99999999999 &END", "case.dat:1: value '99999999999' for IOPT is too large for a 32-bit integer"},
        {"&INPUTS IP=7*1 &END", "case.dat:1: too many values for IP (it has 2 elements)"},
        {"&INPUTS IP=3,4 &FOO", "case.dat:1: '&FOO' inside group INPUTS (expected &END)"},
        // A NUL or a byte that is no UTF-8 in a value is shown, not cut at.
        {std::string("&INPUTS IOPT=3\0x2 &END", 22), "case.dat:1: value '3\\x00x2' for IOPT is not an integer"},
        {"&INPUTS IOPT=3\xe9\x1b[2J &END", "case.dat:1: value '3\\xe9\\x1b[2J' for IOPT is not an integer"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// Found in fuzzing: the blanks around a subscript were removed one at a time
// from the front, so a long run of them took quadratic time (two million
// blanks ran for minutes). The reading is now linear in the file's length.
TEST(InputsGroup, LongRunsOfBlanksReadInLinearTime) {
    // The longest lines a file may have, filling most of the largest file.
    const std::string blanks(zelk::kMaxDataFileLine / 2 - 16, ' ');
    // With the limits of 4096 characters a line and 4194304 bytes a file, each run is 2032 blanks
    // and each line here 4065 bytes. The loop stops after 1030 lines, 4186950 bytes, which leaves
    // room for the group's first and last lines.
    std::string lines;
    while (lines.size() + 4 * blanks.size() < zelk::kMaxDataFileBytes) lines += blanks + blanks + "\n";
    // The first line holds 4078 characters, just within the limit. The value comes only after all
    // the blank lines, so the reader must cross them with the assignment still open.
    const Inputs in = parse_inputs("&INPUTS IP(" + blanks + "2" + blanks + ")=\n" + lines + "4 &END\n", "x");
    EXPECT_EQ(in.IP[0], 0);
    EXPECT_EQ(in.IP[1], 4);
    // The subscript is quoted without its blanks, so the message stays short.
    EXPECT_EQ(error_of("&INPUTS IP(" + blanks + "3" + blanks + ")=4 &END"),
              "case.dat:1: subscript 3 is outside IP(1:2)");
}

TEST(InputsFile, MissingFileAndDirectoryAreNamedAsSuch) {
    zelk::test::ScratchDir dir;
    const std::string d = dir.path().string();
    // The word returned on success matches no expected message, so a path that is read by mistake
    // fails the comparison.
    const auto message = [](const std::string& path) {
        try {
            zelk::read_inputs_file(path);
        } catch (const zelk::InputError& e) {
            return std::string(e.what());
        }
        return std::string("read");
    };
    EXPECT_EQ(message(d + "/none.dat"), "cannot open data file '" + d + "/none.dat': No such file or directory");
    EXPECT_EQ(message(d), "cannot read data file '" + d + "': Is a directory");
    const auto file = dir.write("case.dat", "&INPUTS IP=3,4 IOPT=4 &END\n");
    EXPECT_EQ(zelk::read_inputs_file(file.string()).IP[1], 4);
}

TEST(DataFileName, WholeLineTrimmedAndUnquoted) {
    // Blanks inside the name stay; the carriage return of a CRLF line goes with the trailing
    // blanks.
    EXPECT_EQ(zelk::clean_file_name("  my data file.dat  \r"), "my data file.dat");
    EXPECT_EQ(zelk::clean_file_name("\"/tmp/with space/a.dat\""), "/tmp/with space/a.dat");
    EXPECT_EQ(zelk::clean_file_name("'a.dat'"), "a.dat");
    const std::string longname(300, 'x');
    EXPECT_EQ(zelk::clean_file_name(longname), longname);
}

TEST(InputsGroup, ByteOrderMarkIsSkippedAndLimitsAreNamed) {
    const std::string group = "&INPUTS IP=3,4 IOPT=4 &END\n";
    EXPECT_EQ(parse_inputs("\xEF\xBB\xBF" + group, "x").IP[1], 4);
    EXPECT_EQ(parse_inputs("\xEF\xBB\xBF title\n" + group, "x").IP[1], 4);

    std::string lines_before;
    for (int k = 1; k < zelk::kMaxLinesBeforeGroup; ++k) lines_before += "line\n";
    EXPECT_EQ(parse_inputs(lines_before + group, "x").IP[1], 4);  // the last line the group may start on
    const std::string longest(zelk::kMaxDataFileLine, ' ');
    // A line of exactly 4096 characters passes both before the group and after it, there without a
    // final newline; the second case below has one character more.
    EXPECT_EQ(parse_inputs(longest + "\n" + group + longest, "x").IP[1], 4);

    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"line\n" + lines_before + group,
         "case.dat: no &INPUTS group in the first 1000 lines (the limit of lines before the group)"},
        {"title\n" + longest + "x\n" + group, "case.dat:2: the line is longer than the limit of 4096 characters"},
        {group + std::string(zelk::kMaxDataFileBytes, '\n'),
         "case.dat: the file is larger than the limit of 4194304 bytes"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message);
}
