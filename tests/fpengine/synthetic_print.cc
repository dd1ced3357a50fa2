/*
 * Draws the synthetic prints the header describes and wraps them as samples. DrawPrint first draws
 * the bend centre and one spiral point per minutia from an Rng seeded by spec.seed, then maps each
 * pixel back through the pose into the finger's frame, sums a radial phase about the bend centre
 * and one angle term per spiral, and writes mean + contrast * cos(phase) plus noise inside the
 * ellipse, white outside. A second Rng with its own seed feeds only the per-pixel noise, so the
 * shape draws are the same whatever the picture's size. MakeSample and PrintSample pass the pixels
 * to BuildSample; MakeSample returns an empty vector when BuildSample refuses.
 */
#include "synthetic_print.h"

#include <algorithm>
#include <cmath>

#include "fpengine/sample_format.h"

namespace fptest {
namespace {

struct Rng {
  std::uint64_t s;
  double Next() {  // xorshift64*, uniform in [0, 1)
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    // The shift keeps the high bits of the multiplied state and the divisor scales them into [0,
    // 1).
    return static_cast<double>((s * 2685821657736338717ull) >> 11) / 9007199254740992.0;
  }
};

}  // namespace

std::vector<std::uint8_t> DrawPrint(const PrintSpec& spec, const Pose& pose) {
  Rng rng{spec.seed * 0x9E3779B97F4A7C15ull + 1};
  const double w = spec.width, h = spec.height;
  const double cx = w / 2, cy = h / 2;
  // Fingertip ellipse and ridge curvature centre (in the finger's own frame).
  const double ax = w * 0.40, ay = h * 0.44;
  // The bend centre lies well above the picture, between 1.2 h and 2.2 h above its centre (for h =
  // 360, y from -612 to -252), so ridges are gently curved arcs around it.
  const double bend_x = cx + (rng.Next() - 0.5) * w * 0.4, bend_y = cy - h * (1.2 + rng.Next());
  struct Spiral {
    double x, y, turn;
  };
  std::vector<Spiral> spirals;
  for (int i = 0; i < spec.minutiae; ++i) {
    // Inside the inner 80 % of the ellipse, so that each minutia is away from the edge.
    double x, y;
    // Rejection sampling: points in the square [-0.8, 0.8]^2 are kept only inside the disc of
    // radius 0.8, about 79 % of draws, in ellipse-relative units.
    do {
      x = (rng.Next() * 2 - 1) * 0.8;
      y = (rng.Next() * 2 - 1) * 0.8;
    } while (x * x + y * y > 0.64);
    spirals.push_back({cx + x * ax, cy + y * ay, rng.Next() < 0.5 ? 1.0 : -1.0});
  }
  // Degrees to radians for the pose's turn.
  const double a = pose.angle_degrees * 3.14159265358979 / 180;
  const double ca = std::cos(a), sa = std::sin(a);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(spec.width) * spec.height);
  Rng noise{spec.seed + 77};
  for (int y = 0; y < spec.height; ++y) {
    for (int x = 0; x < spec.width; ++x) {
      // Picture point -> finger frame: undo the translation, then the turn about the centre.
      const double ux = x - pose.dx - cx, uy = y - pose.dy - cy;
      // Inverse rotation by the pose angle about the centre, so the finger is drawn turned by
      // +angle in the picture.
      const double fx = ca * ux + sa * uy + cx, fy = -sa * ux + ca * uy + cy;
      const double ex = (fx - cx) / ax, ey = (fy - cy) / ay;
      double v = 255;
      if (ex * ex + ey * ey <= 1) {
        // Each spiral's atan2 term adds one full turn of phase around its point, so one extra
        // ridge starts or ends there.
        double phase = 2 * 3.14159265358979 * std::hypot(fx - bend_x, fy - bend_y) / spec.period;
        for (const Spiral& s : spirals)
          phase += s.turn * std::atan2(fy - s.y, fx - s.x);
        v = spec.mean + spec.contrast * std::cos(phase) + spec.noise * (noise.Next() * 2 - 1);
      }
      // Rounded and clamped, so large contrast or noise saturates at 0 or 255 rather than
      // wrapping.
      px[static_cast<std::size_t>(y) * spec.width + x] =
          static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  return px;
}

std::vector<std::uint8_t> MakeSample(int width, int height, int ppi,
                                     const std::vector<std::uint8_t>& pixels) {
  // Out-of-limit sizes or mismatched pixel counts give an empty sample instead of a failure.
  return fpsample::BuildSample({width, height, ppi}, pixels).value_or(std::vector<std::uint8_t>{});
}

std::vector<std::uint8_t> PrintSample(const PrintSpec& spec, const Pose& pose) {
  // Always 500 ppi whatever the spec's size.
  return MakeSample(spec.width, spec.height, 500, DrawPrint(spec, pose));
}

}  // namespace fptest
