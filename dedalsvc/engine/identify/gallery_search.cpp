/*
 * Runs one probe against a class gallery with one matcher context per lane. Threads claim pieces
 * of kPiece positions from a shared counter in ascending order. Each thread keeps its first match
 * in its own lane and lowers a shared bound that stops later pieces above it. The caller's thread
 * works lane 0, and the lowest position found over all lanes wins.
 */
#include "gallery_search.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <system_error>
#include <thread>

namespace {

// Lowers `target` to `value` when that is lower.
void LowerTo(std::atomic<int>& target, int value) {
  // On failure, compare_exchange_weak reloads seen, so the loop ends once another thread has
  // stored a value no higher than this one.
  int seen = target.load(std::memory_order_relaxed);
  while (value < seen && !target.compare_exchange_weak(seen, value, std::memory_order_acq_rel)) {
  }
}

}  // namespace

CGallerySearch::CGallerySearch(int threads) {
  threads = std::clamp(threads, 1, kMaxThreads);
  for (int i = 0; i < threads; ++i) {
    McHandle mc = nullptr;
    // Only contexts that open get a lane, and the first failure stops opening more.
    if (McCreateContext(&mc) != FP_OK) break;
    Lane& lane = lanes_.emplace_back();
    lane.mc = mc;
    lane.scores.resize(kPiece);
    lane.decisions.resize(kPiece);
  }
}

CGallerySearch::~CGallerySearch() {
  for (Lane& lane : lanes_)
    McCloseContext(lane.mc);
}

GalleryMatch CGallerySearch::FirstMatch(const CClassGallery& gallery,
                                        std::span<const std::uint8_t> probe, double level) {
  const int size = gallery.Size();
  if (size == 0 || lanes_.empty()) return {};
  for (Lane& lane : lanes_) {
    // The level is set on every context before any thread starts, so all lanes judge alike. A
    // refusal by any context gives no match.
    if (McSetSecurityLevel(lane.mc, level) != FP_OK) return {};
    lane.found = {};
  }
  // This is ceiling division: 2049 templates make 9 pieces, the last holding one.
  const int pieces = (size + kPiece - 1) / kPiece;
  std::atomic<int> next{0};
  std::atomic<int> lowest{INT_MAX};

  auto run = [&](Lane& lane) {
    for (;;) {
      const int piece = next.fetch_add(1, std::memory_order_relaxed);
      if (piece >= pieces) return;
      const int first = piece * kPiece;
      // A match below this piece is known: nothing here can come first.
      if (lowest.load(std::memory_order_acquire) < first) return;
      const int count = std::min(kPiece, size - first);
      McIdentifyFeatures(lane.mc, gallery.GalleryOf(first), CClassGallery::IndexOf(first), count,
                         static_cast<int>(probe.size()), probe.data(), lane.scores.data(),
                         lane.decisions.data());
      for (int k = 0; k < count; ++k) {
        if (!lane.decisions[static_cast<std::size_t>(k)]) continue;
        lane.found = {first + k, lane.scores[static_cast<std::size_t>(k)]};
        LowerTo(lowest, first + k);
        return;  // every piece this thread claims later lies above
      }
    }
  };

  // There are never more helpers than pieces beyond the first. A gallery of 100 templates is one
  // piece and runs on the caller's thread alone.
  const int helpers = std::min(Threads(), pieces) - 1;
  std::vector<std::jthread> workers;
  workers.reserve(static_cast<std::size_t>(std::max(helpers, 0)));
  for (int i = 1; i <= helpers; ++i) {
    try {
      workers.emplace_back(run, std::ref(lanes_[static_cast<std::size_t>(i)]));
    } catch (const std::system_error&) {
      break;  // no thread: the others do its share
    }
  }
  run(lanes_[0]);
  // Destroying the jthreads joins them, so every lane's found is final before the lanes are read
  // below.
  workers.clear();  // joins

  GalleryMatch best;
  for (const Lane& lane : lanes_) {
    if (lane.found.Position >= 0 && (best.Position < 0 || lane.found.Position < best.Position))
      best = lane.found;
  }
  return best;
}
