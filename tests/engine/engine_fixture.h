#pragma once
// The process-wide driver started once for the test program (contexts open, no readers), the
// template passphrase set, and small verbs for samples, patterns and wire templates.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "driver.h"
#include "patron.h"
#include "sample.h"
#include "synthetic_print.h"
#include "template_key.h"

namespace enginetest {

inline constexpr const char* kTestPassphrase = "clave de prueba de plantillas";

// Whether the driver started (Begin and GetContext gave 0).
bool DriverReady();

// Skips the test when the driver could not start.
#define REQUIRE_DRIVER() \
  if (!::enginetest::DriverReady()) GTEST_SKIP() << "the driver did not start (reader library?)"

// A sample holding a copy of `bytes`.
std::unique_ptr<CSample> MakeSample(const std::vector<std::uint8_t>& bytes);
// A synthetic print of finger `seed` in a pose, as a sample.
std::unique_ptr<CSample> SyntheticSample(std::uint64_t seed, const fptest::Pose& pose = {});
// The four impressions of finger `seed` that enrolment tests use.
std::vector<std::unique_ptr<CSample>> FourImpressions(std::uint64_t seed);
// A pattern enrolled from the samples (New, then AddSample for each); the last result in *hr.
std::unique_ptr<CPatron> Enrol(const std::vector<std::unique_ptr<CSample>>& samples,
                               int* hr = nullptr);
// The verification feature set of a sample (extracted when needed); null when none.
const CBlob* VerSet(CSample& sample);
// The cipher text part of a wire template (the bytes after its 4-byte length).
std::vector<std::uint8_t> CipherOf(const std::vector<std::uint8_t>& wire);

}  // namespace enginetest
