/*
 * Builds the finger sets for the gallery bench, either synthetic or read from real folders. Each
 * finger gets a registration template, enrolled from four pre-registration extractions, and a
 * verification probe from a fifth impression. Synthetic sets are made by worker threads, each with
 * its own Fx and Mc contexts, and are then written to a cache file that later runs read back.
 * PlacedTemplate then stretches these few bases into a large gallery by turning and moving copies
 * of them, so that no two gallery entries are identical.
 */
#include "gallery_templates.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "feature_set.h"
#include "flow_grid.h"
#include "fpengine/fx.h"
#include "fpengine/mc.h"
#include "fpengine/sample_file.h"
#include "fpengine/sample_format.h"
#include "fpsynth/fpsynth.h"
#include "plane.h"

namespace fpbench {
namespace {

// A cache of another feature format is made again. (Delete the file after a change to the
// extraction or enrolment: the cache cannot tell.)
constexpr char kCacheMagic[8] = {
    'F', 'P', 'G', 'A', 'L', 'C', 'v', static_cast<char>('0' + fpengine::kFeatureFormatVersion)};

// The buffer is sized by FxGetFeaturesLen for the purpose. The result is empty unless the call
// returns FP_OK and reports a set created. The quality codes are discarded.
Bytes ExtractSample(FxHandle fx, const Bytes& sample, int purpose) {
  int size = 0;
  FxGetFeaturesLen(purpose, &size, nullptr);
  Bytes out(static_cast<std::size_t>(size));
  int iq = 0, fq = 0, created = 0;
  const int r = FxExtractFeatures(fx, static_cast<int>(sample.size()), sample.data(), purpose, size,
                                  out.data(), &iq, &fq, &created);
  return r == FP_OK && created ? out : Bytes{};
}

Bytes Extract(FxHandle fx, const imageio::GreyImage& image, int purpose) {
  // The grey image is taken at fpsynth's fixed resolution, so no PPI argument applies here. An
  // image that BuildSample refuses yields an empty set.
  const auto sample =
      fpsample::BuildSample({image.width, image.height, fpsynth::kResolutionPpi}, image.pixels);
  return sample ? ExtractSample(fx, *sample, purpose) : Bytes{};
}

// A registration template of four pre-registration sets; empty when refused.
Bytes Enrol(McHandle mc, const std::vector<Bytes>& pre) {
  int size = 0;
  McGetFeaturesLen(MC_PURPOSE_REGISTRATION, 0, &size, nullptr);
  Bytes reg(static_cast<std::size_t>(size));
  // Needs at least four sets, all of pre[0]'s size, because that one size is passed for every
  // entry in the list.
  const std::uint8_t* list[4] = {pre[0].data(), pre[1].data(), pre[2].data(), pre[3].data()};
  int created = 0;
  const int r = McGenerateRegTemplate(mc, 0, 4, static_cast<int>(pre[0].size()), list, size,
                                      reg.data(), nullptr, &created);
  return r == FP_OK && created ? reg : Bytes{};
}

// Finger `finger` of the set: its template and probe, or empty ones.
void MakeFinger(FxHandle fx, McHandle mc, std::uint64_t seed, int finger, Bytes& reg,
                Bytes& probe) {
  const fpsynth::SyntheticFinger f = fpsynth::GenerateFinger(seed, finger, 5, {});
  // A finger that did not yield all five impressions leaves both reg and probe empty.
  if (f.impressions.size() != 5) return;
  std::vector<Bytes> pre;
  for (int i = 0; i < 4; ++i) {
    pre.push_back(
        Extract(fx, f.impressions[static_cast<std::size_t>(i)], FX_PURPOSE_PREREGISTRATION));
    if (pre.back().empty()) return;
  }
  probe = Extract(fx, f.impressions[4], FX_PURPOSE_VERIFICATION);
  if (probe.empty()) return;
  reg = Enrol(mc, pre);
  // Clearing the probe when enrolment fails keeps reg and probe empty together. LoadOrMakeFingers
  // then drops the finger by testing reg alone.
  if (reg.empty()) probe.clear();
}

// The layout is 8 magic bytes, a uint32 requested count, then the templates list and the probes
// list. Each list is a uint32 item count followed by items, each a uint32 size plus its bytes, in
// native byte order. The limits of 1,000,000 items and 65536 bytes bound the resizes. A false
// return can leave out partly filled.
bool ReadCache(const std::string& path, int count, Fingers& out) {
  std::ifstream in(path, std::ios::binary);
  char magic[8] = {};
  std::uint32_t n = 0;
  if (!in.read(magic, 8) || std::string(magic, 8) != std::string(kCacheMagic, 8)) return false;
  // The count checked is the number of fingers requested, not the number kept, so a cache made for
  // 1000 fingers is never reused for 500.
  if (!in.read(reinterpret_cast<char*>(&n), 4) || n != static_cast<std::uint32_t>(count)) {
    return false;
  }
  for (auto* list : {&out.templates, &out.probes}) {
    std::uint32_t items = 0;
    if (!in.read(reinterpret_cast<char*>(&items), 4) || items > 1000000) return false;
    list->resize(items);
    for (Bytes& b : *list) {
      std::uint32_t size = 0;
      if (!in.read(reinterpret_cast<char*>(&size), 4) || size > 65536) return false;
      b.resize(size);
      if (!in.read(reinterpret_cast<char*>(b.data()), size)) return false;
    }
  }
  return true;
}

void WriteCache(const std::string& path, int count, const Fingers& f) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(kCacheMagic, 8);
  const auto n = static_cast<std::uint32_t>(count);
  out.write(reinterpret_cast<const char*>(&n), 4);
  for (const auto* list : {&f.templates, &f.probes}) {
    const auto items = static_cast<std::uint32_t>(list->size());
    out.write(reinterpret_cast<const char*>(&items), 4);
    for (const Bytes& b : *list) {
      const auto size = static_cast<std::uint32_t>(b.size());
      out.write(reinterpret_cast<const char*>(&size), 4);
      out.write(reinterpret_cast<const char*>(b.data()), size);
    }
  }
}

std::uint64_t Mix(std::uint64_t x) {  // SplitMix64's finaliser
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A value in [-1, 1] from bits of `h`.
double Unit(std::uint64_t h, int shift) {
  // Takes 16 bits starting at shift. For example, 0 gives -1 and 65535 gives 65535/32767.5 - 1 =
  // 1.
  return static_cast<double>((h >> shift) & 0xFFFF) / 32767.5 - 1.0;
}

}  // namespace

Fingers LoadOrMakeFingers(std::uint64_t seed, int count, int threads, const std::string& cache) {
  Fingers out;
  if (ReadCache(cache, count, out)) return out;
  // Clears whatever a failed ReadCache left behind.
  out = {};
  std::vector<Bytes> regs(static_cast<std::size_t>(count)), probes(regs.size());
  std::atomic<int> next{0};
  auto work = [&] {
    FxHandle fx = nullptr;
    McHandle mc = nullptr;
    FxCreateContext(&fx);
    McCreateContext(&mc);
    // Each thread claims finger numbers from the shared counter and writes only its own slot of
    // regs and probes, so the slots need no lock. Fingers are numbered from 1 for the generator.
    for (int f; (f = next.fetch_add(1)) < count;) {
      MakeFinger(fx, mc, seed, f + 1, regs[static_cast<std::size_t>(f)],
                 probes[static_cast<std::size_t>(f)]);
      if ((f + 1) % 100 == 0) std::fprintf(stderr, "  %d fingers made\n", f + 1);
    }
    McCloseContext(mc);
    FxCloseContext(fx);
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(1, threads); ++t)
    pool.emplace_back(work);
  for (auto& t : pool)
    t.join();
  // Fingers are kept in index order with failed ones skipped. Probe f therefore always belongs to
  // template f, and fewer than count may remain.
  for (std::size_t f = 0; f < regs.size(); ++f) {
    if (regs[f].empty()) continue;
    out.templates.push_back(std::move(regs[f]));
    out.probes.push_back(std::move(probes[f]));
  }
  WriteCache(cache, count, out);
  return out;
}

Fingers RealFingers(const std::vector<std::string>& folders) {
  Fingers out;
  FxHandle fx = nullptr;
  McHandle mc = nullptr;
  FxCreateContext(&fx);
  McCreateContext(&mc);
  for (const std::string& arg : folders) {
    const auto colon = arg.rfind(':');
    // A PPI suffix is recognised only when a digit follows the last colon; otherwise the whole
    // argument is the folder and 500 is used.
    const bool has_ppi = colon != std::string::npos && colon + 1 < arg.size() &&
                         std::isdigit(static_cast<unsigned char>(arg[colon + 1]));
    const std::filesystem::path dir = has_ppi ? arg.substr(0, colon) : arg;
    const int ppi = has_ppi ? std::atoi(arg.c_str() + colon + 1) : 500;
    std::map<int, std::map<int, std::filesystem::path>> files;  // finger, impression
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      const std::string name = e.path().stem().string();
      const auto bar = name.find('_');
      if (bar == std::string::npos) continue;
      // The stem reads "finger_impression" through atoi. A later file with the same two numbers
      // replaces an earlier one.
      files[std::atoi(name.c_str())][std::atoi(name.c_str() + bar + 1)] = e.path();
    }
    for (const auto& [finger, impressions] : files) {
      std::vector<Bytes> pre;
      Bytes probe;
      for (const auto& [impression, path] : impressions) {
        // The maps iterate in ascending order, so any failure stops the finger. A finger is kept
        // only when exactly four impressions numbered up to 4 and one numbered 5 all extract and
        // enrol.
        if (impression > 5) break;
        auto s = fpengine::SampleFromImageFile(path, ppi);
        if (!s.ok()) break;
        Bytes set = ExtractSample(
            fx, s.sample, impression <= 4 ? FX_PURPOSE_PREREGISTRATION : FX_PURPOSE_VERIFICATION);
        if (set.empty()) break;
        (impression <= 4 ? pre.emplace_back() : probe) = std::move(set);
      }
      if (pre.size() != 4 || probe.empty()) continue;
      Bytes reg = Enrol(mc, pre);
      if (reg.empty()) continue;
      out.templates.push_back(std::move(reg));
      out.probes.push_back(std::move(probe));
    }
  }
  McCloseContext(mc);
  FxCloseContext(fx);
  return out;
}

