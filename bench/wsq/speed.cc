// WSQ encode and decode time for a 388 x 374 fingerprint (the first picture of fvc2002_db1_b
// when the data folder is there, else a made-up ridge pattern), one thread.
//   wsq_speed --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

#include "imageio/grey_image.h"
#include "test_pictures.h"
#include "wsq/codec.h"

namespace {

constexpr int kWidth = 388;
constexpr int kHeight = 374;

const std::vector<std::uint8_t>& Picture() {
  static const std::vector<std::uint8_t> pixels = [] {
    const auto file = std::filesystem::path(DEDAL_DATA_DIR) / "fvc2002_db1_b" / "101_1.tif";
    const imageio::ReadResult r = imageio::ReadImage(file);
    if (r.ok() && r.image.width == kWidth && r.image.height == kHeight) return r.image.pixels;
    return wsq::testing::RidgePicture(kWidth, kHeight);
  }();
  return pixels;
}

void Encode(benchmark::State& state) {
  const float bitRate = static_cast<float>(state.range(0)) / 100.0f;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const wsq::EncodeResult r = wsq::Encode(Picture(), kWidth, kHeight, {bitRate, 500});
    bytes = r.bytes.size();
    benchmark::DoNotOptimize(r.bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void Decode(benchmark::State& state) {
  const float bitRate = static_cast<float>(state.range(0)) / 100.0f;
  const std::vector<std::uint8_t> file =
      wsq::Encode(Picture(), kWidth, kHeight, {bitRate, 500}).bytes;
  for (auto _ : state) {
    const wsq::DecodeResult r = wsq::Decode(file);
    benchmark::DoNotOptimize(r.picture.pixels.data());
  }
}

// The fastest repetition is the best estimate on a machine shared with other work.
double Fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

// Bit rate in hundredths: 0.75 and 2.25.
BENCHMARK(Encode)
    ->Arg(75)
    ->Arg(225)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(Decode)
    ->Arg(75)
    ->Arg(225)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);

}  // namespace

BENCHMARK_MAIN();
