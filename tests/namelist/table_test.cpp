// Namelist tables: header, entries, lookups, set marks, overflow and the dump.
#include "namelist/fixture.hpp"
#include "support/fatal.hpp"

namespace zelk::test {
namespace {

using Table = NamelistTest;

// Reading through unsigned char keeps bytes of 128 and above positive, so 0xFF comes back as 255
// and not -1.
int u8(const void* t, int at) { return static_cast<const unsigned char*>(t)[at]; }
// Halfwords are assembled low byte first: bytes 0x2C, 0x01 give 0x2C | 0x01 << 8 = 300. The shift
// binds tighter than the or, so no parentheses are needed.
int u16(const void* t, int at) { return u8(t, at) | u8(t, at + 1) << 8; }

TEST_F(Table, HeaderAndSecondaryArea) {
    EXPECT_TRUE(NLTSOK(table_));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table_), 4), "*NLT");
    EXPECT_EQ(u16(table_, 8), kNa);
    EXPECT_EQ(u16(table_, 10), kNb);
    EXPECT_EQ(u8(table_, 12), 4);    // NLNL
    EXPECT_EQ(u8(table_, 13), 1);    // ORD
    EXPECT_EQ(u16(table_, 14), 11);  // ENTS
    // 11 entries of 3 words after the 6 header words; 8 dimension words
    // taken from the top.
    EXPECT_EQ(u16(table_, 16), 7 + 33);
    // Words are numbered from 1 here. Entries grow upwards, so the first free word is 6 + 33 + 1 =
    // 40; dimensions grow downwards, so the last free word is 8 below the top.
    EXPECT_EQ(u16(table_, 18), kNa - 8);
    const std::string text = "*NLT:test:PLGM:RING:AA:SGL:NSAT:IPMAX:J2OFF:FLAGS:PLNAME:TITLE:ODD:";
    EXPECT_EQ(u16(table_, 20), static_cast<int>(text.size()));  // L2SUB
    // Each name is closed by a colon. The variable names are held in upper case, while the
    // namelist's own name keeps its lower case.
    EXPECT_EQ(std::string(area_, text.size()), text);
    EXPECT_EQ(NLNAME(table_), "test");
}

TEST_F(Table, FreshTable) {
    std::int32_t t[8];
    char a[12];
    // Both areas are as small as they can usefully be: 8 words leave two after the header, and 12
    // bytes hold the opening text exactly, with no terminating null.
    NLOPEN(t, 8, a, 12, "inputs");
    EXPECT_EQ(u16(t, 14), 0);
    EXPECT_EQ(u16(t, 16), 7);
    EXPECT_EQ(u16(t, 18), 8);
    EXPECT_EQ(u16(t, 20), 12);  // NLNL + 6
    EXPECT_EQ(std::string(a, 12), "*NLT:inputs:");
    NLCLOS(t);
    // Closing makes the table unrecognisable, so a closed table has to go through NLOPEN again
    // before use.
    EXPECT_FALSE(NLTSOK(t));
}

