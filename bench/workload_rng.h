// A small deterministic random generator for the workload generator: the same seed gives the
// same numbers on every machine and compiler (the standard library's distributions do not
// promise that, so none is used).
#pragma once

#include <cstdint>

namespace workload {

// SplitMix64: a 64-bit counter passed through a mixing function. Fast, and good enough to pick
// shapes and hits; streams for different purposes are made by mixing a tag into the seed.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  // A generator for one purpose (tag) of one item (index) under a run's seed.
  Rng(uint64_t seed, uint64_t index, uint64_t tag) : state_(Mix(Mix(seed ^ Mix(tag)) + index)) {}

  uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15ull;
    return Mix(state_);
  }
  // A number from 0 to bound - 1 (bound > 0).
  uint32_t Below(uint32_t bound) {
    return static_cast<uint32_t>(((Next() >> 32) * static_cast<uint64_t>(bound)) >> 32);
  }
  // A number from low to high inclusive.
  uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }
  // True with probability numerator / 1000.
  bool PerMille(uint32_t numerator) { return Below(1000) < numerator; }
  // A number in [0, 1) with 53 random bits.
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

  static uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

}  // namespace workload