Bytes PlacedTemplate(const std::vector<Bytes>& bases, std::uint64_t k) {
  const Bytes& base = bases[k % bases.size()];
  // The first bases.size() entries are the bases themselves. Later ones start from base k % n and
  // are turned by up to ±15 degrees about the image centre and shifted by up to ±20 px on each
  // axis, all derived from Mix(k). For example, with 1000 bases, k = 1234 gives a displaced copy
  // of base 234.
  if (k < bases.size()) return base;
  fpengine::MatchSet parsed;
  if (!fpengine::ParseFeatureSet(base, parsed)) return base;
  const fpengine::FeatureSet f = fpengine::ToFeatureSet(parsed);
  const std::uint64_t h = Mix(k);
  const float turn = static_cast<float>(Unit(h, 0) * 15.0 * fpengine::kPi / 180.0);
  const float dx = static_cast<float>(Unit(h, 16) * 20.0),
              dy = static_cast<float>(Unit(h, 32) * 20.0);
  const float cx = f.width / 2.0f, cy = f.height / 2.0f;
  const float c = std::cos(turn), s = std::sin(turn);
  fpengine::FeatureSet out;
  out.kind = f.kind;
  out.width = f.width;
  out.height = f.height;
  out.image_quality = f.image_quality;
  out.features_quality = f.features_quality;
  for (std::size_t i = 0; i < f.minutiae.size(); ++i) {
    fpengine::Minutia m = f.minutiae[i];
    const float x = m.x - cx, y = m.y - cy;
    m.x = c * x - s * y + cx + dx;
    m.y = s * x + c * y + cy + dy;
    m.angle += turn;
    // A minutia moved outside the image is dropped together with its cylinder, so the two lists
    // stay paired.
    if (m.x < 0 || m.y < 0 || m.x > f.width - 1 || m.y > f.height - 1) continue;
    out.minutiae.push_back(m);
    out.cylinders.push_back(f.cylinders[i]);
  }
  // Each cell takes the flow of the place it came from, turned, and its ridge period.
  out.flow = f.flow;
  const fpengine::FlowGrid& g = f.flow;
  for (int r = 0; r < g.rows; ++r) {
    for (int col = 0; col < g.cols; ++col) {
      // The mapping runs backwards. Each destination cell centre has the shift removed and is
      // turned by -turn about the centre to find its source point, and the source's code is then
      // turned forward by turn. Code 0 marks no print.
      const float px = (col + 0.5f) * g.cell - cx - dx, py = (r + 0.5f) * g.cell - cy - dy;
      const float sx = c * px + s * py + cx, sy = -s * px + c * py + cy;
      const int code = g.CodeAt(sx, sy);
      out.flow.code[static_cast<std::size_t>(r * g.cols + col)] = static_cast<std::uint8_t>(
          code == 0 ? 0 : fpengine::FlowCode(fpengine::FlowAngle(code) + turn));
      out.flow.period[static_cast<std::size_t>(r * g.cols + col)] =
          static_cast<std::uint8_t>(code == 0 ? 0 : g.PeriodAt(sx, sy));
    }
  }
  Bytes bytes(base.size());
  // The output buffer has the base's size. If writing fails, the unplaced base is returned
  // instead.
  if (!fpengine::WriteFeatureSet(out, bytes)) return base;
  return bytes;
}

}  // namespace fpbench
