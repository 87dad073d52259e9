// Fuzz target: the values of an explorer request (zelk serve).
//
// The fuzz bytes are lines "name=value" (a line without '=' is a name with
// an empty value), the form values of a request. Each set is read as a grid
// to scan and as a cell to report; allowed: a result or zelk::RequestError
// with a status of 400 or 413. A grid read must have bodies of the table,
// 0 to 99 revolutions, dates of the years 0100 to 9999 with a positive step,
// an atlas of 0 to ATLAS_MAX_REVS revolutions with constraints that
// validate_constraints takes and a ridge of 0 to 90 degrees, and at most the
// cell limit counting cells times layers; a cell read an objective from 1
// to 4, NREV from -99 to 99 and calendar dates that name a day.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bodies/constants_file.hpp"
#include "diag/errout.hpp"
#include "porkchop/scan_spec.hpp"
#include "fuzz_support.hpp"
#include "grid/atlas.hpp"
#include "serve/requests.hpp"

namespace {

constexpr std::int64_t kMaxCells = 250000;

const std::vector<zelk::BodyEntry>& bodies() {
    static const std::vector<zelk::BodyEntry> table = [] {
        zelk::PLCON();
        return zelk::body_table();
    }();
    return table;
}

bool in_table(int n) {
    for (const auto& b : bodies())
        if (b.number == n) return true;
    return false;
}

void check_range(const zelk::DateAxis& r) {
    if (r.count < 1 || !(r.first >= zelk::PORKCHOP_JD_FIRST) || !(r.at(r.count - 1) <= zelk::PORKCHOP_JD_LAST) ||
        !(r.step > 0.0))
        zelk::fuzz::finding("a grid request with a bad range");
}

void check_error(const zelk::RequestError& e) {
    if (e.status() != 400 && e.status() != 413)
        zelk::fuzz::finding("a request refused with a status other than 400 or 413");
    if (std::string_view(e.what()).empty()) zelk::fuzz::finding("a request refused without a message");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelk::fuzz::init_report();
    bodies();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zelk::RequestParams params;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        const std::size_t eq = line.find('=');
        params.emplace(std::string(line.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1)));
        at = end + 1;
    }
    try {
        const zelk::ScanSpec r = zelk::parse_scan_request(params, bodies(), kMaxCells);
        if (!in_table(r.IP[0]) || !in_table(r.IP[1]))
            zelk::fuzz::finding("a grid request with a body not in the table");
        if (r.nrev < 0 || r.nrev > 99) zelk::fuzz::finding("a grid request with a bad revolution count");
        check_range(r.launch);
        check_range(r.arrival);
        if (r.revs < 0 || r.revs > zelk::ATLAS_MAX_REVS) zelk::fuzz::finding("a grid request with bad --revs");
        if (r.ridge && !(*r.ridge >= 0.0 && *r.ridge <= 90.0)) zelk::fuzz::finding("a grid request with a bad ridge");
        try {
            zelk::validate_constraints(r.constraints);
        } catch (const zelk::InputError&) {
            zelk::fuzz::finding("a grid request with constraints the atlas refuses");
        }
        if (r.rows() > kMaxCells) zelk::fuzz::finding("a grid request over the cell limit");
    } catch (const zelk::RequestError& e) {
        check_error(e);
    } catch (...) {
        zelk::fuzz::unexpected_exception();
    }
    try {
        const zelk::CellRequest r = zelk::parse_cell_request(params, bodies());
        const zelk::Inputs& in = r.inputs;
        if (in.IOPT < 1 || in.IOPT > 4) zelk::fuzz::finding("a cell request with a bad objective");
        if (in.NREV < -99 || in.NREV > 99) zelk::fuzz::finding("a cell request with a bad NREV");
        for (const std::int32_t* d : {in.LDATE, in.ADATE})
            if (d[0] < 1 || d[0] > 12 || d[1] < 1 || d[1] > 31 || d[2] < 100 || d[2] > 9999 || d[3] > 23 || d[4] > 59 ||
                d[5] > 59)
                zelk::fuzz::finding("a cell request with a date that names no day");
    } catch (const zelk::RequestError& e) {
        check_error(e);
    } catch (...) {
        zelk::fuzz::unexpected_exception();
    }
    return 0;
}
