// Deterministic mutation fuzzing of the WSQ reader, for compilers without libFuzzer:
//   wsq_fuzz [--iterations N] [--seed S] [seed.wsq ...]
// Seeds are a few files made here plus any given. Every input goes through fuzz_one.h; run it
// in the sanitizer build to catch bad reads.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_one.h"
#include "test_pictures.h"

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed | 1) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

// Values that tend to sit on boundaries of lengths, sizes and markers.
constexpr std::uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xA0,
                                         0xA1, 0xA2, 0xA3, 0xA6, 0xFE, 0xFF};

void Mutate(std::vector<std::uint8_t>& b, Random& rng) {
  if (b.empty()) {
    b.push_back(0xFF);
    return;
  }
  const std::size_t at = rng.Below(b.size());
  switch (rng.Below(8)) {
    case 0:  // flip one bit
      b[at] ^= static_cast<std::uint8_t>(1u << rng.Below(8));
      break;
    case 1:  // boundary byte
      b[at] = kInteresting[rng.Below(sizeof kInteresting)];
      break;
    case 2:  // 16-bit field set to a boundary
      if (at + 1 < b.size()) {
        const std::uint16_t v[] = {0x0000, 0x0001, 0x0002, 0x0003, 0x7FFF, 0xFFFF, 0x8000};
        const std::uint16_t x = v[rng.Below(std::size(v))];
        b[at] = static_cast<std::uint8_t>(x >> 8);
        b[at + 1] = static_cast<std::uint8_t>(x);
      }
      break;
    case 3:  // cut the tail
      b.resize(at);
      break;
    case 4:  // delete a run
      b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
              b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + 1 + rng.Below(16))));
      break;
    case 5:  // insert random bytes
      for (std::size_t i = 0, n = 1 + rng.Below(8); i < n; ++i) {
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at),
                 static_cast<std::uint8_t>(rng.Next()));
      }
      break;
    case 6: {  // duplicate a chunk elsewhere (repeats segments and markers)
      const std::size_t len = std::min(b.size() - at, 1 + rng.Below(64));
      const std::vector<std::uint8_t> chunk(b.begin() + static_cast<std::ptrdiff_t>(at),
                                            b.begin() + static_cast<std::ptrdiff_t>(at + len));
      const std::size_t to = rng.Below(b.size());
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(to), chunk.begin(), chunk.end());
      break;
    }
    default:  // random byte
      b[at] = static_cast<std::uint8_t>(rng.Next());
      break;
  }
}

std::vector<std::uint8_t> Load(const char* file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = 2000;
  std::uint64_t seed = 1;
  std::vector<std::vector<std::uint8_t>> seeds = {wsq::testing::RidgeWsq(64, 48),
                                                  wsq::testing::RidgeWsq(33, 70, 2.25f),
                                                  wsq::testing::RidgeWsq(96, 40, 4.0f)};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
      iterations = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      seeds.push_back(Load(argv[i]));
    }
  }
  Random rng(seed);
  for (const auto& s : seeds)
    wsq::fuzzing::DecodeOne(s);
  for (long i = 0; i < iterations; ++i) {
    std::vector<std::uint8_t> input = seeds[rng.Below(seeds.size())];
    for (std::size_t m = 0, n = 1 + rng.Below(4); m < n; ++m)
      Mutate(input, rng);
    wsq::fuzzing::DecodeOne(input);
  }
  std::printf("wsq fuzz: %ld inputs from %zu seeds, no fault\n", iterations, seeds.size());
  return 0;
}
