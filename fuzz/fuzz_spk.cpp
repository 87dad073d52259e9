// Fuzz target: the SPK kernel reader over arbitrary file bytes.
//
// The bytes are parsed as a kernel (an exact-length heap copy, so a read
// past the end shows under AddressSanitizer). Allowed outcomes: a refusal
// (zelk::InputError), or a kernel whose every segment can then be
// evaluated at the ends and the middle of its coverage and just outside it,
// alone and chained to the solar-system barycentre and the Sun, with a
// status and no fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "bodies/spk.hpp"
#include "diag/errout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::shared_ptr<const zelk::SpkKernel> k;
    try {
        k = zelk::SpkKernel::parse(std::span<const unsigned char>(data, size), "fuzz.bsp");
    } catch (const zelk::InputError&) {
        return 0;
    }
    for (const zelk::SpkSegment& s : k->segments()) {
        const double span = s.last - s.first;
        for (double t : {s.first, s.last, s.first + 0.5 * span, s.first - 1.0, s.last + 1.0, std::nan("")}) {
            double out[6];
            for (int center : {s.center, zelk::kNaifSsb, zelk::kNaifSun, 399}) {
                (void)k->state(out, s.target, center, t);
            }
        }
        double first, last;
        (void)k->coverage(s.target, zelk::kNaifSun, first, last);
    }
    return 0;
}
