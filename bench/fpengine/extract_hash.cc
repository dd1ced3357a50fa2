// Fingerprint of what extraction makes, for checking that a speed change keeps it exact:
//
//   fpengine_extract_hash FOLDER[:PPI]...
//
// Per folder: the number of images and a 64-bit FNV-1a hash over every image's feature bytes
// and quality codes (files in name order); then one hash over all folders. Two builds that print
// the same lines extracted the same feature sets.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fpengine/fx.h"
#include "fpengine/sample_file.h"

namespace fs = std::filesystem;

namespace {

struct Fnv {
  std::uint64_t h = 1469598103934665603ull;
  void Add(const void* data, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER[:PPI]...\n", argv[0]);
    return 2;
  }
  FxInit();
  FxHandle fx = nullptr;
  FxCreateContext(&fx);
  int size = 0;
  FxGetFeaturesLen(FX_PURPOSE_VERIFICATION, &size, nullptr);
  Fnv all;
  for (int a = 1; a < argc; ++a) {
    std::string folder = argv[a];
    int ppi = 500;
    if (const auto colon = folder.rfind(':'); colon != std::string::npos) {
      ppi = std::atoi(folder.c_str() + colon + 1);
      folder.resize(colon);
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
      files.push_back(e.path());
    std::sort(files.begin(), files.end());
    Fnv one;
    int images = 0;
    for (const auto& f : files) {
      auto s = fpengine::SampleFromImageFile(f, ppi);
      if (!s.ok()) continue;
      std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
      int codes[3] = {};
      const int rc = FxExtractFeatures(fx, static_cast<int>(s.sample.size()), s.sample.data(),
                                       FX_PURPOSE_VERIFICATION, size, out.data(), &codes[0],
                                       &codes[1], &codes[2]);
      one.Add(&rc, sizeof rc);
      one.Add(codes, sizeof codes);
      one.Add(out.data(), out.size());
      ++images;
    }
    std::printf("%s %d %016llx\n", fs::path(folder).filename().string().c_str(), images,
                static_cast<unsigned long long>(one.h));
    all.Add(&one.h, sizeof one.h);
  }
  std::printf("all %016llx\n", static_cast<unsigned long long>(all.h));
  FxCloseContext(fx);
  FxTerminate();
  return 0;
}
