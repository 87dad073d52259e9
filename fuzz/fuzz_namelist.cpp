// Fuzz target: the namelist reader RDNAM over arbitrary file text.
//
// The table is a constants-file-like namelist with a variable of every type
// and shape (R8, R4, I, L and C of several lengths; scalars, one to seven
// dimensions, negative bounds; an unknown type letter; a registered name of
// seven letters), each surrounded by guard bytes.
//
// The fuzz bytes up to the first NUL are the file to read; the bytes after it
// are a second file, "nlb" in the working directory, that a "<nlb" line names.
// Each input is read
//   - as the alternate file (RDOPEN, unit -1) with the option values 0 (go
//     on after an error), 110 (list, skip to ";") and 1201 (the constants
//     file's: heading, echo, stop at the first error);
//   - as standard input (unit 5) with options 11 (echo, list, go on), where
//     "<" lines open the second file.
//
// Allowed outcomes: a status of 0 to 3, or ERROUT (zelk::Fatal). Also
// checked: no guard byte changes (nothing is written outside a variable or
// the work areas), a variable whose set mark is clear keeps its bytes, and a
// text without include lines reads the same from standard input as from
// the alternate file.
//
// The target writes the two scratch files nla and nlb in the working
// directory (fuzz/run.sh runs it in build-fuzz/run/namelist/).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/errout.hpp"
#include "platform/input_file.hpp"
#include "fuzz_support.hpp"
#include "include/state.hpp"
#include "namelist/namelist.hpp"

