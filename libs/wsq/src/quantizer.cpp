#include "quantizer.h"

#include <cmath>

#include "format.h"

namespace wsq::detail {

namespace {

constexpr double kMinVariance = 1.01;  // quieter subbands are not transmitted
constexpr double kZeroBinRatio = 1.2;  // Z = 1.2 Q
constexpr double kBinCentre = 0.44;
constexpr double kRateConstant = 2.5;  // gamma of the rate model
constexpr double kWeightScale = 10.0;  // relative widths 10 / (A ln variance)
constexpr int kLowestFour = 4;         // subbands 0..3 share the base width 1/q
constexpr int kMaxAllocationRounds = kSubbands;

// Perceptual weights A of subbands 52..59; 1 elsewhere.
double Weight(int band) {
  switch (band) {
    case 52:
    case 56:
      return 1.32;
    case 53:
    case 58:
      return 1.08;
    case 54:
    case 57:
      return 1.42;
    case 55:
    case 59:
      return 1.08;
    default:
      return 1.0;
  }
}

// Share of the picture's pixels that a subband's coefficients stand for.
double AreaShare(int band) {
  if (band < 4) return 1.0 / 1024;
  if (band < 51) return 1.0 / 256;
  return 1.0 / 16;
}

// Variance over the subband's central window (the outer rows and columns are left out: they
// are mostly background and filter edge effects).
// Subbands of very small pictures have no such window; they use all their coefficients.
double CentralVariance(const std::vector<float>& plane, int width, const Region& r) {
  int x0 = r.width / 8;
  int w = 3 * r.width / 4;
  int y0 = 9 * r.height / 32;
  int h = 7 * r.height / 16;
  if (static_cast<double>(w) * h < 2) {
    x0 = 0;
    y0 = 0;
    w = r.width;
    h = r.height;
  }
  const double n = static_cast<double>(w) * h;
  // A one-coefficient subband (pictures near the smallest size) is kept at the floor.
  if (n < 2) return kMinVariance;
  double sum = 0;
  double sumSq = 0;
  for (int y = r.y + y0; y < r.y + y0 + h; ++y) {
    const float* row = plane.data() + static_cast<std::ptrdiff_t>(y) * width + r.x + x0;
    for (int x = 0; x < w; ++x) {
      sum += row[x];
      sumSq += static_cast<double>(row[x]) * row[x];
    }
  }
  return (sumSq - sum * sum / n) / (n - 1);
}

}  // namespace

QuantTable ChooseBinWidths(const std::vector<float>& plane, int width, const SubbandLayout& layout,
                           float bitRate) {
  std::array<double, kSubbands> variance{};
  std::array<double, kSubbands> relative{};
  std::array<bool, kSubbands> coded{};
  for (int k = 0; k < kCodedSubbands; ++k) {
    variance[k] = CentralVariance(plane, width, layout.bands[k]);
    coded[k] = variance[k] >= kMinVariance;
    relative[k] = k < kLowestFour ? 1.0 : kWeightScale / (Weight(k) * std::log(variance[k]));
  }
  // Subbands whose modelled rate comes out negative leave the rate balance (they cost
  // little and would skew q); they are still coded at the width the final q gives them.
  std::array<bool, kSubbands> kept = coded;
  double q = 0;
  for (int round = 0; round < kMaxAllocationRounds; ++round) {
    double share = 0;
    double logProduct = 0;
    for (int k = 0; k < kCodedSubbands; ++k) {
      if (!kept[k]) continue;
      share += AreaShare(k);
      logProduct += AreaShare(k) * std::log2(std::sqrt(variance[k]) / relative[k]);
    }
    if (share <= 0) break;
    q = std::pow(2.0, bitRate / share - 1.0 - logProduct / share) / kRateConstant;
    bool dropped = false;
    for (int k = 0; k < kCodedSubbands; ++k) {
      if (kept[k] && relative[k] / q >= 2 * kRateConstant * std::sqrt(variance[k])) {
        kept[k] = false;
        dropped = true;
      }
    }
    if (!dropped) break;
  }
  QuantTable table;
  table.binCentre = static_cast<float>(RoundTripScaled(kBinCentre, kLimit16));
  for (int k = 0; k < kCodedSubbands; ++k) {
    if (!coded[k] || q <= 0) continue;
    const double binWidth = RoundTripScaled(relative[k] / q, kLimit16);
    if (binWidth <= 0) continue;
    table.binWidth[k] = static_cast<float>(binWidth);
    table.zeroBin[k] = static_cast<float>(RoundTripScaled(kZeroBinRatio * binWidth, kLimit16));
  }
  return table;
}

}  // namespace wsq::detail
