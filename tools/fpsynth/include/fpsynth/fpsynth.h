#pragma once
// Synthetic fingerprints for tests, demonstrations and client developers.
//
// A master print is the whole ridge pattern of one finger: a fingertip-shaped area, an
// orientation field from singular points, a ridge-frequency map, and ridges grown from noise by
// iterated oriented filtering. An impression is what one touch on a sensor shows of a master:
// moved, rotated, stretched by the skin, partial, with pressure, noise, scratches and blur.
// Everything follows from the seeds given; the same seed gives the same pixels on every run.
//
// Synthetic prints are good for functional tests, demonstrations and rough accuracy trends; they
// do not replace real prints for accuracy claims.

#include <cstdint>
#include <string_view>
#include <vector>

#include <imageio/grey_image.h>

namespace fpsynth {

// Resolution of every generated picture, in pixels per inch.
inline constexpr int kResolutionPpi = 500;
// Size of a master picture; the finger lies inside it on a white background.
inline constexpr int kMasterWidth = 384;
inline constexpr int kMasterHeight = 480;
// Limits on impression sizes and set sizes (sets are named 101_1 .. 999_99).
inline constexpr int kMinImageSide = 64;
inline constexpr int kMaxImageSide = 2048;
inline constexpr int kMaxFingers = 899;
inline constexpr int kMaxImpressions = 99;

// The five classes of the Henry system as the generator builds them.
enum class FingerClass { kArch, kTentedArch, kLeftLoop, kRightLoop, kWhorl };

// A class drawn in the proportions of real populations (about 3.7 % arches, 2.9 % tented arches,
// 33.8 % left loops, 31.7 % right loops, 27.9 % whorls).
FingerClass DrawFingerClass(std::uint64_t seed);

// Lower-case English name ("arch", "tented arch", "left loop", "right loop", "whorl").
std::string_view FingerClassName(FingerClass finger_class);

// The master print of one finger: kMasterWidth x kMasterHeight, ridges black (0), valleys and
// background white (255), kResolutionPpi. Never fails.
imageio::GreyImage GenerateMaster(std::uint64_t seed, FingerClass finger_class);

// How impressions vary. The defaults give the variation of an ordinary enrolment session on an
// optical sensor; 0 for a factor switches that effect off.
struct ImpressionOptions {
  int width = 388;                       // kMinImageSide .. kMaxImageSide
  int height = 374;                      // kMinImageSide .. kMaxImageSide
  double max_rotation_degrees = 30.0;    // 0 .. 90; rotations are mostly small, never larger
  double max_translation_pixels = 80.0;  // 0 .. 400
  double distortion = 1.0;               // skin stretch, 0 .. 2
  double partiality = 1.0;               // variation of the contact area, 0 .. 2
  double pressure = 1.0;                 // variation of ridge thickness (dry .. wet), 0 .. 2
  double noise = 1.0;                    // spots, background, scratches and blur, 0 .. 2
};

// True when every field of the options lies in its range.
bool ValidOptions(const ImpressionOptions& options);

// One impression of a master made by GenerateMaster: options.width x options.height,
// kResolutionPpi, dark ridges on a light background. Returns an empty image when the master is
// empty or smaller than kMinImageSide on a side, or when the options are out of range.
imageio::GreyImage RenderImpression(const imageio::GreyImage& master, std::uint64_t seed,
                                    const ImpressionOptions& options);

// Seeds of a numbered set: finger 1.. and impression 1.. (the files 101_1, 101_2, ...).
std::uint64_t MasterSeed(std::uint64_t set_seed, int finger);
std::uint64_t ImpressionSeed(std::uint64_t set_seed, int finger, int impression);

struct SyntheticFinger {
  FingerClass finger_class = FingerClass::kArch;
  imageio::GreyImage master;
  std::vector<imageio::GreyImage> impressions;  // impression 1 first
};

// Finger `finger` (1..kMaxFingers) of a numbered set with its class, master and `impressions`
// (1..kMaxImpressions) impressions. Returns a finger without a master or impressions when a
// number is out of range or the options are invalid.
SyntheticFinger GenerateFinger(std::uint64_t set_seed, int finger, int impressions,
                               const ImpressionOptions& options);

// A whole set: fingers x impressions from one seed, finger 1 first. `threads` workers (at least
// one) share the fingers; the pictures do not depend on the number of threads. Returns an empty
// list when a count is outside 1..kMaxFingers / 1..kMaxImpressions or the options are invalid.
std::vector<SyntheticFinger> GenerateSet(std::uint64_t set_seed, int fingers, int impressions,
                                         const ImpressionOptions& options, int threads);

}  // namespace fpsynth
