/*
 * Builds the pictures the tests feed to libfprint's virtual_image device and provides the socket
 * path it listens on. The two fingers come from fpsynth masters with fixed seeds. They are built
 * once, on first use, and shared afterwards. The wide picture pastes finger 0's rows into a white
 * strip. The socket path belongs to a function-local static folder object, so the folder is made
 * and FP_VIRTUAL_IMAGE is set on the first call, and the folder is removed at program exit.
 */
#include "test_prints.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include <fpsynth/fpsynth.h>

#include "fpengine/sample_format.h"

namespace fptest {
namespace {

Picture Master(std::uint64_t seed, fpsynth::FingerClass finger_class) {
  imageio::GreyImage m = fpsynth::GenerateMaster(seed, finger_class);
  return Picture{m.width, m.height, std::move(m.pixels)};
}

// Owns the folder of the socket for the life of the test program.
class SocketFolder {
 public:
  SocketFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fpl-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why it gets the string's writable buffer.
    if (::mkdtemp(pattern.data())) folder_ = pattern;
    path_ = folder_ + "/virtual_image.sock";
    ::setenv("FP_VIRTUAL_IMAGE", path_.c_str(), 1);
  }
  ~SocketFolder() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace

const Picture& Finger(int which) {
  static const Picture fingers[2] = {Master(11, fpsynth::FingerClass::kLeftLoop),
                                     Master(12, fpsynth::FingerClass::kWhorl)};
  return fingers[which];
}

Picture WideFinger() {
  const Picture& f = Finger(0);
  // The width is kSampleMaxSide + 100, so the picture is wider than any sample may be. The rows
  // are filled with 255 before finger 0 is copied in at column 800.
  Picture p{fpsample::kSampleMaxSide + 100, f.height, {}};
  p.pixels.assign(static_cast<std::size_t>(p.width) * p.height, 255);
  for (int y = 0; y < f.height; ++y) {
    std::copy_n(f.pixels.begin() + static_cast<std::ptrdiff_t>(y) * f.width, f.width,
                p.pixels.begin() + static_cast<std::ptrdiff_t>(y) * p.width + 800);
  }
  return p;
}

Picture BlankPicture() {
  return Picture{300, 300, std::vector<std::uint8_t>(300 * 300, 200)};
}

// The first call builds the static folder and sets the environment variable. Later calls return
// the same path.
const std::string& VirtualImageSocketPath() {
  static const SocketFolder folder;
  return folder.path();
}

}  // namespace fptest
