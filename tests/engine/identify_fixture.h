#pragma once
// Fingerprint records for identification tests: enrolled templates of synthetic fingers in the
// wire form, and classes built from a row of letters, one record a letter.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clases.h"
#include "engine_fixture.h"

namespace enginetest {

// The cipher text of finger `seed`'s template enrolled from FourImpressions (made once per
// seed); empty when the engine did not enrol it.
const std::vector<std::uint8_t>& EnrolledCipher(std::uint64_t seed);

// Record letters: 'A' the probe's finger (seed kFingerA), 'B' and 'C' other fingers, 'e' a
// template that does not import (an empty template object), '-' a record without template
// object.
inline constexpr std::uint64_t kFingerA = 51;
inline constexpr std::uint64_t kFingerB = 52;
inline constexpr std::uint64_t kFingerC = 53;
// Another touch of finger A.
std::unique_ptr<CSample> ProbeA();

// The template object a letter loads: null for '-'.
std::unique_ptr<CTemplate> TemplateFor(char letter);

// Appends one record per letter to `clase`, record i of person "000000000<i % 10>-<i % 10>"
// with Dedo i % 100 and Info "info <i>".
void LoadRecords(CClase& clase, const std::string& letters);

}  // namespace enginetest
