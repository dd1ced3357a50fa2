#pragma once
// One fuzz input through every reader of the codec. A broken invariant aborts, so both the
// mutation driver and libFuzzer report it; crashes and bad reads are left to the sanitizers.

#include <cstdio>
#include <cstdlib>
#include <span>

#include "wsq/codec.h"

namespace wsq::fuzzing {

inline void DecodeOne(std::span<const std::uint8_t> bytes) {
  const DecodeResult d = Decode(bytes);
  const FactsResult f = ReadFacts(bytes);
  if (d.ok()) {
    const GreyPicture& p = d.picture;
    const bool sane = p.width >= kMinSide && p.height >= kMinSide &&
                      p.pixels.size() == static_cast<std::size_t>(p.width) * p.height;
    // A file that decodes must also have readable headers.
    if (!sane || !f.ok()) {
      std::fprintf(stderr, "wsq fuzz: decoded picture breaks its contract\n");
      std::abort();
    }
  } else if (!d.picture.pixels.empty() || d.error.message.empty()) {
    std::fprintf(stderr, "wsq fuzz: refusal without a reason or with pixels\n");
    std::abort();
  }
}

}  // namespace wsq::fuzzing
