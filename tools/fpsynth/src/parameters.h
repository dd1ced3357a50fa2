#pragma once
// Every tuning number of the generator, in pixels at 500 ppi unless a unit is named.

namespace fpsynth::params {

// Fingertip shape: a central band joined to half-ellipses above and below.
inline constexpr double kHalfWidthMin = 112.0, kHalfWidthMax = 142.0;
inline constexpr double kTopHeightMin = 135.0, kTopHeightMax = 175.0;
inline constexpr double kBandHeightMin = 70.0, kBandHeightMax = 130.0;
inline constexpr double kBottomHeightMin = 70.0, kBottomHeightMax = 110.0;
inline constexpr double kShapeCentreJitter = 8.0;

// Singular points. Core-delta distances of real prints are about 4 to 10 mm.
inline constexpr double kCoreDepthFromTop = 0.36;  // share of the finger's height
inline constexpr double kCoreJitterX = 22.0, kCoreJitterY = 22.0;
inline constexpr double kLoopDeltaDxMin = 55.0, kLoopDeltaDxMax = 115.0;
inline constexpr double kLoopCoreShift = 25.0;
inline constexpr double kLoopDeltaDyMin = 100.0, kLoopDeltaDyMax = 170.0;
inline constexpr double kTentDeltaDyMin = 55.0, kTentDeltaDyMax = 95.0;
inline constexpr double kTentDeltaDxMax = 14.0;
inline constexpr double kWhorlCoreGapMin = 10.0, kWhorlCoreGapMax = 45.0;
inline constexpr double kWhorlDeltaDxMin = 85.0, kWhorlDeltaDxMax = 125.0;
inline constexpr double kWhorlDeltaDyMin = 95.0, kWhorlDeltaDyMax = 150.0;
// Plain arch: ridges bend over a bump of this height and width.
inline constexpr double kArchBumpMin = 45.0, kArchBumpMax = 85.0;
inline constexpr double kArchWidthMin = 55.0, kArchWidthMax = 85.0;
inline constexpr double kArchFalloff = 180.0;

// Class shares of real populations (arch, tented arch, left loop, right loop; whorl is the rest).
inline constexpr double kShareArch = 0.037, kShareTentedArch = 0.029;
inline constexpr double kShareLeftLoop = 0.338, kShareRightLoop = 0.317;

// Ridge period: a base per finger, wider near the tip, and a slow random variation.
inline constexpr double kPeriodMin = 8.4, kPeriodMax = 10.2;
inline constexpr double kPeriodTipGain = 0.12;
inline constexpr double kPeriodVariation = 0.07;
inline constexpr double kPeriodVariationScale = 90.0;
inline constexpr double kPeriodLimitLo = 6.5, kPeriodLimitHi = 13.5;

// Ridge growth by iterated Gabor filtering.
inline constexpr int kGrowthIterations = 20;
inline constexpr int kGrowthBlock = 12;  // orientation and period are set per block
inline constexpr double kGaborSigmaPerPeriod = 0.42;
inline constexpr double kGaborRadiusSigmas = 2.2;
inline constexpr double kGrowthGain = 8.0;           // saturating gain after each filtering
inline constexpr double kSeedDensity = 1.0 / 180.0;  // noise spots per pixel at the start
inline constexpr double kGrowthMargin = 20.0;        // ridges grow this far outside the finger
inline constexpr double kGrowthReach = 1.12;  // blocks beyond this elliptic radius are skipped

// Impressions: each touch draws a hardness h in 0..1 (most touches easy, some hard, as when
// people are asked to vary their touches); the sigmas below grow by their "Hard" amount times h.
inline constexpr double kHardnessPower = 1.0;  // h = u^power, u uniform
// Impressions: geometry.
inline constexpr double kRotationSigmaDegrees = 8.0, kRotationHard = 12.0;
inline constexpr double kTranslationSigma = 14.0, kTranslationHard = 30.0;
inline constexpr double kFingerLift = 20.0;  // sensors see more of the tip than of the joint
// Skin distortion: an undistorted core of contact, a transition, and an outer ring moved rigidly.
inline constexpr double kDistortInnerMin = 0.25, kDistortInnerMax = 0.45;
inline constexpr double kDistortTransitionMin = 0.45, kDistortTransitionMax = 0.8;
inline constexpr double kDistortRotationSigmaDegrees = 2.0, kDistortRotationHard = 4.0;
inline constexpr double kDistortRotationMaxDegrees = 10.0;
inline constexpr double kDistortShiftSigma = 3.0, kDistortShiftHard = 7.0, kDistortShiftMax = 16.0;
// Contact area, as a share of the finger's half-axes.
inline constexpr double kContactWidthMin = 0.86, kContactWidthMax = 1.12;
inline constexpr double kContactHeightMin = 0.80, kContactHeightMax = 1.12;
inline constexpr double kContactCentreSigma = 12.0, kContactCentreHard = 22.0;
inline constexpr double kContactShrinkHard = 0.25;  // a hard touch presses a smaller area
inline constexpr double kContactFade = 0.07;
inline constexpr double kContactRagged = 0.07, kContactRaggedScale = 22.0;  // uneven rim
// Pressure: threshold on the smoothed master; above 0 thickens ridges (wet), below thins (dry).
inline constexpr double kPressureSigma = 0.18, kPressureHard = 0.25, kPressureMax = 0.6;
inline constexpr double kPressureLocal = 0.16, kPressureLocalScale = 60.0;
inline constexpr double kMasterSmoothing = 1.3;
// Grey levels and noise.
inline constexpr double kBackgroundMin = 215.0, kBackgroundMax = 250.0;
inline constexpr double kRidgeMin = 5.0, kRidgeMax = 55.0;
inline constexpr double kShading = 14.0, kShadingScale = 120.0;
inline constexpr double kDrySpotThreshold = 1.8, kDrySpotHard = 0.6;
inline constexpr double kRimDryness = 1.4;  // more breaks in the ridges towards the rim
inline constexpr double kSmudgeThreshold = 0.55, kSmudgeScale = 7.0, kSmudgeInk = 0.45;
inline constexpr double kBlurMin = 0.45, kBlurMax = 0.9, kBlurHard = 0.5;
inline constexpr double kSensorNoiseMin = 2.0, kSensorNoiseMax = 5.0, kSensorNoiseHard = 6.0;
inline constexpr int kMaxScratches = 3;
inline constexpr double kScratchChance = 0.35;

}  // namespace fpsynth::params
