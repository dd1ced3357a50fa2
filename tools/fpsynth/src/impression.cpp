// Impressions: one touch of a master finger on an optical sensor.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fpsynth/fpsynth.h>

#include "float_image.h"
#include "master_analysis.h"
#include "parameters.h"
#include "rng.h"
#include "touch_geometry.h"

namespace fpsynth {

using namespace params;

namespace {

// Labels of the independent random streams of one impression.
enum Stream : std::uint64_t {
  // Later labels take their numbers from their position, so a new stream must be appended;
  // inserting one renumbers the rest and changes every impression made from a given seed.
  kGeometryStream = 1,
  kContactStream,
  kPressureStream,
  kSpotStream,
  kToneStream,
  kScratchStream,
  kSensorStream,
  kHardnessStream
};

bool InRange(double v, double lo, double hi) {
  return v >= lo && v <= hi;
}  // false for NaN

// The pressed part of the finger: an ellipse with a soft rim, in master coordinates.
struct Contact {
  Point centre;
  double half_width = 1.0;
  double half_height = 1.0;

  // Elliptic radius in master coordinates: 1 on the contact's rim, below 1 inside.
  double Radius(Point m) const {
    const double u = (m.x - centre.x) / half_width;
    const double v = (m.y - centre.y) / half_height;
    return std::sqrt(u * u + v * v);
  }
};

// partiality scales how far the touch departs from a full one: at 0 the centre is the finger
// centre lifted by kFingerLift / 2 and both half sizes are kContactWidthMax times the finger's, at
// 1 the drawn sizes are used directly, and above 1 they overshoot. Harder fingers spread the
// centre more and shrink the contact.
Contact DrawContact(const MasterAnalysis& master, double partiality, double hardness, Rng& rng) {
  Contact c;
  const double spread = kContactCentreSigma + hardness * kContactCentreHard;
  c.centre = {master.centre.x + partiality * rng.Normal(spread, 3 * spread),
              master.centre.y - kFingerLift / 2 + partiality * rng.Normal(spread, 3 * spread)};
  const double full = kContactWidthMax;  // what a firm, complete touch covers
  const double shrink = 1.0 - hardness * kContactShrinkHard;
  const double wide = shrink * rng.Uniform(kContactWidthMin, kContactWidthMax);
  const double tall = shrink * rng.Uniform(kContactHeightMin, kContactHeightMax);
  // Half sizes never fall below 0.3 of the finger's own half size.
  c.half_width = master.half_size.x * std::max(0.3, full + partiality * (wide - full));
  c.half_height = master.half_size.y * std::max(0.3, full + partiality * (tall - full));
  return c;
}

// Draws a thin straight scratch (a lighter line) into the picture.
void DrawScratch(FloatImage& image, float level, Rng& rng) {
  // The scratch is a segment from (x0, y0) of the drawn length along the angle; only its bounding
  // box, padded by 3 pixels and clamped to the picture, is visited.
  const double x0 = rng.Uniform(0.0, image.width);
  const double y0 = rng.Uniform(0.0, image.height);
  const double angle = rng.Uniform(0.0, std::numbers::pi);
  const double length = rng.Uniform(40.0, 0.8 * std::max(image.width, image.height));
  const double half_width = rng.Uniform(0.4, 1.2);
  const double strength = rng.Uniform(0.35, 0.8);
  const double dx = std::cos(angle), dy = std::sin(angle);
  const int lo_x = std::max(0, static_cast<int>(std::min(x0, x0 + length * dx)) - 3);
  const int hi_x = std::min(image.width - 1, static_cast<int>(std::max(x0, x0 + length * dx)) + 3);
  const int lo_y = std::max(0, static_cast<int>(std::min(y0, y0 + length * dy)) - 3);
  const int hi_y = std::min(image.height - 1, static_cast<int>(std::max(y0, y0 + length * dy)) + 3);
  for (int y = lo_y; y <= hi_y; ++y) {
    for (int x = lo_x; x <= hi_x; ++x) {
      // Clamping the projection to 0 .. length measures distance to the nearest point of the
      // segment, so its ends are rounded.
      const double along = std::clamp((x - x0) * dx + (y - y0) * dy, 0.0, length);
      const double ex = x - (x0 + along * dx), ey = y - (y0 + along * dy);
      const double d = std::sqrt(ex * ex + ey * ey);
      // Full strength within half_width, fading to nothing over the next pixel; each pixel moves
      // towards level by that share.
      const double cover = strength * (1.0 - Smoothstep(half_width, half_width + 1.0, d));
      float& v = image.at(x, y);
      v = static_cast<float>(v + cover * (level - v));
    }
  }
}

}  // namespace

// InRange rejects NaN, so options holding NaN fail here.
bool ValidOptions(const ImpressionOptions& o) {
  return o.width >= kMinImageSide && o.width <= kMaxImageSide && o.height >= kMinImageSide &&
         o.height <= kMaxImageSide && InRange(o.max_rotation_degrees, 0.0, 90.0) &&
         InRange(o.max_translation_pixels, 0.0, 400.0) && InRange(o.distortion, 0.0, 2.0) &&
         InRange(o.partiality, 0.0, 2.0) && InRange(o.pressure, 0.0, 2.0) &&
         InRange(o.noise, 0.0, 2.0);
}

// An invalid option set, or a master whose size is out of range or whose pixel count does not
// match width times height, gives an empty image, which main reports as a file it could not make.
imageio::GreyImage RenderImpression(const imageio::GreyImage& master, std::uint64_t seed,
                                    const ImpressionOptions& options) {
  if (!ValidOptions(options) || master.width < kMinImageSide || master.height < kMinImageSide ||
      master.width > kMaxImageSide || master.height > kMaxImageSide ||
      master.pixels.size() != static_cast<std::size_t>(master.width) * master.height) {
    return {};
  }
  const MasterAnalysis finger = AnalyseMaster(master);
  const int w = options.width;
  const int h = options.height;
  const double noise = options.noise;

  Rng hardness_rng(DeriveSeed(seed, kHardnessStream));
  // One hardness value is shared by the contact, geometry, pressure, dry-spot and sensor effects,
  // so they vary together across impressions.
  const double hardness = std::pow(hardness_rng.Uniform(), kHardnessPower);
  Rng contact_rng(DeriveSeed(seed, kContactStream));
  // With no finger found, the contact is a unit ellipse at the master's middle, and geometry uses
  // that point with a 1 by 1 half size.
  const Contact contact = finger.has_finger
                              ? DrawContact(finger, options.partiality, hardness, contact_rng)
                              : Contact{{master.width / 2.0, master.height / 2.0}, 1.0, 1.0};
  Rng geometry_rng(DeriveSeed(seed, kGeometryStream));
  const TouchGeometry touch = DrawTouchGeometry(
      options, hardness, finger.has_finger ? finger.centre : contact.centre,
      finger.has_finger ? finger.half_size : Point{1.0, 1.0}, contact.centre, geometry_rng);

  // Pressure: one level for the touch, slow local changes, lighter towards the contact's rim.
  Rng pressure_rng(DeriveSeed(seed, kPressureStream));
  const double pressure =
      options.pressure *
      pressure_rng.Normal(kPressureSigma + hardness * kPressureHard, kPressureMax);
  const FloatImage local_pressure =
      SmoothNoise(master.width, master.height, kPressureLocalScale, pressure_rng);
  // ragged is drawn from contact_rng after DrawContact, so it must stay after that call to keep
  // each seed's output.
  const FloatImage ragged =
      SmoothNoise(master.width, master.height, kContactRaggedScale, contact_rng);

  Rng tone_rng(DeriveSeed(seed, kToneStream));
  const double background = tone_rng.Uniform(kBackgroundMin, kBackgroundMax);
  const double ridge_level = tone_rng.Uniform(kRidgeMin, kRidgeMax);
  const FloatImage shading = SmoothNoise(w, h, kShadingScale, tone_rng);
  const FloatImage ink_variation = SmoothNoise(w, h, kShadingScale / 3, tone_rng);

  // Dry spots and pores: small blobs of missing ink, more of them on a dry finger.
  Rng spot_rng(DeriveSeed(seed, kSpotStream));
  FloatImage spots(w, h, 0.0f);
  for (float& v : spots.values)
    v = spot_rng.RoughNormal();
  GaussianBlur(spots, 0.9);
  // Blurring shrinks the spread of the noise; the 2.6 factor restores roughly unit spread so
  // thresholds keep their meaning.
  for (float& v : spots.values)
    v *= 2.6f;  // back to about unit spread after the blur
  // More pressure raises the threshold and so gives fewer dry spots, hardness lowers it; with
  // noise 0 the huge offset means no pixel ever counts as a spot.
  const double spot_threshold =
      kDrySpotThreshold - hardness * kDrySpotHard + 1.5 * pressure + (noise > 0 ? 0.0 : 1e9);
  const FloatImage smudges = SmoothNoise(w, h, kSmudgeScale, spot_rng);
  // Smudging is off when noise is 0 and rises with pressure between 0.1 and 0.35.
  const double smudge_amount = noise * kSmudgeInk * Smoothstep(0.1, 0.35, pressure);

  FloatImage out(w, h, 0.0f);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Each output pixel is mapped back into the master to read the finger there.
      const Point m = touch.ToMaster(x, y);
      const double present = finger.foreground.Sample(m.x, m.y, 0.0f);
      const double rim =
          contact.Radius(m) + options.partiality * kContactRagged * ragged.Sample(m.x, m.y, 0);
      // Coverage from the foreground mask, faded out across the last kContactFade of the contact
      // radius.
      const double touching = present * (1.0 - Smoothstep(1.0 - kContactFade, 1.0, rim));
      double ink = 0.0;
      if (touching > 0.0) {
        const double level =
            pressure + options.pressure * kPressureLocal * local_pressure.Sample(m.x, m.y, 0) -
            0.45 * Smoothstep(0.6, 1.0, rim);
        const double field = finger.ridges.Sample(m.x, m.y, 1.0f);
        // Master ridges are dark, so their field is negative, and areas outside the master read as
        // 1, white. Example: level 0.2 and field -0.3 give 0.5 + 0.5 / 0.35, clamped to 1; field
        // 0.5 gives about -0.36, clamped to 0.
        ink = std::clamp(0.5 + (level - field) / 0.35, 0.0, 1.0);
        // A dry spot keeps 15% of the ink; the threshold drops near the rim, so spots crowd there.
        if (spots.at(x, y) > spot_threshold - kRimDryness * Smoothstep(0.7, 1.0, rim)) ink *= 0.15;
        ink = std::max(ink, smudge_amount * Smoothstep(kSmudgeThreshold, kSmudgeThreshold + 0.25,
                                                       smudges.at(x, y)));
        ink *= std::pow(touching, 0.7) * (0.85 + 0.15 * ink_variation.at(x, y));
      }
      const double paper = background + noise * kShading * shading.at(x, y);
      // Ink 0 leaves the paper tone and ink 1 gives ridge_level.
      out.at(x, y) = static_cast<float>(paper - ink * (paper - ridge_level));
    }
  }

  Rng scratch_rng(DeriveSeed(seed, kScratchStream));
  // The scratch chance grows with noise and is capped at 1.
  if (noise > 0 && scratch_rng.Chance(std::min(1.0, kScratchChance * noise))) {
    const int scratches = scratch_rng.UniformInt(1, kMaxScratches);
    for (int i = 0; i < scratches; ++i) {
      // Scratches are drawn 8 levels above the background, lighter than the paper.
      DrawScratch(out, static_cast<float>(background + 8.0), scratch_rng);
    }
  }

  Rng sensor_rng(DeriveSeed(seed, kSensorStream));
  // With noise 0 sigma is 0 and GaussianBlur leaves the picture unchanged.
  GaussianBlur(out, noise * (sensor_rng.Uniform(kBlurMin, kBlurMax) + hardness * kBlurHard));
  const double grain =
      noise * (sensor_rng.Uniform(kSensorNoiseMin, kSensorNoiseMax) + hardness * kSensorNoiseHard);
  for (float& v : out.values)
    v += static_cast<float>(grain) * sensor_rng.RoughNormal();

  // out already holds grey levels, so the 0 .. 255 range maps one to one; ToGrey only rounds and
  // clamps.
  imageio::GreyImage image = ToGrey(out, 0.0f, 255.0f);
  image.ppi = kResolutionPpi;
  return image;
}

}  // namespace fpsynth