// Entry numbers start at 1 in order of registration, and 0 means not found. Case is ignored, but
// the whole name must match.
TEST_F(Table, FindAndExtract) {
    EXPECT_EQ(NLFIND(table_, "plgm"), 1);
    EXPECT_EQ(NLFIND(table_, "PlName"), 9);
    // One name is longer than PLGM and the other is a prefix of both PLGM and PLNAME, so a
    // comparison over only the shorter length would wrongly succeed here.
    EXPECT_EQ(NLFIND(table_, "plgmx"), 0);
    EXPECT_EQ(NLFIND(table_, "pl"), 0);

    NlEntry e{};
    ASSERT_TRUE(NLXTRC(e, table_, NLFIND(table_, "aa")));
    EXPECT_EQ(e.name, "AA");
    EXPECT_EQ(e.type, 'R');
    EXPECT_EQ(e.size, 8);
    EXPECT_EQ(e.ndims, 2);
    EXPECT_EQ(e.lbound[0], 1);
    EXPECT_EQ(e.hbound[0], 12);
    EXPECT_EQ(e.lbound[1], 1);
    EXPECT_EQ(e.hbound[1], 2);
    // The count is the product of the extents, each being high bound - low bound + 1: 12 * 2 = 24
    // elements, whatever their size in bytes.
    EXPECT_EQ(e.count, 24);
    EXPECT_EQ(e.storage, static_cast<void*>(aa.v));

    ASSERT_TRUE(NLXTRC(e, table_, NLFIND(table_, "plname")));
    EXPECT_EQ(e.type, 'C');
    EXPECT_EQ(e.size, 12);
    // Bounds 0 to 12 include both ends, hence 13 elements. The size of 12 is the length of one
    // character element and does not enter the count.
    EXPECT_EQ(e.count, 13);
    EXPECT_EQ(e.lbound[0], 0);

    ASSERT_TRUE(NLXTRC(e, table_, NLFIND(table_, "ipmax")));
    // A scalar has no dimension words, yet it still counts as one element.
    EXPECT_EQ(e.ndims, 0);
    EXPECT_EQ(e.count, 1);
    EXPECT_EQ(e.storage, static_cast<void*>(ipmax.v));

    // Number 0 is what NLFIND returns for a miss, so its result can be passed straight on and the
    // miss shows up as false. Number 12 is one past the last of the 11 entries.
    EXPECT_FALSE(NLXTRC(e, table_, 0));
    EXPECT_FALSE(NLXTRC(e, table_, 12));
}

// Marks belong to single entries, here one near the start and the last one; RDCLR takes them all
// off together.
TEST_F(Table, SetMarks) {
    RDSET(table_, 2);
    RDSET(table_, 11);
    RDSET(table_, 12);  // no such entry: ignored
    EXPECT_TRUE(RDTST(table_, 2));
    EXPECT_TRUE(RDTST(table_, 11));
    EXPECT_FALSE(RDTST(table_, 1));
    RDCLR(table_);
    EXPECT_FALSE(RDTST(table_, 2));
    EXPECT_FALSE(RDTST(table_, 11));
}

