#include "search/orbit_store.hpp"

#include <cstddef>
#include <cstring>
#include <span>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/cenbod.hpp"
#include "include/orbit.hpp"

namespace zelk {
namespace {

struct Slot {
    double orbit[12];
    std::int32_t words[40];  // the leading 160 bytes of CENBOD: gm through body
    char name[12];
};

constinit thread_local Slot t_slots[21]{};

}  // namespace

void ORBSAV(std::int32_t index) {
    bool trace;
    BTRACE(trace, "orbsav");
    if (trace) trace_values(index);

    if (index == 0) ERROUT("0ORBSAV: zero index specified");
    const std::int64_t magnitude = index < 0 ? -static_cast<std::int64_t>(index) : index;
    // Only 1..20 and the 111111 alias of slot 0 name a slot; anything else
    // would read or write outside the store.
    if (magnitude != 111111 && magnitude > 20) ERROUT("0ORBSAV: index names no slot");
    Slot& slot = t_slots[magnitude == 111111 ? 0 : magnitude];

    // Each item is copied whole: the twelve orbit values, the numeric part
    // of the central-body record and its name.
    static_assert(sizeof(Slot::orbit) == sizeof(Orbit));
    static_assert(sizeof(Slot::words) == offsetof(Cenbod, name));
    if (index > 0) {
        std::memcpy(slot.orbit, &CURORB, sizeof slot.orbit);
        std::memcpy(slot.words, &CENBOD, sizeof slot.words);
        std::memcpy(slot.name, CENBOD.name, sizeof slot.name);
    } else {
        std::memcpy(&CURORB, slot.orbit, sizeof slot.orbit);
        std::memcpy(&CENBOD, slot.words, sizeof slot.words);
        std::memcpy(CENBOD.name, slot.name, sizeof slot.name);
    }

    FTRACE(trace, "orbsav");
    if (trace) {
        double orbit[12];
        std::memcpy(orbit, &CURORB, sizeof orbit);
        trace_values(std::span<const double>(orbit, 12));
    }
}

}  // namespace zelk
