// The trace set-up dialogue and its console helpers, fed through standard
// input: what each prompt reads, the fallbacks for unreadable or missing
// replies, where the trace goes and the header written there.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "console_capture.hpp"
#include "diag/dialogue.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/state.hpp"

using zelk::test::InScratchDir;
using zelk::test::with_console;
using Lines = std::vector<std::string>;

namespace {

// ZELK_VERSION has to be a string literal, as it is joined to the text at compile time; the
// expected line then follows the version of the build.
const std::string kId = "ZELK routine library, version " ZELK_VERSION;

// Trace state and command line outlive a single test, so both ends of each test reset the trace,
// and the end also empties the command line. Without this the results would depend on the order in
// which tests run.
class Dialogue : public ::testing::Test {
protected:
    void SetUp() override { zelk::test_support::reset_records(zelk::test_support::kTrace); }
    void TearDown() override {
        zelk::test_support::reset_records(zelk::test_support::kTrace);
        zelk::platform::set_command_line(std::vector<std::string>{});
    }
};

}  // namespace

TEST_F(Dialogue, IntegerReplies) {
    struct Case {
        const char* text;
        int n;
        int status;
        std::vector<std::int32_t> values;  // from 7, 7, 7
    };
    // Every case starts from 7, 7, 7, so a 7 in the result marks a slot that was not written.
    // Reading stops at N fields or at the first bad one: "1,2,x" succeeds for N = 2, but "1,x,3"
    // fails for N = 3 with only the 1 stored. The smallest integer is written as -2147483647 - 1
    // because 2147483648 alone does not fit an int.
    const Case cases[] = {
        {"1,2,3", 3, 0, {1, 2, 3}},
        {"1,,3", 3, 0, {1, 7, 3}},   // empty field: unchanged
        {"1, ,3", 3, 0, {1, 0, 3}},  // blank field: zero
        {",5", 3, 0, {7, 5, 7}},
        {"1,", 3, 0, {1, 7, 7}},
        {" 1 2 , -3   ", 3, 0, {12, -3, 7}},  // blanks ignored, trailing ones end the text
        {"", 3, 0, {7, 7, 7}},
        {"1,2,3,4", 2, 0, {1, 2, 7}},  // fields past N are not read
        {"1,2,x", 2, 0, {1, 2, 7}},
        {"1,x,3", 3, -1, {1, 7, 7}},  // values before the bad field are kept
        {"1.5", 3, -1, {7, 7, 7}},
        {"2147483648", 1, -1, {7, 7, 7}},
        {"-2147483648,2147483647", 3, 0, {-2147483647 - 1, 2147483647, 7}},
        {"9", 0, 0, {7, 7, 7}},
    };
    for (const Case& c : cases) {
        std::int32_t v[3] = {7, 7, 7};
        // Status 99 is no result the reader is expected to give, so a call that forgot to set it
        // would fail the check.
        int status = 99;
        zelk::IRSLTS(status, v, c.n, c.text);
        EXPECT_EQ(status, c.status) << c.text;
        // All three slots are compared, not just the first N, which also catches a write past the
        // count asked for.
        EXPECT_EQ(std::vector<std::int32_t>(v, v + 3), c.values) << c.text;
    }
}

TEST_F(Dialogue, RealReplies) {
    double v[9] = {};
    int status = 99;
    // The forms are those of Fortran input: 1.5d3 has a D exponent and 1.5+3 an exponent without a
    // letter, both 1500. Blanks inside a field drop out, so " 1 . 5 " reads as 1.5.
    zelk::RRSLTS(status, v, 9, "1.5,1.5e3,1.5d3,1.5+3,.5,5.,-2.5E-2, 1 . 5 ,7");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::vector<double>(v, v + 9),
              (std::vector<double>{1.5, 1500.0, 1500.0, 1500.0, 0.5, 5.0, -0.025, 1.5, 7.0}));

    double w[2] = {4.0, 4.0};
    zelk::RRSLTS(status, w, 2, ",0.1");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(w[0], 4.0);
    // The comparison is exact on purpose: the reply must convert to the same double as the literal
    // 0.1.
    EXPECT_EQ(w[1], 0.1);
    // An exponent letter without digits makes the field unreadable. The 2 before it is already
    // stored by then, and the second slot keeps the 0.1 of the call before.
    zelk::RRSLTS(status, w, 2, "2,1e");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(w[0], 2.0);
    EXPECT_EQ(w[1], 0.1);
}

