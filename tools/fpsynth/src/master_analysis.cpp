/*
 * Recovers from a grey master what impressions need: a smoothed signed ridge field, a soft
 * foreground mask, and the finger's centre and half extents. The mask value at each pixel comes
 * from the share of dark pixels in a window 25 pixels across, counted with a summed-area table;
 * shares from 0.10 to 0.25 ease from 0 to 1.
 */
#include "master_analysis.h"

#include <algorithm>
#include <cstdint>

#include "parameters.h"

namespace fpsynth {

namespace {
constexpr int kWindowRadius = 12;  // finger area: share of ridge pixels around a point
constexpr double kAreaLo = 0.10, kAreaHi = 0.25;
constexpr std::uint8_t kRidgeLevel = 128;
}  // namespace

MasterAnalysis AnalyseMaster(const imageio::GreyImage& master) {
  MasterAnalysis a;
  const int w = master.width;
  const int h = master.height;
  a.ridges = ToSigned(master);
  GaussianBlur(a.ridges, params::kMasterSmoothing);

  // Summed-area table of ridge pixels.
  std::vector<std::int64_t> sum(static_cast<std::size_t>(w + 1) * (h + 1), 0);
  auto s = [&](int x, int y) -> std::int64_t& {
    return sum[static_cast<std::size_t>(y) * (w + 1) + x];
  };
  for (int y = 0; y < h; ++y) {
    std::int64_t row = 0;
    for (int x = 0; x < w; ++x) {
      row += master.at(x, y) < kRidgeLevel ? 1 : 0;
      // Each entry is the entry above plus the running row sum; the extra zero row and column let
      // window sums need no bounds checks.
      s(x + 1, y + 1) = s(x + 1, y) + row;
    }
  }
  a.foreground = FloatImage(w, h, 0.0f);
  double count = 0.0, cx = 0.0, cy = 0.0;
  int x_lo = w, x_hi = -1, y_lo = h, y_hi = -1;
  for (int y = 0; y < h; ++y) {
    const int y0 = std::max(0, y - kWindowRadius), y1 = std::min(h, y + kWindowRadius + 1);
    for (int x = 0; x < w; ++x) {
      const int x0 = std::max(0, x - kWindowRadius), x1 = std::min(w, x + kWindowRadius + 1);
      // Windows are clipped at the edges and divided by their clipped area, so border pixels are
      // not diluted.
      const double area = static_cast<double>((x1 - x0) * (y1 - y0));
      const double share =
          static_cast<double>(s(x1, y1) - s(x0, y1) - s(x1, y0) + s(x0, y0)) / area;
      const double f = Smoothstep(kAreaLo, kAreaHi, share);
      a.foreground.at(x, y) = static_cast<float>(f);
      // Pixels with a mask above 0.5 feed the centroid and bounding box; a box spanning x 10 ..
      // 109 gives a half width of 50.
      if (f > 0.5) {
        count += 1.0;
        cx += x;
        cy += y;
        x_lo = std::min(x_lo, x);
        x_hi = std::max(x_hi, x);
        y_lo = std::min(y_lo, y);
        y_hi = std::max(y_hi, y);
      }
    }
  }
  // With no such pixel, has_finger stays false and centre and half_size keep their defaults.
  if (count < 1.0) return a;
  a.has_finger = true;
  a.centre = {cx / count, cy / count};
  a.half_size = {(x_hi - x_lo + 1) / 2.0, (y_hi - y_lo + 1) / 2.0};
  return a;
}

}  // namespace fpsynth
