// Master prints: layout, period map, ridge growth, then the fingertip cut out on white.

#include <cmath>

#include <fpsynth/fpsynth.h>

#include "finger_layout.h"
#include "parameters.h"
#include "ridge_growth.h"
#include "rng.h"

namespace fpsynth {

namespace {
// Labels of the independent random streams of one master.
enum Stream : std::uint64_t { kClassStream = 1, kLayoutStream, kPeriodStream, kGrowthStream };
}  // namespace

// Subtracts each class's share from one uniform draw in turn; the first share that takes it below
// zero picks the class, and whatever remains falls to whorl. The class comes from its own stream,
// so it depends only on the seed.
FingerClass DrawFingerClass(std::uint64_t seed) {
  Rng rng(DeriveSeed(seed, kClassStream));
  double u = rng.Uniform();
  if ((u -= params::kShareArch) < 0) return FingerClass::kArch;
  if ((u -= params::kShareTentedArch) < 0) return FingerClass::kTentedArch;
  if ((u -= params::kShareLeftLoop) < 0) return FingerClass::kLeftLoop;
  if ((u -= params::kShareRightLoop) < 0) return FingerClass::kRightLoop;
  return FingerClass::kWhorl;
}

std::string_view FingerClassName(FingerClass finger_class) {
  switch (finger_class) {
    case FingerClass::kArch:
      return "arch";
    case FingerClass::kTentedArch:
      return "tented arch";
    case FingerClass::kLeftLoop:
      return "left loop";
    case FingerClass::kRightLoop:
      return "right loop";
    case FingerClass::kWhorl:
      return "whorl";
  }
  // Reached only for values outside the named enumerators.
  return "unknown";
}

// Layout, period map and ridge growth each draw from their own derived stream of the seed, and
// each step takes the previous step's result.
imageio::GreyImage GenerateMaster(std::uint64_t seed, FingerClass finger_class) {
  Rng layout_rng(DeriveSeed(seed, kLayoutStream));
  const FingerLayout layout = DrawLayout(finger_class, layout_rng);
  Rng period_rng(DeriveSeed(seed, kPeriodStream));
  const FloatImage period = DrawPeriodMap(layout, period_rng);
  Rng growth_rng(DeriveSeed(seed, kGrowthStream));
  FloatImage ridges = GrowRidges(layout, period, growth_rng);
  // Outside the fingertip is background; ridges end at its edge.
  for (int y = 0; y < ridges.height; ++y) {
    for (int x = 0; x < ridges.width; ++x) {
      // Setting outside pixels to +1 makes them white, 255, after ToGrey maps -1 .. 1 to 0 .. 255.
      if (layout.shape.Radius(x, y) > 1.0) ridges.at(x, y) = 1.0f;
    }
  }
  imageio::GreyImage master = ToGrey(ridges, -1.0f, 1.0f);
  master.ppi = kResolutionPpi;
  return master;
}

}  // namespace fpsynth