TEST_F(Dialogue, ResultPromptsReadsAndEchoes) {
    std::int32_t value = 5;
    int status = 99;
    int returned = 99;
    // The lambda works on the outer variables by reference, so the value carries over from one
    // step to the next: 5 after the blank line, 12 after the second reply, still 12 after "twelve"
    // and after the end of input, then 3.
    auto ask = [&](const std::string& input) {
        return with_console(input, [&] { returned = zelk::RESULT(status, "Count:", 0, &value, 1); });
    };

    auto t = ask("\n");  // blank: unchanged
    EXPECT_EQ(status, 0);
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(value, 5);
    // Prompts belong on standard error; standard output has to stay empty.
    EXPECT_EQ(t.err, "Count:\n");
    EXPECT_EQ(t.out, "");

    t = ask("12\nnext\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(t.rest, "next\n");  // exactly one line read

    ask("twelve\n");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(returned, -1);
    EXPECT_EQ(value, 12);

    // The end of input has its own status, -2, so a caller can tell it from a reply that could not
    // be read, -1.
    ask("");
    EXPECT_EQ(status, -2);
    EXPECT_EQ(returned, -2);

    // With the global flag on, the prompt and the reply are also written on
    // the trace unit (here the console).
    zelk::TRACE.global = true;
    t = ask(" 3  \n");
    // The flag goes off again at once, or the later prompts in this test would be copied to the
    // trace as well.
    zelk::TRACE.global = false;
    EXPECT_EQ(value, 3);
    // "Count:" appears twice, once as the prompt and once as its trace copy. The echoed reply
    // loses its trailing blanks but keeps the leading one.
    EXPECT_EQ(t.err_lines(), (Lines{"Count:", "Count:", " 3"}));

    double real = 0.0;
    with_console("2.5\n", [&] { zelk::RESULT(status, "Step:", 1, &real, 1); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(real, 2.5);

    // The kind must match the values' type.
    t = with_console("1\n", [&] { zelk::RESULT(status, "Step:", 0, &real, 1); });
    // The mismatch ends the call with an exception, which with_console catches and keeps, so its
    // message can be checked after the run.
    EXPECT_EQ(t.failure_message(), "0RESULT: real values need a kind other than 0");
    t = with_console("1\n", [&] { zelk::RESULT(status, "Count:", 1, &value, 1); });
    EXPECT_EQ(t.failure_message(), "0RESULT: integer values need kind 0");
}

TEST_F(Dialogue, AnswerYesNoAndChoices) {
    struct Case {
        const char* input;
        int choice;
    };
    // Results are 1 for yes, 2 for no, -1 for anything else and -2 at the end of input. A word
    // must be wholly in one case and start in the first column; only trailing blanks are forgiven,
    // so "yes   " passes while "Yes" and " y" do not.
    const Case yes_no[] = {
        {"yes\n", 1}, {"YES\n", 1},  {"y\n", 1},   {"Y\n", 1}, {"yes   \n", 1}, {"no\n", 2},   {"NO\n", 2}, {"n\n", 2},
        {"N\n", 2},   {"Yes\n", -1}, {"nO\n", -1}, {"\n", -1}, {" y\n", -1},    {"yep\n", -1}, {"", -2},
    };
    for (const Case& c : yes_no) {
        int choice = 99;
        // Passing no list of choices selects the yes/no question.
        const auto t = with_console(c.input, [&] { zelk::ANSWER(choice, "Go on?", nullptr, 0); });
        EXPECT_EQ(choice, c.choice) << '"' << c.input << '"';
        EXPECT_EQ(t.err, "Go on?\n");
    }
    // Trailing blanks do not count in a choice, so the second and third entries are equal and the
    // first match wins: "beta" gives 2, not 3. Positions count from 1, and case matters here.
    const std::string_view choices[] = {"alpha", "beta  ", "beta"};
    const Case listed[] = {{"beta\n", 2}, {"alpha  \n", 1}, {"Beta\n", -1}, {"gamma\n", -1}, {"", -2}};
    for (const Case& c : listed) {
        int choice = 99;
        with_console(c.input, [&] { zelk::ANSWER(choice, "Which?", choices, 3); });
        EXPECT_EQ(choice, c.choice) << '"' << c.input << '"';
    }
}

TEST_F(Dialogue, TreadCutsPadsAndSeesTheEnd) {
    // The array's length tells the reader how much to fill. The result is padded with blanks and
    // has no closing zero, which is why the checks build strings with an explicit length.
    char text[8];
    bool ok = false;
    int end = 9;
    auto t = with_console("abc\nrest\n", [&] { zelk::TREAD(ok, end, text, "Say:"); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(std::string(text, 8), "abc     ");
    EXPECT_EQ(t.err, "Say:\n");
    EXPECT_EQ(t.rest, "rest\n");

    t = with_console("abcdefghijk\r\nrest", [&] { zelk::TREAD(ok, end, text, "Say:"); });
    // Eleven characters are cut to eight, yet the whole line is used up with its carriage return
    // and line feed; the next read starts at "rest".
    EXPECT_EQ(std::string(text, 8), "abcdefgh");
    EXPECT_EQ(t.rest, "rest");

    // A last line without its line end is still a line.
    with_console("xyz", [&] { zelk::TREAD(ok, end, text, "Say:"); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(text, 8), "xyz     ");

    with_console("", [&] { zelk::TREAD(ok, end, text, "Say:"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(end, 1);
    // At the end of input the text is blanked, so the "xyz" of the previous read does not linger.
    EXPECT_EQ(std::string(text, 8), "        ");

    // At most 256 characters of a line are kept.
    char wide[300];
    with_console(std::string(299, 'x') + "\n", [&] { zelk::TREAD(ok, end, wide, "Say:"); });
    EXPECT_EQ(std::string(wide, 300), std::string(256, 'x') + std::string(44, ' '));
}

TEST_F(Dialogue, CommandLineWords) {
    zelk::platform::set_command_line(std::vector<std::string>{"-Q", "a b", "  c  "});
    // Arguments are split again at blanks and trimmed: "a b" counts as two words and "  c  " as
    // one, which makes four with "-Q". Positions 0 and 5 lie outside 1 to 4 and give blanks.
    EXPECT_EQ(zelk::IARGC(), 4);
    char arg[3];
    const std::pair<int, const char*> cases[] = {{1, "-Q "}, {2, "a  "}, {3, "b  "},
                                                 {4, "c  "}, {0, "   "}, {5, "   "}};
    for (const auto& [k, word] : cases) {
        zelk::GETARG(k, arg);
        EXPECT_EQ(std::string(arg, 3), word) << k;
    }
    zelk::platform::set_command_line(std::vector<std::string>{"longword"});
    zelk::GETARG(1, arg);
    EXPECT_EQ(std::string(arg, 3), "lon");

    struct Case {
        std::vector<std::string> words;
        bool found;
    };
    // The option must be a word of its own in the exact case. "-Q extra" matches because it is
    // split at the blank first; "-Qx" does not.
    const Case options[] = {
        {{"-Q"}, true},   {{"x", "-Q"}, true}, {{"-Q extra"}, true}, {{"-q"}, false},
        {{"-Qx"}, false}, {{"--Q"}, false},    {{"Q"}, false},       {{}, false},
    };
    for (const Case& c : options) {
        zelk::platform::set_command_line(c.words);
        // Starting from the opposite of the expected answer makes a call that leaves the flag
        // untouched fail.
        bool found = !c.found;
        zelk::OPTION(found, 'Q');
        EXPECT_EQ(found, c.found) << (c.words.empty() ? std::string("(none)") : c.words.front());
    }
}

TEST_F(Dialogue, UnitsConsoleFilesAndFallback) {
    // The units listed here are disconnected when the test ends, so their files do not stay
    // connected for later tests.
    InScratchDir dir({12, 9999, 13});
    bool ok[7] = {};
    const auto t = with_console("", [&] {
        // Units 0, 5 and 6 are accepted without making a file; only 12 and 9999 make one, which
        // the count of two directory entries below confirms.
        ok[0] = zelk::OPNUNT(0);
        ok[1] = zelk::OPNUNT(5);
        ok[2] = zelk::OPNUNT(6);
        ok[3] = zelk::OPNUNT(12);
        ok[4] = zelk::OPNUNT(9999);
        ok[5] = zelk::OPNUNT(-3);
        ok[6] = zelk::OPNUNT(10000);
        // A working directory that is gone: no file can be made there.
        std::filesystem::create_directory(dir.path() / "gone");
        // The directory must be entered before it is removed: the process then stands in a
        // directory that no longer exists, and creating a file by relative name fails.
        std::filesystem::current_path(dir.path() / "gone");
        std::filesystem::remove(dir.path() / "gone");
        zelk::OPNUNT(13);
        std::filesystem::current_path(dir.path());
    });
    EXPECT_TRUE(ok[0] && ok[1] && ok[2] && ok[3] && ok[4]);
    EXPECT_FALSE(ok[5] || ok[6]);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "unit0012.tmp"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "unit9999.tmp"));
    EXPECT_EQ(t.err_lines(), (Lines{" OPNUNT: unit -3 cannot be connected to a file; its output goes to the console",
                                    " OPNUNT: unit 10000 cannot be connected to a file; its output goes to the console",
                                    " OPNUNT: cannot open unit0013.tmp; output of unit 13 goes to the console"}));
    // Nothing named from the bad numbers.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 2);

    // A unit file that is there but no regular file is refused: the run ends.
    std::filesystem::create_directory(dir.path() / "unit0013.tmp");
    // Unlike the failed creation above, which fell back to the console with a message, this ends
    // the call with an exception.
    const auto refused = with_console("", [] { zelk::OPNUNT(13); });
    EXPECT_EQ(refused.failure_message(),
              " OPNUNT: cannot open trace file 'unit0013.tmp': it is a directory, not a regular file");
}

TEST_F(Dialogue, FullSetUpToAFile) {
    InScratchDir dir({12});
    auto& c = zelk::detail::t_trace_control;
    // The replies in order: 2 levels, two names, a blank line that ends the names, "n" for not on
    // the terminal, and unit 12. The blank line answers the prompt for the third name, so that
    // prompt appears too.
    const auto t = with_console("2\nsparc\nlambrt\n\nn\n12\n", [&] { zelk::RDTRAC(c.names, c.nnames, c.levels); });
    EXPECT_EQ(t.err_lines(), (Lines{kId, "Number of trace levels:", "Trace name  1", "Trace name  2", "Trace name  3",
                                    "Trace print on terminal?", "Unit number:"}));
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(c.levels, 2);
    EXPECT_EQ(c.nnames, 2);
    EXPECT_EQ(std::string(c.names[0], 6), "sparc ");
    EXPECT_EQ(std::string(c.names[1], 6), "lambrt");
    EXPECT_EQ(zelk::TRACE.unit, 12);
    EXPECT_FALSE(zelk::TRACE.global);
    // The header holds the level count right-aligned in six columns, then each name as a blank and
    // six characters. The two blanks after "sparc" are its padding and the separator.
    EXPECT_EQ(dir.unit_lines(12), (Lines{"1btrace     2 sparc  lambrt"}));

    // A second set-up writes no identification line; an unreadable level
    // count there switches tracing off even though 2 levels were set.
    const auto again = with_console("two\n", [&] { zelk::RDTRAC(c.names, c.nnames, c.levels); });
    EXPECT_EQ(again.err_lines(), (Lines{"Number of trace levels:"}));
    EXPECT_EQ(c.mode, -1);
    EXPECT_EQ(c.levels, 0);
    EXPECT_EQ(c.nnames, 0);
}

TEST_F(Dialogue, SetUpRepliesAndFallbacks) {
    struct Case {
        const char* input;
        int mode;
        int levels;
        int nnames;
        const char* last_name;  // name slot nnames, or "" when none
        int unit;
        Lines unit0012;  // the trace file, when one is written
        const char* rest;
    };
    // Each row's last field shows how far the dialogue read. After "Yes" the unit is never asked
    // for, so "12" is left over. In the final row ten names fill the list, so no blank line is
    // needed and "n" answers the terminal question.
    const Case cases[] = {
        {"0\n", -1, 0, 0, "", 0, {}, ""},
        {"", -1, 0, 0, "", 0, {}, ""},                       // end of input
        {"abc\n", -1, 0, 0, "", 0, {}, ""},                  // unreadable: off
        {"2,x\n", 0, 2, 0, "", 0, {}, ""},                   // one value wanted: "x" is not read
        {"\n", -1, 0, 0, "", 0, {}, ""},                     // blank keeps 0 levels
        {"3,4\n\n\n", 0, 3, 0, "", 0, {}, ""},               // first field only; no names still arms
        {" 1 \nsparc\n\n\n", 0, 1, 1, "sparc ", 0, {}, ""},  // blank answer: console
        {"1\nsparc\n\ny\n", 0, 1, 1, "sparc ", 0, {}, ""},
        {"1\nsparc\n\nYes\n12\n", 0, 1, 1, "sparc ", 0, {}, "12\n"},  // not a yes/no answer: console
        {"1\nsparc\n\nn\nx\n", 0, 1, 1, "sparc ", 0, {}, ""},         // unreadable unit: console
        {"1\nsparc\n\nn\n", 0, 1, 1, "sparc ", 0, {}, ""},            // no unit: console
        {"1\nsimplex\n\nN\n12\n", 0, 1, 1, "simple", 12, {"1btrace     1 simple"}, ""},
        {"2\nsparc", 0, 2, 1, "sparc ", 0, {}, ""},  // end of input among the names
        {"1\na\nb\nc\nd\ne\nf\ng\nh\ni\nj\nn\n12\nmore\n",
         0,
         1,
         10,
         "j     ",
         12,
         {"1btrace     1 a      b      c      d      e      f      g      h      i      j     "},
         "more\n"},
    };
    for (const Case& k : cases) {
        // SetUp runs once for the whole test, not for each case, so the loop resets the trace
        // itself; a blank level count, for one, keeps the count already there.
        zelk::test_support::reset_records(zelk::test_support::kTrace);
        // A fresh directory for each case means a trace file found below can only come from that
        // case.
        InScratchDir dir({12});
        auto& c = zelk::detail::t_trace_control;
        const auto t = with_console(k.input, [&] { zelk::RDTRAC(c.names, c.nnames, c.levels); });
        SCOPED_TRACE(k.input);
        EXPECT_EQ(c.mode, k.mode);
        EXPECT_EQ(c.levels, k.levels);
        EXPECT_EQ(c.nnames, k.nnames);
        // With no names there is no last slot, and the index would be -1.
        if (k.nnames > 0) {
            EXPECT_EQ(std::string(c.names[k.nnames - 1], 6), k.last_name);
        }
        EXPECT_EQ(zelk::TRACE.unit, k.unit);
        EXPECT_FALSE(zelk::TRACE.global);
        const bool file = std::filesystem::exists(dir.path() / "unit0012.tmp");
        EXPECT_EQ(file, !k.unit0012.empty());
        if (file) {
            EXPECT_EQ(dir.unit_lines(12), k.unit0012);
        }
        EXPECT_EQ(t.rest, k.rest);
        EXPECT_EQ(t.out, "");
    }
}

TEST_F(Dialogue, UnitsThatFallBackToTheConsoleGetTheHeaderThere) {
    struct Case {
        const char* unit;
        Lines tail;  // standard error after "Unit number:"
    };
    const Case cases[] = {
        {"\n", {"1btrace     1 sparc "}},  // blank: the unit stays 0
        {"-3\n",
         {" OPNUNT: unit -3 cannot be connected to a file; its output goes to the console", "1btrace     1 sparc "}},
        {"12345\n",
         {" OPNUNT: unit 12345 cannot be connected to a file; its output goes to the console", "1btrace     1 sparc "}},
        {"0\n", {"1btrace     1 sparc "}},
    };
    for (const Case& k : cases) {
        zelk::test_support::reset_records(zelk::test_support::kTrace);
        InScratchDir dir;
        auto& c = zelk::detail::t_trace_control;
        // The fixed replies lead to the unit question, and the case's text answers it.
        const auto t =
            with_console(std::string("1\nsparc\n\nn\n") + k.unit, [&] { zelk::RDTRAC(c.names, c.nnames, c.levels); });
        // The lines are kept in one variable because err_lines builds a new vector at each call,
        // and the iterators below must belong to the same one.
        Lines err = t.err_lines();
        const auto at = std::find(err.begin(), err.end(), "Unit number:");
        // This has to stop the test when the prompt is missing, since the next line steps one past
        // the place found.
        ASSERT_NE(at, err.end());
        EXPECT_EQ(Lines(at + 1, err.end()), k.tail) << k.unit;
        // A refused number is replaced by 0, so later trace output goes to the console without
        // trying that unit again.
        EXPECT_EQ(zelk::TRACE.unit, 0) << k.unit;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << k.unit;
    }
}