// The constants-file namelist: 46 variables and 56 dimensions fill the 200
// words exactly (6 header words, 46 entries of 3 words, 56 dimension words);
// the names take 273 of the 300 bytes.
TEST_F(Table, ConstantsFileNamelistFits) {
    // One variable to register. A null name means that it is taken from the names array further
    // down, and empty dims make a scalar.
    struct Var {
        const char* name;
        char type;
        int size;
        std::vector<std::pair<int, int>> dims;
    };
    const std::pair<int, int> k12{1, 12}, p12{0, 12}, c3{1, 3};
    // These 32 variables use 35 dimension words; the 14 added by the loop below bring 21 more,
    // which makes the 46 entries and 56 dimensions.
    std::vector<Var> vars = {
        {"aa", 'R', 8, {k12, {1, 2}}}, {"ee", 'R', 8, {k12, c3}},
        {"ii", 'R', 8, {k12, c3}},     {"oo", 'R', 8, {k12, c3}},
        {"ww", 'R', 8, {k12, c3}},     {"mm", 'R', 8, {k12, c3}},
        {"vv", 'R', 8, {p12}},         {"rr", 'R', 8, {c3, p12}},
        {"dd", 'R', 8, {c3, p12}},     {"plgm", 'R', 8, {p12}},
        {"plr", 'R', 8, {p12}},        {"plrot", 'R', 8, {p12}},
        {"plobl", 'R', 8, {p12}},      {"nsatpl", 'I', 4, {p12}},
        {"plflat", 'R', 8, {p12}},     {"plname", 'C', 12, {p12}},
        {"epv", 'R', 8, {c3}},         {"eve", 'R', 8, {c3}},
        {"epv50", 'R', 8, {c3}},       {"eve50", 'R', 8, {c3}},
        {"ecl50", 'R', 8, {c3}},       {"au", 'R', 8, {}},
        {"obliq", 'R', 8, {}},         {"etmutc", 'R', 8, {}},
        {"j2off", 'L', 4, {}},         {"ipmax", 'I', 4, {}},
        {"astlst", 'I', 4, {k12}},     {"lunlst", 'I', 4, {}},
        {"ring", 'R', 8, {{1, 5}}},    {"dptilt", 'R', 8, {p12}},
        {"dplong", 'R', 8, {p12}},     {"dpoffs", 'R', 8, {c3, p12}},
    };
    const int moons[] = {1, 2, 16, 11, 5, 2, 1};
    // Each pass adds a 3 by n array and a list of n names, so three dimension words. The order of
    // the pushes must match the alternating order of the names array.
    for (int i = 0; i < 7; ++i) {
        vars.push_back({nullptr, 'R', 8, {c3, {1, moons[i]}}});
        vars.push_back({nullptr, 'C', 12, {{1, moons[i]}}});
    }
    const char* names[] = {"s3cons", "mo3nam", "s4cons", "mo4nam", "s5cons", "mo5nam", "s6cons",
                           "mo6nam", "s7cons", "mo7nam", "s8cons", "mo8nam", "s9cons", "mo9nam"};

    Guarded<std::int32_t, 200> t;
    Guarded<char, 300> a;
    // All the variables share this one buffer. The largest, s5cons with 48 doubles, still fits in
    // its 64.
    std::vector<double> storage(64);
    NLOPEN(t.v, 200, a.v, 300, "plconn");
    int m = 0;
    for (const Var& v : vars) {
        // The index m moves on only when a null name is met, so the unnamed variables draw their
        // names in sequence.
        NLVAR(t.v, v.name ? std::string_view(v.name) : std::string_view(names[m++]), v.type, v.size, storage.data());
        // NLDIM adds to the variable registered last, so the dimensions must follow their own
        // NLVAR before the next one is called.
        for (const auto& [lo, hi] : v.dims) NLDIM(t.v, lo, hi);
    }
    EXPECT_EQ(u16(t.v, 14), 46);
    // The first free word is now one above the last free word: 6 + 46 * 3 + 1 = 145 against 200 -
    // 56 = 144. That crossing is what a completely full table looks like.
    EXPECT_EQ(u16(t.v, 16), 145);
    EXPECT_EQ(u16(t.v, 18), 144);
    EXPECT_EQ(u16(t.v, 20), 273);
    EXPECT_TRUE(t.guards_intact());
    EXPECT_TRUE(a.guards_intact());
    NlEntry e{};
    ASSERT_TRUE(NLXTRC(e, t.v, NLFIND(t.v, "mo9nam")));
    EXPECT_EQ(e.count, 1);
    ASSERT_TRUE(NLXTRC(e, t.v, NLFIND(t.v, "s5cons")));
    // Bounds 1 to 3 and 1 to 16 give 3 * 16 = 48, which also shows that the names were paired with
    // the right moon counts.
    EXPECT_EQ(e.count, 48);

    // Not one more word.
    EXPECT_EQ(fatal_of([&t] { NLDIM(t.v, 1, 2); }), " Nldim: out of space for dimensions");
    EXPECT_TRUE(t.guards_intact());
    NLCLOS(t.v);
}

TEST_F(Table, OpenComplaints) {
    Guarded<std::int32_t, 8> t;
    Guarded<char, 10> a;
    EXPECT_EQ(fatal_of([&] { NLOPEN(t.v, 8, a.v, 10, ""); }), "Namelist name length = 0, not in ( 1, 255 ).");
    // This name would overrun the 10 bytes as well, but the length message wins, so the length is
    // checked before the buffer size.
    EXPECT_EQ(fatal_of([&] { NLOPEN(t.v, 8, a.v, 10, std::string(256, 'n')); }),
              "Namelist name length = 256, not in ( 1, 255 ).");
    // "*NLT:" name ":" needs 11 bytes for a 5-letter name.
    EXPECT_EQ(fatal_of([&] { NLOPEN(t.v, 8, a.v, 10, "abcde"); }),
              "10 bytes for namelist character buffer insufficient:");
    // The text for "abc" needs 9 bytes and fits, so only the words can fail: 5 are fewer than the
    // 6 of the header.
    EXPECT_EQ(fatal_of([&] { NLOPEN(t.v, 5, a.v, 10, "abc"); }), "5 4-byte words for main namelist table insufficient");
    EXPECT_TRUE(t.guards_intact());
    EXPECT_TRUE(a.guards_intact());
    EXPECT_FALSE(NLTSOK(t.v));  // nothing written

    NLOPEN(t.v, 8, a.v, 10, "abcd");  // exactly enough
    EXPECT_EQ(std::string(a.v, 10), "*NLT:abcd:");
    EXPECT_TRUE(a.guards_intact());
    NLCLOS(t.v);
}