namespace {

constexpr unsigned char kGuard = 0xA5;
constexpr unsigned char kFill = 0x5A;  // the variables' bytes before a reading
constexpr std::size_t kGuardBytes = 16;

struct Var {
    const char* name;
    char type;
    int size;
    std::vector<std::pair<int, int>> dims;
    std::size_t offset = 0;  // of the first element in the arena
    std::size_t bytes = 0;
};

std::vector<Var> g_vars = {
    {"plgm", 'R', 8, {{0, 12}}},
    {"ring", 'R', 8, {{1, 5}}},
    {"aa", 'R', 8, {{1, 12}, {1, 2}}},
    {"epoch", 'R', 8, {}},
    {"sgl", 'R', 4, {{-2, 2}}},
    {"r4", 'r', 4, {}},
    {"nsat", 'I', 4, {{0, 12}}},
    {"ipmax", 'I', 4, {}},
    {"grid", 'i', 4, {{-3, 3}, {0, 1}, {5, 6}}},
    {"cube7", 'I', 4, {{1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {-1, 0}}},
    {"j2off", 'L', 4, {}},
    {"flags", 'L', 4, {{1, 3}}},
    {"plname", 'C', 12, {{0, 12}}},
    {"title", 'C', 20, {}},
    {"c1", 'c', 1, {{1, 4}}},
    {"long", 'C', 130, {}},
    {"odd", 'X', 4, {{1, 2}}},
    {"toolong", 'I', 4, {}},
    {"lowb", 'I', 4, {{-32768, -32767}}},
    {"highb", 'R', 8, {{32766, 32767}}},
};

constexpr int kNa = 200;
constexpr int kNb = 300;
std::int32_t g_table[kNa + 4];
char g_area[kNb + 16];
std::vector<unsigned char> g_arena;

void fill_arena() {
    std::memset(g_arena.data(), kGuard, g_arena.size());
    for (const Var& v : g_vars) std::memset(g_arena.data() + v.offset, kFill, v.bytes);
}

void check_after(const char* how) {
    for (int i = kNa; i < kNa + 4; ++i) {
        std::uint32_t w;
        std::memcpy(&w, &g_table[i], 4);
        if (w != 0xA5A5A5A5u) zelk::fuzz::finding(std::string(how) + ": written past the primary table");
    }
    for (int i = kNb; i < kNb + 16; ++i)
        if (static_cast<unsigned char>(g_area[i]) != kGuard)
            zelk::fuzz::finding(std::string(how) + ": written past the secondary area");
    std::size_t pos = 0;
    for (const Var& v : g_vars) {
        for (; pos < v.offset; ++pos)
            if (g_arena[pos] != kGuard) zelk::fuzz::finding(std::string(how) + ": guard byte changed before " + v.name);
        pos = v.offset + v.bytes;
    }
    for (; pos < g_arena.size(); ++pos)
        if (g_arena[pos] != kGuard) zelk::fuzz::finding(std::string(how) + ": guard byte changed at the end");

    for (std::size_t i = 0; i < g_vars.size(); ++i) {
        const Var& v = g_vars[i];
        const int number = zelk::NLFIND(g_table, v.name);
        if (number == 0) zelk::fuzz::finding(std::string(how) + ": variable lost from the table: " + v.name);
        if (zelk::RDTST(g_table, number)) continue;
        for (std::size_t b = 0; b < v.bytes; ++b)
            if (g_arena[v.offset + b] != kFill)
                zelk::fuzz::finding(std::string(how) + ": " + v.name + " changed but not marked as set");
    }
}

// What one reading left: its status (or its fatal message) and the bytes of
// every variable.
struct Outcome {
    std::int32_t status = -99;
    std::string fatal;
    std::vector<unsigned char> arena;
};

Outcome read_once(int unit, int options, const char* how) {
    fill_arena();
    zelk::test_support::reset_records(zelk::test_support::kNamelist);
    Outcome o;
    try {
        if (unit < 0) zelk::RDOPEN("nla");
        zelk::RDNAM(unit, g_table, options, o.status);
        if (o.status < 0 || o.status > 3)
            zelk::fuzz::finding(std::string(how) + ": status " + std::to_string(o.status));
    } catch (const zelk::Fatal& e) {
        // A fatal input error ends the run: a valid outcome.
        o.fatal = e.what();
    } catch (const zelk::InputError& e) {
        // So is an alternate file refused as bad input (saved as UTF-16 or
        // UTF-32 text).
        o.fatal = e.what();
    } catch (...) {
        zelk::fuzz::unexpected_exception();
    }
    check_after(how);
    o.arena = g_arena;
    return o;
}

// True when some line of the text begins with "<" (an include line).
bool has_include_line(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (text[pos] == '<') return true;
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelk::fuzz::init_report();
    // Echo and error listings go to unit 6; nobody reads them here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) zelk::fuzz::finding("cannot discard standard output");

    std::size_t at = kGuardBytes;
    for (Var& v : g_vars) {
        std::size_t n = 1;
        for (auto [lo, hi] : v.dims) n *= static_cast<std::size_t>(hi - lo + 1);
        v.bytes = n * static_cast<std::size_t>(v.size);
        v.offset = (at + 7) / 8 * 8;
        at = v.offset + v.bytes + kGuardBytes;
    }
    g_arena.assign(at, kGuard);

    std::memset(g_table, kGuard, sizeof g_table);
    std::memset(g_area, kGuard, sizeof g_area);
    zelk::NLOPEN(g_table, kNa, g_area, kNb, "plconn");
    for (Var& v : g_vars) {
        zelk::NLVAR(g_table, v.name, v.type, v.size, g_arena.data() + v.offset);
        for (auto [lo, hi] : v.dims) zelk::NLDIM(g_table, lo, hi);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = bytes.find('\0');
    const std::string_view first = bytes.substr(0, nul);
    const std::string_view second = nul == std::string_view::npos ? std::string_view{} : bytes.substr(nul + 1);
    zelk::fuzz::write_file("nla", first);
    zelk::fuzz::write_file("nlb", second);

    zelk::QuietErrors quiet;
    // Alternate file: go on after errors; list and skip to ";"; the
    // constants file's options (heading, echo, stop at the first error).
    const Outcome alt = read_once(-1, 0, "alternate file, options 0");
    read_once(-1, 110, "alternate file, options 110");
    read_once(-1, 1201, "alternate file, options 1201");
    // Standard input, where "<nlb" opens the second file.
    if (std::freopen("nla", "rb", stdin) == nullptr) zelk::fuzz::finding("cannot read the scratch file as stdin");
    const Outcome in = read_once(5, 11, "standard input, options 11");
    // Without include lines both ways of reading see the same lines; echo
    // and listing change nothing that is read. A file that looks like
    // UTF-16 or UTF-32 text is refused as an alternate file before it is
    // read, while standard input is read as the bytes come.
    const bool wide = !zelk::platform::wide_text_problem(first.substr(0, 32)).empty();
    if (!has_include_line(first) && !wide &&
        (alt.status != in.status || alt.fatal != in.fatal || alt.arena != in.arena))
        zelk::fuzz::finding("the same text read differently from standard input and as the alternate file");
    std::freopen("/dev/null", "rb", stdin);
    zelk::test_support::reset_records(zelk::test_support::kNamelist);
    return 0;
}
