/*
 * Implements the generator's random stream. SplitMix64 mixes a seed, or a parent seed plus a
 * label, into well-spread 64-bit values, and the Rng constructor uses two of them to pick an odd
 * stream increment and a starting state for a PCG32 step. Every draw goes through NextU32. Uniform
 * builds a 53-bit fraction from two 32-bit outputs, and the ranged, integer, normal and chance
 * draws are built on those two. The order of calls alone therefore fixes which numbers a seed
 * yields.
 */
#include "rng.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fpsynth {

std::uint64_t SplitMix64(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t DeriveSeed(std::uint64_t seed, std::uint64_t label) {
  // The label is multiplied by an odd constant before the XOR, so nearby labels differ in many
  // bits. The first SplitMix64 output is discarded and only the second is returned.
  std::uint64_t state = seed ^ (label * 0xD1B54A32D192ED03ULL);
  SplitMix64(state);
  return SplitMix64(state);
}

Rng::Rng(std::uint64_t seed) {
  std::uint64_t mix = seed;
  increment_ = (SplitMix64(mix) << 1) | 1U;  // the stream must be odd
  state_ = SplitMix64(mix);
  // Advances once, so the first value a caller sees already comes from a stepped state.
  NextU32();
}

std::uint32_t Rng::NextU32() {
  const std::uint64_t old = state_;
  state_ = old * 6364136223846793005ULL + increment_;
  // The output is built from the old state, not the new one. Its top 5 bits choose a rotation of
  // 0..31, and the `& 31` keeps a rotation of 0 from shifting by 32.
  const auto xorshifted = static_cast<std::uint32_t>(((old >> 18U) ^ old) >> 27U);
  const auto rotation = static_cast<std::uint32_t>(old >> 59U);
  return (xorshifted >> rotation) | (xorshifted << ((32U - rotation) & 31U));
}

double Rng::Uniform() {
  // The first draw shifted left by 21 fills bits 21..52 and the second shifted right by 11 fills
  // bits 0..20, so the XOR never overlaps. Times 2^-53 this gives at most (2^53 - 1) / 2^53, below
  // 1.
  const std::uint64_t bits = (static_cast<std::uint64_t>(NextU32()) << 21U) ^ (NextU32() >> 11U);
  return static_cast<double>(bits) * 0x1.0p-53;
}

double Rng::Uniform(double lo, double hi) {
  return lo + (hi - lo) * Uniform();
}

int Rng::UniformInt(int lo, int hi) {
  // Widened to 64 bits so that hi - lo + 1 cannot overflow int. Multiply-then-shift maps the
  // 32-bit draw onto 0..span-1; with span 6, the values 0..2^32-1 fall evenly into 0..5.
  const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo + 1);
  return lo + static_cast<int>((static_cast<std::uint64_t>(NextU32()) * span) >> 32U);
}

double Rng::Normal() {
  // This is the Box-Muller form: u1 is never 0, so the log stays finite.
  const double u1 = 1.0 - Uniform();  // (0, 1]
  const double u2 = Uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

double Rng::Normal(double sigma, double limit) {
  // Values are clamped, not redrawn, so draws beyond the limit pile up at exactly +-limit.
  return std::clamp(sigma * Normal(), -limit, limit);
}

float Rng::RoughNormal() {
  // Four uniforms on [0, 1) sum to mean 2, variance 1/3.
  constexpr double kScale = 1.7320508075688772 / 4294967296.0;  // sqrt(3) / 2^32
  const std::int64_t sum = static_cast<std::int64_t>(NextU32()) + NextU32() + NextU32() + NextU32();
  // Four 32-bit values average 2 * 2^32 = 2^33, so subtracting 2^33 centres the sum. Scaling by
  // sqrt(3) / 2^32 turns variance 1/3 into 1, and the extremes +-2 * 2^32 become about +-3.46.
  return static_cast<float>(static_cast<double>(sum - (std::int64_t{1} << 33)) * kScale);
}

bool Rng::Chance(double probability) {
  // A probability of 0 or less never fires, and 1 or more always does, because Uniform stays below
  // 1.
  return Uniform() < probability;
}

}  // namespace fpsynth