TEST_F(Table, RegisterErrorsAndOverflow) {
    Guarded<std::int32_t, 10> t;  // 6 header words: room for one entry and one dimension
    Guarded<char, 16> a;          // "*NLT:nl:" and 8 bytes of names
    double x[4];
    NLOPEN(t.v, 10, a.v, 16, "nl");
    EXPECT_EQ(fatal_of([&] { NLVAR(t.v, "", 'R', 8, x); }), " Nlvar: bad length for name");
    EXPECT_EQ(fatal_of([&] { NLVAR(t.v, std::string(256, 'a'), 'R', 8, x); }), " Nlvar: bad length for name");
    EXPECT_EQ(fatal_of([&] { NLVAR(t.v, "x", 'R', 2, x); }), " Nlvar: bad element size for variable");
    EXPECT_EQ(fatal_of([&] { NLVAR(t.v, "x", 'i', 8, x); }), " Nlvar: bad element size for variable");
    EXPECT_EQ(fatal_of([&] { NLVAR(t.v, "x", 'C', 0, x); }), " Nlvar: bad element size for variable");
    EXPECT_EQ(fatal_of([&] { NLVAR(t.v, "x", 'R', 8, nullptr); }), " Nlvar: no storage for variable");
    // The refused NLVAR calls above left no entry behind, so there is nothing to attach a
    // dimension to.
    EXPECT_EQ(fatal_of([&] { NLDIM(t.v, 1, 4); }), " Nldim: no variable to dimension");
    // The name and its closing colon need 9 bytes, one more than the 8 left.
    EXPECT_EQ(fatal_of([&] { NLVAR(t.v, "longname", 'R', 8, x); }), " Nlvar: subscript table overflowed");

    NLVAR(t.v, "x", 'r', 8, x);
    EXPECT_EQ(fatal_of([&] { NLDIM(t.v, 2, 1); }), " Nldim: bad dimension bounds");
    // Bounds must fit in a signed 16-bit halfword; -32768 is accepted further down, -40000 is not.
    EXPECT_EQ(fatal_of([&] { NLDIM(t.v, -40000, 1); }), " Nldim: bad dimension bounds");
    NLDIM(t.v, 1, 4);
    // The name would still fit, since "x:" took only 2 of the 8 bytes. It is the words that have
    // run out: 6 + 3 + 1 = 10.
    EXPECT_EQ(fatal_of([&] { NLVAR(t.v, "y", 'R', 8, x); }), " Nlvar: namelist table overflowed");
    EXPECT_EQ(fatal_of([&] { NLDIM(t.v, 1, 4); }), " Nldim: out of space for dimensions");
    EXPECT_TRUE(t.guards_intact());
    EXPECT_TRUE(a.guards_intact());

    NlEntry e{};
    ASSERT_TRUE(NLXTRC(e, t.v, 1));
    // The type was given as 'r' and is stored in upper case. The count of 4 shows that the refused
    // dimensions left the entry as it was.
    EXPECT_EQ(e.type, 'R');
    EXPECT_EQ(e.count, 4);
    NLCLOS(t.v);

    // Seven dimensions at most; the element count must fit in 31 bits.
    std::int32_t big[40];
    char names[40];
    NLOPEN(big, 40, names, 40, "big");
    NLVAR(big, "z", 'L', 4, x);
    // Extents of 1 keep the element count at 1, and 40 words leave plenty of room, so the eighth
    // call can fail only on the number of dimensions.
    for (int i = 0; i < 7; ++i) NLDIM(big, 1, 1);
    EXPECT_EQ(fatal_of([&] { NLDIM(big, 1, 1); }), " Nldim: too many dimensions for variable");
    NLVAR(big, "w", 'I', 4, x);
    NLDIM(big, -32768, 32767);
    // 65536 * 32767 = 2147418112 is still below 2^31 - 1 = 2147483647; doubling it is not. The
    // limit applies to elements, as the size in bytes is already past it.
    NLDIM(big, 1, 32767);
    EXPECT_EQ(fatal_of([&] { NLDIM(big, 1, 2); }), " Nldim: variable too large");
    NLCLOS(big);
}

