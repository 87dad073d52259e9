// End-to-end runs of the program: the prompt page, reading the data file,
// and the one-line message with status 2 for every bad input.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run.hpp"

using zelk::test::example;
using zelk::test::run_zelk;
using zelk::test::ScratchDir;

namespace {

// The blank rows hold two spaces, not empty strings, and the comparisons are exact, so trailing
// blanks count.
const std::vector<std::string> kPromptPage = {
    "                   Program ZELK",
    "  ",
    "      Orbexa",
    "  ",
    "  ",
    " Please input the name of the ZELK data file",
    " (be sure to include the filename extension)",
    "  ",
};

// Compares the whole of standard output, so even one report line printed before the program stops
// makes it fail.
void expect_prompt_page_only(const zelk::test::RunResult& r) { EXPECT_EQ(r.lines(), kPromptPage); }

}  // namespace

TEST(DriverRun, PromptPageThenTheFirstGuessPage) {
    const auto r = run_zelk(example("earth_mars_1996.dat") + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.lines();
    // Stops the test before the indexing below, which reaches element size() + 3 and would run
    // past the end of a short output.
    ASSERT_GT(lines.size(), kPromptPage.size() + 4);
    for (std::size_t i = 0; i < kPromptPage.size(); ++i) EXPECT_EQ(lines[i], kPromptPage[i]);
    EXPECT_EQ(lines[kPromptPage.size()], "                        Program ZELK");
    EXPECT_EQ(lines[kPromptPage.size() + 3], " INITIAL GUESS");
    // Piped output carries no screen-clearing sequence.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(DriverRun, LongQuotedPathWithBlanks) {
    ScratchDir dir;
    // Makes a 72-character directory name, 60 letters plus 12 characters that include two blanks.
    const std::string sub = std::string(60, 'd') + " with blanks";
    std::filesystem::create_directories(dir.path() / sub);
    auto file = dir.write(sub + "/case.dat", "&INPUTS IP=3,4 LDATE=11,6,1996,0,0,0 ADATE=9,12,1997,0,0,0 IOPT=4 /\n");
    // The run succeeds only if the outer blanks and the quotes are dropped while the blanks inside
    // the path are kept.
    const auto r = run_zelk("  \"" + file.string() + "\"  \n");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(DriverRun, BadInputGivesOneLineAndStatus2) {
    ScratchDir dir;
    struct Case {
        std::string name;
        std::string text;  // empty: the file is not created
        std::string message;
    };
    const Case cases[] = {
        {"missing.dat", "", "cannot open data file '"},
        {"nogroup.dat", "IP=3,4\n", ": no &INPUTS group in the file"},
        {"eof.dat", "&INPUTS IP=3,4\n", "eof.dat:2: end of file before the end of group INPUTS"},
        {"unknown.dat", "&INPUTS\nIPX=3 /\n", "unknown.dat:2: 'IPX' is not a variable of group INPUTS"},
        {"real.dat", "&INPUTS NREV=0.5 /\n", "real.dat:1: value '0.5' for NREV is not an integer"},
        {"many.dat", "&INPUTS LDATE=1,2,3,4,5,6,7 /\n", "many.dat:1: too many values for LDATE"},
        {"iopt.dat", "&INPUTS IP=3,4 IOPT=5 /\n", "iopt.dat: IOPT = 5 is not an option"},
        {"iopt0.dat", "&INPUTS IP=3,4 /\n", "iopt0.dat: IOPT = 0 is not an option"},
    };
    for (const Case& c : cases) {
        const auto path = dir.path() / c.name;
        // Skipping the write leaves missing.dat absent, which is what its case needs.
        if (!c.text.empty()) dir.write(c.name, c.text);
        const auto r = run_zelk(path.string() + "\n");
        EXPECT_EQ(r.status, 2) << c.name;
        const auto err = r.err_lines();
        // Guards err[0] below; a failure here ends the test, so later cases do not run.
        ASSERT_EQ(err.size(), 1u) << c.name << ": " << r.err;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(err[0].rfind("zelk: ", 0), 0u) << err[0];
        EXPECT_NE(err[0].find(c.message), std::string::npos) << err[0];
        expect_prompt_page_only(r);
    }
}

// Standard input is empty, without even a newline, so the prompt gets no answer at all.
TEST(DriverRun, NoFileNameAtEndOfInput) {
    const auto r = run_zelk("");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no data file name"), std::string::npos) << r.err;
    expect_prompt_page_only(r);
}
