#pragma once
// Prints drawn from a formula, for tests that need no data: ridges are the level lines of a
// phase field (gently curved parallel ridges) to which each minutia adds one turn of a spiral,
// which starts or ends one ridge there. The same seed gives the same print; a pose moves and
// turns the finger on the sensor without resampling.

#include <cstdint>
#include <vector>

namespace fptest {

struct Pose {
  double angle_degrees = 0;  // turn about the picture's centre
  double dx = 0, dy = 0;     // px
};

struct PrintSpec {
  std::uint64_t seed = 1;
  int minutiae = 24;  // spiral points
  int width = 320, height = 360;
  double period = 9.0;      // px between ridges
  double contrast = 100.0;  // grey levels either side of the mean
  double mean = 128.0;
  double noise = 6.0;  // grey-level noise amplitude
};

// Grey pixels (width x height, rows top first): the print inside an elliptic fingertip on white.
std::vector<std::uint8_t> DrawPrint(const PrintSpec& spec, const Pose& pose = {});

// The print as a sample at 500 ppi.
std::vector<std::uint8_t> PrintSample(const PrintSpec& spec, const Pose& pose = {});

// Any grey picture as a sample.
std::vector<std::uint8_t> MakeSample(int width, int height, int ppi,
                                     const std::vector<std::uint8_t>& pixels);

}  // namespace fptest