TEST_F(Table, DumpAndBadTables) {
    ::testing::internal::CaptureStdout();
    // Unit 6 is standard output, and the last argument becomes the first character of the heading
    // line.
    NLDUMP(table_, 6, "1");
    const auto lines = RunResult::split(::testing::internal::GetCapturedStdout());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "1Primary Namelist Table");
    std::string all;
    // The lines are joined so that a label may stand anywhere in the dump; neither order nor
    // layout is checked.
    for (const auto& l : lines) all += l + "\n";
    for (const char* label : {"NLT ID",
                              "locb(NLT2)",
                              "NA",
                              "NB",
                              "NLNL",
                              "ORD",
                              "ENTS",
                              "FGSUB",
                              "LGSUB",
                              "L2SUB",
                              "Entry number:",
                              "NAMSUB",
                              "NAMLEN",
                              "SUBS",
                              "TYPE",
                              "SIZE",
                              "DIMSUB",
                              "locb(VAR)",
                              "Words not used.",
                              "Dimension Information",
                              "LBOUND",
                              "HBOUND",
                              "Secondary Namelist Table",
                              "*NLT:test:PLGM:"})
        EXPECT_NE(all.find(label), std::string::npos) << label;

    std::int32_t zero[8] = {};
    ::testing::internal::CaptureStdout();
    NLDUMP(zero, 6, " ");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), " Nldump: unable to find namelist tables.\n");
    EXPECT_FALSE(NLTSOK(zero));
    // On a bad table the queries answer quietly with false, an empty name or 0, whereas NLVAR and
    // NLDIM, which would write to it, end in a fatal message.
    EXPECT_EQ(NLNAME(zero), "");
    EXPECT_EQ(NLFIND(zero, "plgm"), 0);
    EXPECT_EQ(fatal_of([&] { NLVAR(zero, "x", 'R', 8, zero); }), " RDNAM: bad NAMELIST table");
    EXPECT_EQ(fatal_of([&] { NLDIM(zero, 1, 2); }), " RDNAM: bad NAMELIST table");

    // A scribbled header is not trusted.
    const std::int32_t saved = table_[2];
    // Byte 10 lies in word 2, which covers bytes 8 to 11, so the one saved word is enough to undo
    // the damage.
    reinterpret_cast<unsigned char*>(table_)[10] = 0xFF;  // NB
    EXPECT_EQ(NLFIND(table_, "plgm"), 0);
    table_[2] = saved;
    EXPECT_EQ(NLFIND(table_, "plgm"), 1);
}

TEST_F(Table, ReopeningStartsAfresh) {
    // There is no NLCLOS first: opening over a live table drops its entries, and the variable
    // registered next becomes entry 1 again.
    NLOPEN(table_, kNa, area_, kNb, "again");
    EXPECT_EQ(NLNAME(table_), "again");
    EXPECT_EQ(NLFIND(table_, "plgm"), 0);
    NLVAR(table_, "plgm", 'R', 8, plgm.v);
    EXPECT_EQ(NLFIND(table_, "plgm"), 1);
}

}  // namespace
}  // namespace zelk::test
