/*
 * Starts the process-wide driver once before any test, through a gtest global environment, and
 * stops it after the last test. It records whether the start worked so tests can skip. The
 * template key is set from the test passphrase before the driver starts. The helpers build samples
 * from bytes or synthetic prints, enrol patterns with New then AddSample, extract verification
 * sets only when missing, and cut the length prefix off wire templates.
 */
#include "engine_fixture.h"

namespace enginetest {
namespace {

// Written only in SetUp: true when both Begin and GetContext returned 0, false before SetUp runs
// and after any failed start.
bool g_ready = false;

class DriverEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    TemplateKey().Begin(kTestPassphrase);
    // The key is begun and completed before the driver starts, so any template work during the
    // tests finds it ready.
    TemplateKey().Complete();
    Driver().Configure(RdrSettings{});
    // The && short-circuits, so GetContext is tried only after Begin returned 0.
    g_ready = Driver().Begin() == 0 && Driver().GetContext() == 0;
  }
  void TearDown() override {
    // Contexts are closed before End, the same order driver_test uses when it stops the driver.
    Driver().FreeContext();
    Driver().End();
  }
};

// gtest takes ownership of the environment. Registering it during static initialisation makes its
// SetUp run before the first test of RUN_ALL_TESTS.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DriverEnvironment);

}  // namespace

bool DriverReady() {
  return g_ready;
}

std::unique_ptr<CSample> MakeSample(const std::vector<std::uint8_t>& bytes) {
  auto sample = std::make_unique<CSample>();
  sample->Create(std::make_unique<CBlob>(bytes.data(), static_cast<int>(bytes.size())));
  return sample;
}

std::unique_ptr<CSample> SyntheticSample(std::uint64_t seed, const fptest::Pose& pose) {
  fptest::PrintSpec spec;
  spec.seed = seed;
  return MakeSample(fptest::PrintSample(spec, pose));
}

std::vector<std::unique_ptr<CSample>> FourImpressions(std::uint64_t seed) {
  std::vector<std::unique_ptr<CSample>> samples;
  // The same four poses on every call, so enrolling a seed twice gives the same impressions.
  for (const fptest::Pose& pose : {fptest::Pose{0, 0, 0}, fptest::Pose{12, 20, 0},
                                   fptest::Pose{-10, -15, 10}, fptest::Pose{5, 0, -25}}) {
    samples.push_back(SyntheticSample(seed, pose));
  }
  return samples;
}

std::unique_ptr<CPatron> Enrol(const std::vector<std::unique_ptr<CSample>>& samples, int* hr) {
  auto patron = std::make_unique<CPatron>();
  int result = patron->New();
  for (const auto& s : samples) {
    // Stops at the first negative result and leaves later samples out. If New fails, no sample is
    // added and New's result is what *hr receives.
    if (result < 0) break;
    result = patron->AddSample(*s);
  }
  if (hr) *hr = result;
  return patron;
}

const CBlob* VerSet(CSample& sample) {
  // GetVerTemp runs only when no set is held yet. Its quality is dropped, and the pointer stays
  // null when extraction gives no set.
  if (!sample.VerTemp.Temp) {
    int quality = 0;
    sample.GetVerTemp(quality);
  }
  return sample.VerTemp.Temp.get();
}

std::vector<std::uint8_t> CipherOf(const std::vector<std::uint8_t>& wire) {
  // Wires shorter than the 4-byte length give an empty cipher; a 10-byte wire gives its last 6
  // bytes.
  if (wire.size() < 4) return {};
  return std::vector<std::uint8_t>(wire.begin() + 4, wire.end());
}

}  // namespace enginetest
