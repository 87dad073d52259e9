// The transfer-orbit store: 21 slots that keep a current orbit together
// with its central-body record, so a caller can set the pair aside and bring
// it back later.
#pragma once

#include <cstdint>

namespace zelk {

// ORBSAV(index): index > 0 saves the current orbit and CENBOD into slot
// |index|, index < 0 restores them from it; |index| = 111111 names slot 0.
// Slots 0..20 start with every byte zero (restoring an unused slot gives a
// zero orbit and central body 0 with zero constants). A restore leaves the
// slot as it was.
// Fatal: "0ORBSAV: zero index specified" for index 0; "0ORBSAV: index names
// no slot" for |index| from 21 to 111110 or above 111111.
void ORBSAV(std::int32_t index);

}  // namespace zelk
