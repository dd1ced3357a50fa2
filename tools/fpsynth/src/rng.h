#pragma once
// The generator's own random numbers: a PCG32 stream seeded through SplitMix64. Its output is
// fixed by the algorithm, unlike the standard library's distributions, so a seed gives the same
// prints with every compiler and library.

#include <cstdint>

namespace fpsynth {

// One SplitMix64 step: advances `state` and returns a well-mixed 64-bit value.
std::uint64_t SplitMix64(std::uint64_t& state);

// A seed derived from a parent seed and a label (finger number, stage number, ...).
std::uint64_t DeriveSeed(std::uint64_t seed, std::uint64_t label);

class Rng {
 public:
  explicit Rng(std::uint64_t seed);

  std::uint32_t NextU32();
  double Uniform();                      // [0, 1)
  double Uniform(double lo, double hi);  // [lo, hi)
  int UniformInt(int lo, int hi);        // lo .. hi inclusive; REQUIRES: lo <= hi
  double Normal();                       // mean 0, standard deviation 1
  // Mean 0, standard deviation 1, bell-shaped within +-3.5 (sum of four uniforms); for
  // per-pixel noise, where exact tails do not matter and speed does.
  float RoughNormal();
  double Normal(double sigma, double limit);  // sigma * Normal(), clamped to +-limit
  bool Chance(double probability);

 private:
  std::uint64_t state_ = 0;
  std::uint64_t increment_ = 1;
};

}  // namespace fpsynth
