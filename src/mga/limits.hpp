// The sizes the evaluator works within, so that it needs no allocation.
#pragma once

namespace zelk::mga {

inline constexpr int kMaxBodies = 16;      // bodies in a sequence
inline constexpr int kMaxSearchRevs = 5;   // revolutions a leg's search tries
inline constexpr int kMaxCandidates = 2 * kMaxSearchRevs + 1;

}  // namespace zelk::mga
