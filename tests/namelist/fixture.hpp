// A small namelist "test" with a variable of every type and shape, each with
// guard cells before and after it, and helpers that read a text through the
// alternate input and collect the console output and any fatal message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "diag/errout.hpp"
#include "include/state.hpp"
#include "namelist/namelist.hpp"
#include "platform/format.hpp"
#include "support/run.hpp"

namespace zelk::test {

inline constexpr unsigned char kGuardByte = 0xA5;

// N elements of T between two guard cells of the same size.
template <class T, int N>
struct Guarded {
    T lo[2];
    T v[N];
    T hi[2];
    Guarded() { std::memset(static_cast<void*>(this), kGuardByte, sizeof *this); }
    bool guards_intact() const {
        const auto* a = reinterpret_cast<const unsigned char*>(lo);
        const auto* b = reinterpret_cast<const unsigned char*>(hi);
        for (std::size_t i = 0; i < sizeof lo; ++i)
            if (a[i] != kGuardByte || b[i] != kGuardByte) return false;
        return true;
    }
};

struct ReadResult {
    std::int32_t status = -99;
    std::string out;  // unit 6
    std::string err;  // unit 0 (the trace unit: ERROUT's record)
    bool fatal = false;
    std::string fatal_message;
    std::vector<std::string> lines() const { return RunResult::split(out); }
};

class NamelistTest : public ::testing::Test {
protected:
    static constexpr int kNa = 200;
    static constexpr int kNb = 300;

    // Work areas with guards after them.
    std::int32_t table_[kNa + 4];
    char area_[kNb + 16];

    Guarded<double, 13> plgm;        // R8 (0:12)
    Guarded<double, 5> ring;         // R8 (1:5)
    Guarded<double, 24> aa;          // R8 (1:12, 1:2)
    Guarded<float, 3> sgl;           // R4 (1:3)
    Guarded<std::int32_t, 13> nsat;  // I (0:12)
    Guarded<std::int32_t, 1> ipmax;  // I scalar
    Guarded<std::int32_t, 1> j2off;  // L scalar
    Guarded<std::int32_t, 3> flags;  // L (1:3)
    Guarded<char, 13 * 12> plname;   // C*12 (0:12)
    Guarded<char, 20> title;         // C*20 scalar
    Guarded<std::int32_t, 1> odd;    // type X: refused when read

    ScratchDir dir_;

    void SetUp() override {
        test_support::reset_records(test_support::kNamelist);
        std::memset(table_, kGuardByte, sizeof table_);
        std::memset(area_, kGuardByte, sizeof area_);
        for (double& x : plgm.v) x = -1.0;
        for (double& x : ring.v) x = -1.0;
        for (double& x : aa.v) x = -1.0;
        for (float& x : sgl.v) x = -1.0f;
        for (auto& x : nsat.v) x = -1;
        ipmax.v[0] = -1;
        j2off.v[0] = -1;
        for (auto& x : flags.v) x = -1;
        std::memset(plname.v, '-', sizeof plname.v);
        std::memset(title.v, '-', sizeof title.v);
        odd.v[0] = -1;

        NLOPEN(table_, kNa, area_, kNb, "test");
        NLVAR(table_, "plgm", 'R', 8, plgm.v);
        NLDIM(table_, 0, 12);
        NLVAR(table_, "ring", 'R', 8, ring.v);
        NLDIM(table_, 1, 5);
        NLVAR(table_, "aa", 'R', 8, aa.v);
        NLDIM(table_, 1, 12);
        NLDIM(table_, 1, 2);
        NLVAR(table_, "sgl", 'R', 4, sgl.v);
        NLDIM(table_, 1, 3);
        NLVAR(table_, "nsat", 'I', 4, nsat.v);
        NLDIM(table_, 0, 12);
        NLVAR(table_, "ipmax", 'I', 4, ipmax.v);
        NLVAR(table_, "j2off", 'L', 4, j2off.v);
        NLVAR(table_, "flags", 'L', 4, flags.v);
        NLDIM(table_, 1, 3);
        NLVAR(table_, "plname", 'C', 12, plname.v);
        NLDIM(table_, 0, 12);
        NLVAR(table_, "title", 'C', 20, title.v);
        NLVAR(table_, "odd", 'X', 4, odd.v);
    }

    void TearDown() override {
        EXPECT_TRUE(all_guards_intact());
        NLCLOS(table_);
        test_support::reset_records(test_support::kNamelist);
    }

    bool all_guards_intact() const {
        for (int i = kNa; i < kNa + 4; ++i) {
            std::uint32_t w;
            std::memcpy(&w, &table_[i], 4);
            if (w != 0xA5A5A5A5u) return false;
        }
        for (int i = kNb; i < kNb + 16; ++i)
            if (static_cast<unsigned char>(area_[i]) != kGuardByte) return false;
        return plgm.guards_intact() && ring.guards_intact() && aa.guards_intact() && sgl.guards_intact() &&
               nsat.guards_intact() && ipmax.guards_intact() && j2off.guards_intact() && flags.guards_intact() &&
               plname.guards_intact() && title.guards_intact() && odd.guards_intact();
    }

    std::string name_at(int p) const { return std::string(plname.v + 12 * p, 12); }

    // Reads TEXT (a file's contents) as the alternate input on unit -1,
    // after closing whatever the last reading left open.
    ReadResult read(const std::string& text, int options) {
        test_support::reset_records(test_support::kNamelist);
        const auto path = dir_.write("input.txt", text);
        ReadResult r;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        try {
            RDOPEN(path.string());
            RDNAM(-1, table_, options, r.status);
        } catch (const Fatal& e) {
            r.fatal = true;
            r.fatal_message = e.what();
        }
        r.out = ::testing::internal::GetCapturedStdout();
        r.err = ::testing::internal::GetCapturedStderr();
        return r;
    }

    // The first message that RDERR listed (options with listing on).
    static std::string first_line(const ReadResult& r) {
        const auto l = r.lines();
        return l.empty() ? std::string("<no output>") : l.front();
    }
};

}  // namespace zelk::test
