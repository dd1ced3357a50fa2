#pragma once
// Registration templates for benches that need many: a few hundred or thousand distinct fingers
// (synthetic ones made by fpsynth and cached in a file, or the fingers of folders of real
// prints), each enrolled from four impressions with a fifth as its probe, and varied cheaply
// into as many templates as wanted by placing each finger again (turned and moved).

#include <cstdint>
#include <string>
#include <vector>

namespace fpbench {

using Bytes = std::vector<std::uint8_t>;

struct Fingers {
  std::vector<Bytes> templates;  // one registration template a finger
  std::vector<Bytes> probes;     // the same finger's fifth impression, a verification set
};

// `count` fingers of set `seed`: read from `cache` when it holds them, else made on `threads`
// threads (about 0.2 s of CPU time a finger) and written there. Fingers whose enrolment or
// probe fails are left out.
Fingers LoadOrMakeFingers(std::uint64_t seed, int count, int threads, const std::string& cache);

// The fingers of folders of real prints (FFF_I.ext, FOLDER[:PPI], 500 ppi by default):
// impressions 1-4 enrolled, impression 5 the probe.
Fingers RealFingers(const std::vector<std::string>& folders);

// Template `k` of a gallery made from `bases`: base k % size, placed again by a turn of up to
// 15 degrees about the picture's centre and a move of up to 20 px, chosen from k (k below the
// number of bases: unchanged). Minutiae moved off the picture are left out; the cylinders are
// kept (they do not change with the finger's placement); the ridge flow is taken from where
// each cell was and turned.
Bytes PlacedTemplate(const std::vector<Bytes>& bases, std::uint64_t k);

}  // namespace fpbench
