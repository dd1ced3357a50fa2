// fpsynth: writes a numbered set of synthetic fingerprints.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <imageio/grey_image.h>

#include "command_line.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Finger numbers are offset by 100, so finger 1, impression 3 in png is "101_3.png"; impression 0
// is the master.
std::filesystem::path FileName(const fpsynth::CommandLine& c, int finger, int impression) {
  return c.out / (std::to_string(100 + finger) + "_" + std::to_string(impression) + "." + c.format);
}

// Returns an empty string on success, else a message naming the file; an empty image means the
// generator gave nothing back.
std::string Write(const fpsynth::CommandLine& c, const std::filesystem::path& file,
                  const imageio::GreyImage& image) {
  if (image.empty()) return "could not make " + file.string();
  const std::string error =
      c.format == "pgm" ? imageio::WritePgm(file, image) : imageio::WritePng(file, image);
  return error.empty() ? error : file.string() + ": " + error;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const fpsynth::ParseResult parsed = fpsynth::ParseCommandLine(args);
  // Help is handled before errors, so a help request wins even when other arguments fail to parse.
  if (parsed.line.help) {
    std::fputs(fpsynth::HelpText().c_str(), stdout);
    return kExitOk;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "fpsynth: %s (see --help)\n", parsed.error.c_str());
    return kExitUsage;
  }
  const fpsynth::CommandLine& c = parsed.line;
  std::error_code ec;
  // The error_code overload reports failure instead of throwing; the is_directory check also
  // catches an existing path that is not a folder.
  std::filesystem::create_directories(c.out, ec);
  if (ec || !std::filesystem::is_directory(c.out)) {
    std::fprintf(stderr, "fpsynth: cannot make folder %s\n", c.out.string().c_str());
    return kExitFailure;
  }

  // Fingers are shared out among workers; each finger's files depend only on its seeds.
  std::atomic<int> next{1};
  std::mutex error_lock;
  std::string first_error;
  auto work = [&] {
    // Each atomic post-increment hands a finger number to exactly one worker, covering 1 ..
    // c.fingers.
    for (int finger = next++; finger <= c.fingers; finger = next++) {
      const fpsynth::SyntheticFinger f =
          fpsynth::GenerateFinger(c.seed, finger, c.impressions, c.options);
      std::string error;
      if (c.masters) error = Write(c, FileName(c, finger, 0), f.master);
      // Writing stops at the first failed file of this finger.
      for (std::size_t i = 0; i < f.impressions.size() && error.empty(); ++i) {
        error = Write(c, FileName(c, finger, static_cast<int>(i) + 1), f.impressions[i]);
      }
      if (!error.empty()) {
        const std::lock_guard<std::mutex> hold(error_lock);
        if (first_error.empty()) first_error = error;
        // Pushing next past the end makes every worker's next fetch end its loop; fingers already
        // started still finish.
        next = c.fingers + 1;  // stop the others
      }
    }
  };
  {
    std::vector<std::jthread> pool;
    // The calling thread is itself one worker, so only min(threads, fingers) - 1 threads are
    // started; the jthreads join when the block ends, so first_error is read afterwards without
    // the lock.
    for (int t = 1; t < std::min(c.threads, c.fingers); ++t)
      pool.emplace_back(work);
    work();
  }
  if (!first_error.empty()) {
    std::fprintf(stderr, "fpsynth: %s\n", first_error.c_str());
    return kExitFailure;
  }
  std::printf("fpsynth: wrote %d fingers x %d impressions (%dx%d, %s, seed %llu) to %s\n",
              c.fingers, c.impressions, c.options.width, c.options.height, c.format.c_str(),
              static_cast<unsigned long long>(c.seed), c.out.string().c_str());
  return kExitOk;
}
