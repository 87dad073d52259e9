// Fuzz target: the INPUTS group reader over arbitrary file text.
//
// Allowed outcomes: a parsed group or zelk::InputError. Anything else (a
// crash, a sanitizer report, a hang, another exception) is a finding. A group
// that parses is written back in canonical form and read again: the second
// reading must give the same values.
//
// Blanks and tabs only separate, so a short input is also read with each of
// them repeated kStretch times: it must give the same values, or be refused
// too, unless the stretching alone takes a line past the reader's limit on
// the length of a line (which it must then refuse).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "diag/errout.hpp"
#include "report/inputs.hpp"
#include "fuzz_support.hpp"

namespace {

void put(std::string& s, const char* name, const std::int32_t* v, int n) {
    s += ' ';
    s += name;
    s += '=';
    for (int i = 0; i < n; ++i) {
        s += std::to_string(v[i]);
        s += i + 1 < n ? "," : "";
    }
}

constexpr std::size_t kStretchBelow = 1024;  // inputs shorter than this are stretched
constexpr std::size_t kStretch = 16;

bool same(const zelk::Inputs& a, const zelk::Inputs& b) {
    for (int i = 0; i < 2; ++i)
        if (a.IP[i] != b.IP[i]) return false;
    for (int i = 0; i < 6; ++i)
        if (a.LDATE[i] != b.LDATE[i] || a.ADATE[i] != b.ADATE[i]) return false;
    return a.NREV == b.NREV && a.IOPT == b.IOPT;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelk::fuzz::init_report();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zelk::Inputs in;
    bool refused = false;
    try {
        in = zelk::parse_inputs(text, "fuzz.dat");
    } catch (const zelk::InputError& e) {
        if (std::string_view(e.what()).substr(0, 8) != "fuzz.dat")
            zelk::fuzz::finding(std::string("message without the file name: ") + e.what());
        refused = true;
    } catch (...) {
        zelk::fuzz::unexpected_exception();
    }

    if (size < kStretchBelow) {
        std::string stretched;
        for (char c : text) stretched.append(c == ' ' || c == '\t' ? kStretch : 1, c);
        zelk::Inputs wide;
        bool wide_refused = false;
        try {
            wide = zelk::parse_inputs(stretched, "fuzz.dat");
        } catch (const zelk::InputError&) {
            wide_refused = true;
        } catch (...) {
            zelk::fuzz::unexpected_exception();
        }
        std::size_t longest = 0, length = 0;
        for (char c : stretched) {
            length = c == '\n' ? 0 : length + 1;
            longest = std::max(longest, length);
        }
        if (longest > zelk::kMaxDataFileLine) {
            if (!wide_refused) zelk::fuzz::finding("a line longer than the limit was read");
        } else if (wide_refused != refused || (!refused && !same(in, wide))) {
            zelk::fuzz::finding("more blanks between the same tokens read differently");
        }
    }
    if (refused) return 0;

    std::string canon = "&INPUTS";
    put(canon, "IP", in.IP, 2);
    put(canon, "LDATE", in.LDATE, 6);
    put(canon, "ADATE", in.ADATE, 6);
    put(canon, "NREV", &in.NREV, 1);
    put(canon, "IOPT", &in.IOPT, 1);
    canon += " &END\n";
    zelk::Inputs again;
    try {
        again = zelk::parse_inputs(canon, "canonical");
    } catch (...) {
        zelk::fuzz::finding("canonical form refused: " + canon);
    }
    if (!same(in, again)) zelk::fuzz::finding("canonical form reads back differently: " + canon);
    return 0;
}
