// Tokens, the 80-column character input, the alternate input file and
// standard input.
#include <cstdio>
#include <random>

#include "include/state.hpp"
#include "namelist/fixture.hpp"
#include "support/fatal.hpp"

namespace zelk::test {
namespace {

using Reader = NamelistTest;

// One result of RDFLD, its type code and its text, held by value so that whole token lists can be
// compared. For RDBAD the text is the error message.
struct Token {
    int type;
    std::string text;
    bool operator==(const Token&) const = default;
};

// GoogleTest uses this to print a readable token when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Token& t) { return o << "{" << t.type << ", \"" << t.text << "\"}"; }

// All tokens of TEXT read through the alternate file, up to the end.
std::vector<Token> tokens(const ScratchDir& dir, const std::string& text) {
    // The order matters: the reset closes a file left open by an earlier call, since RDOPEN
    // refuses a second one, and BGNRD then begins a reading on unit -1 before RDFLD is called.
    const auto path = dir.write("tokens.txt", text);
    test_support::reset_records(test_support::kNamelist);
    RDOPEN(path.string());
    BGNRD(-1);
    std::vector<Token> out;
    // The bound ends the loop even if the reader never reports the end of the input.
    for (int guard = 0; guard < 1000; ++guard) {
        std::string_view t;
        const int type = RDFLD(t);
        // The end of the input comes as a delimiter with empty text. Both parts are needed,
        // because an empty quoted string also has empty text but the type RDQUOT.
        if (type == RDDELIM && t.empty()) break;
        out.push_back({type, std::string(t)});
    }
    return out;
}

TEST_F(Reader, Tokens) {
    struct Case {
        const char* input;
        std::vector<Token> want;
    };
    // A repeat count takes its asterisk with it, so 5*1.0 gives two tokens. After a bad token the
    // scan resumes behind the offending character: 1.2.3 fails at the second point and 3 follows
    // as an integer, while 12a leaves nothing. A quoted string that is not closed ends with its
    // line and loses its trailing blanks.
    const Case cases[] = {
        {"plgm(3) = 398600.4415 ;",
         {{RDNAME, "PLGM"},
          {RDDELIM, "("},
          {RDINT, "3"},
          {RDDELIM, ")"},
          {RDDELIM, "="},
          {RDREAL, "398600.4415"},
          {RDDELIM, ";"}}},
        {"abc12 x\tY9", {{RDNAME, "ABC12"}, {RDNAME, "X"}, {RDNAME, "Y9"}}},
        {"12 -3 +4 1.5 .5 -.5 +.5 1. 1e3 2.5D-2 7d+1 1.E5",
         {{RDINT, "12"},
          {RDINT, "-3"},
          {RDINT, "+4"},
          {RDREAL, "1.5"},
          {RDREAL, ".5"},
          {RDREAL, "-.5"},
          {RDREAL, "+.5"},
          {RDREAL, "1."},
          {RDREAL, "1D3"},
          {RDREAL, "2.5D-2"},
          {RDREAL, "7D+1"},
          {RDREAL, "1.D5"}}},
        {"5*1.0 12* 'x'", {{RDCOUNT, "5"}, {RDREAL, "1.0"}, {RDCOUNT, "12"}, {RDQUOT, "x"}}},
        {".true. .F. .x.", {{RDDOT, ".TRUE."}, {RDDOT, ".F."}, {RDDOT, ".X."}}},
        {"'it''s' '' 'a;b,c'", {{RDQUOT, "it's"}, {RDQUOT, ""}, {RDQUOT, "a;b,c"}}},
        {"'open to the end   \nx", {{RDQUOT, "open to the end"}, {RDNAME, "X"}}},
        {"/ ( ) , ; =",
         {{RDSLSH, "/"}, {RDDELIM, "("}, {RDDELIM, ")"}, {RDDELIM, ","}, {RDDELIM, ";"}, {RDDELIM, "="}}},
        {"a $ comment, = ;\n b @ another\n\n  c", {{RDNAME, "A"}, {RDNAME, "B"}, {RDNAME, "C"}}},
        {"3,4", {{RDINT, "3"}, {RDDELIM, ","}, {RDINT, "4"}}},
        {"#", {{RDBAD, " Illegal character"}}},
        {"x_y", {{RDNAME, "X"}, {RDBAD, " Illegal character"}, {RDNAME, "Y"}}},
        {"+ 1", {{RDBAD, " Misplaced character"}, {RDINT, "1"}}},
        {"1.2.3", {{RDBAD, " Misplaced character"}, {RDINT, "3"}}},
        {"1.0E+ 2", {{RDBAD, " Misplaced character"}, {RDINT, "2"}}},
        {"12a", {{RDBAD, " Misplaced character"}}},
        {". x", {{RDBAD, " Misplaced character"}, {RDNAME, "X"}}},
        {"1.0* +2* 0* 1e2*",
         {{RDBAD, "1.0 is a bad repeat count"},
          {RDBAD, "+2 is a bad repeat count"},
          {RDBAD, "0 is a bad repeat count"},
          {RDBAD, "1D2 is a bad repeat count"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(tokens(dir_, c.input), c.want);
    }
}

TEST_F(Reader, CharactersColumnsAndPushBack) {
    const auto path = dir_.write("chars.txt", "ab\n");
    RDOPEN(path.string());
    BGNRD(-1);
    EXPECT_EQ(RDCHAR(), 'a');
    EXPECT_EQ(RDCHAR(), 'b');
    // A short line is filled with blanks to 80 columns, so two characters are followed by 78
    // blanks before RDEOL appears.
    for (int col = 3; col <= 80; ++col) ASSERT_EQ(RDCHAR(), ' ') << col;
    EXPECT_EQ(RDCHAR(), RDEOL);
    // The line end can be pushed back like a character. RDEND, in contrast, is simply returned
    // again at each further call.
    PBCHAR();
    EXPECT_EQ(RDCHAR(), RDEOL);
    EXPECT_EQ(RDCHAR(), RDEND);
    EXPECT_EQ(RDCHAR(), RDEND);
    PBCHAR();  // nothing to push back at the end
    EXPECT_EQ(RDCHAR(), RDEND);
}

TEST_F(Reader, TooManyPushedBack) {
    const auto path = dir_.write("chars.txt", "ab\n");
    RDOPEN(path.string());
    BGNRD(-1);
    EXPECT_EQ(RDCHAR(), 'a');
    // One character has been read, so one push back is allowed; the second has nothing left to
    // return to and is fatal.
    PBCHAR();
    EXPECT_EQ(fatal_of([] { PBCHAR(); }), " PBCHAR: too many characters pushed back");
}

TEST_F(Reader, LineLengthAndLineEnds) {
    // 80 characters and trailing blanks, CR LF, no final line end: all fine.
    const std::string l80(80, 'x');
    // The comment line is $ and 79 letters, exactly 80 columns, followed by six blanks. Blanks
    // past column 80 do not make a line too long, and the carriage return is not counted either.
    const auto r = read("ipmax = 1,\r\n" + fmt::pad("$" + l80.substr(1), 80) + "      \r\nj2off = T", 0);
    EXPECT_FALSE(r.fatal) << r.fatal_message;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ipmax.v[0], 1);
    EXPECT_EQ(j2off.v[0], 1);

    // This line has 81 characters. The limit holds for a comment line too, because the length is
    // checked before the text is interpreted.
    const auto s = read("ipmax = 2,\n$" + l80 + "\nj2off = F\n", 0);
    EXPECT_TRUE(s.fatal);
    EXPECT_EQ(s.fatal_message, " Rdnam: input line too long");
    EXPECT_EQ(s.err, " Rdnam: input line too long\n");
    // Lines are read as they are needed, so the assignment on the line before is already stored
    // when the fatal error comes.
    EXPECT_EQ(ipmax.v[0], 2);
    EXPECT_EQ(j2off.v[0], 1);  // the line after the long one was never read

    // A huge line stops at once.
    const auto t = read(std::string(1 << 20, 'y'), 0);
    EXPECT_EQ(t.fatal_message, " Rdnam: input line too long");
}

TEST_F(Reader, ArbitraryBytesNeverEscapeTheVariables) {
    // NUL bytes, bytes above 127, CR alone, quotes and delimiters at random:
    // every reading ends with a status or a fatal error, and nothing is
    // written outside the variables.
    std::mt19937 gen(20240601);
    // The NUL is appended as a char because inside the literal it would end the string early. In
    // the last piece # follows \xff on purpose: a hex digit such as F there would be taken into
    // the escape.
    const std::string alphabet = std::string("plgmringaa(0123456789)=,;*'.+-eEdD $<@/\t\r\n") + '\0' + "\x80\xff#TF";
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    std::uniform_int_distribution<int> length(0, 300);
    // These cover the three hundreds digits, with listing and echo on and off. As 5, 7 and 11 have
    // no common factor, each option setting meets texts with and without the changes made below.
    const int options[] = {0, 10, 100, 1011, 1201};
    for (int i = 0; i < 400; ++i) {
        std::string text;
        const int n = length(gen);
        for (int k = 0; k < n; ++k) text += alphabet[static_cast<std::size_t>(pick(gen))];
        // Random text rarely forms a valid assignment, so some texts get a valid start to take the
        // reader into value parsing. The run of 90 letters below exceeds the 80 columns and
        // reaches the path for long lines.
        if (i % 7 == 0) text = "plgm = " + text;
        if (i % 11 == 0) text += std::string(90, 'q');
        const auto r = read(text, options[i % 5]);
        // ReadResult starts with status -99, so a reading that neither set a status nor failed
        // would be caught here.
        ASSERT_TRUE(r.fatal || (r.status >= 0 && r.status <= 3)) << i;
        ASSERT_TRUE(all_guards_intact()) << i;
        test_support::reset_records(test_support::kNamelist);
    }
}

TEST_F(Reader, AlternateFileFromALessThanLine) {
    // Main input on standard input; its second line reads another file in
    // place, then the reading goes on with standard input.
    const auto alt = dir_.write("alt.txt", "plgm(3) = 5.0,\n  ring = 2*7\n");
    // The file name may have blanks after the "<" and at its end; both are dropped before the file
    // is opened.
    const auto in = dir_.write("stdin.txt", "ipmax = 3,\n< " + alt.string() + "  \nj2off = T ;\nnsat = 9 ;\n");
    ASSERT_NE(std::freopen(in.string().c_str(), "r", stdin), nullptr);
    ::testing::internal::CaptureStdout();
    std::int32_t status = -1;
    RDNAM(5, table_, 1011, status);
    const auto out = RunResult::split(::testing::internal::GetCapturedStdout());
    // The end of the alternate file is not the end of the input: reading returns to standard
    // input, finds the semicolon there and reports 0, not 2.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ipmax.v[0], 3);
    EXPECT_EQ(plgm.v[3], 5.0);
    EXPECT_EQ(ring.v[0], 7.0);
    EXPECT_EQ(ring.v[1], 7.0);
    EXPECT_EQ(j2off.v[0], 1);
    EXPECT_EQ(nsat.v[0], -1);
    // The "<" line is echoed as well, before the lines of the file it names, so the echo shows the
    // order in which lines were read.
    const std::vector<std::string> want = {" RDNAM read of NAMELIST test",
                                           " ipmax = 3,",
                                           " < " + alt.string(),
                                           " plgm(3) = 5.0,",
                                           "   ring = 2*7",
                                           " j2off = T ;"};
    EXPECT_EQ(out, want);

    // The next reading on the same unit goes on with the next line; line
    // numbers count on (the alternate file's lines included).
    ::testing::internal::CaptureStdout();
    // No reset comes between the two calls, since the place in standard input is part of the kept
    // state. Options 10 lists errors only, so a good reading prints nothing.
    RDNAM(5, table_, 10, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nsat.v[0], 9);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    std::clearerr(stdin);
}

TEST_F(Reader, ErrorsOfTheAlternateInput) {
    // read() already supplies its text as the alternate input, so a "<" line inside it asks for a
    // second level, which is refused.
    const auto nested = read("ipmax = 1,\n<other.txt\n", 0);
    EXPECT_EQ(nested.fatal_message, " Rdnam: cannot nest alternate read files");
    EXPECT_EQ(ipmax.v[0], 1);

    const std::string missing = (dir_.path() / "missing.txt").string();
    EXPECT_EQ(fatal_of([&missing] { RDOPEN(missing); }),
              " Rdnam: cannot open alternate read file " + missing + ": No such file or directory");
    EXPECT_EQ(
        fatal_of([this] { RDOPEN(dir_.path().string()); }),
        " Rdnam: cannot open alternate read file " + dir_.path().string() + ": it is a directory, not a regular file");
    // A name made up of blanks counts as no name, and the message then carries neither a name nor
    // a system reason.
    EXPECT_EQ(fatal_of([] { RDOPEN("   "); }), " Rdnam: cannot open alternate read file");

    const auto first = dir_.write("a.txt", "x");
    RDOPEN(first.string());
    // The first file is still open, so a second RDOPEN is refused even for the same file.
    EXPECT_EQ(fatal_of([&first] { RDOPEN(first.string()); }), " Rdnam: cannot nest alternate read files");

    // A "<" line on standard input naming a missing file.
    test_support::reset_records(test_support::kNamelist);
    // The reset above closes a.txt. Here the open fails inside RDNAM, and the message must be the
    // same as from a direct RDOPEN.
    const auto in = dir_.write("stdin.txt", "<" + (dir_.path() / "missing.txt").string() + "\n");
    ASSERT_NE(std::freopen(in.string().c_str(), "r", stdin), nullptr);
    std::int32_t status = -1;
    EXPECT_EQ(fatal_of([this, &status] { RDNAM(5, table_, 0, status); }),
              " Rdnam: cannot open alternate read file " + missing + ": No such file or directory");
    std::clearerr(stdin);
}

TEST_F(Reader, Filxst) {
    const auto p = dir_.write("j2000data", "");
    EXPECT_TRUE(FILXST(p.string()));
    // Trailing blanks are ignored, as in a name from a fixed-length character variable. The next
    // check drops the last letter, so a mere prefix of an existing name must not match.
    EXPECT_TRUE(FILXST(p.string() + "   "));
    EXPECT_FALSE(FILXST((dir_.path() / "j2000dat").string()));
    EXPECT_FALSE(FILXST(""));
    // Passed on as a C string, this name would end at the NUL and match the existing file, so it
    // has to be rejected as a whole.
    EXPECT_FALSE(FILXST(std::string(p.string()) + std::string(1, '\0') + "x"));
}

}  // namespace
}  // namespace zelk::test
