/*
 * Builds identification records from a row of letters, each letter naming the template its record
 * holds. Enrolled ciphers are cached per seed in a function-local map, so each finger is enrolled
 * at most once per process. TemplateFor loads a template object from those ciphers, or from bytes
 * that give an empty template. LoadRecords then adds one record per letter, with a person key,
 * finger number and info all derived from the letter's index.
 */
#include "identify_fixture.h"

#include <map>

namespace enginetest {

const std::vector<std::uint8_t>& EnrolledCipher(std::uint64_t seed) {
  // std::map nodes do not move on insertion, so references returned for earlier seeds stay valid
  // as other seeds are added.
  static std::map<std::uint64_t, std::vector<std::uint8_t>> made;
  auto it = made.find(seed);
  if (it != made.end()) return it->second;
  auto patron = Enrol(FourImpressions(seed));
  // A failed enrolment is cached as an empty vector, so it is remembered and not retried.
  // Export(0) output has its 4-byte length prefix cut off by CipherOf.
  return made[seed] = patron->IsEmpty() ? std::vector<std::uint8_t>{} : CipherOf(patron->Export(0));
}

std::unique_ptr<CSample> ProbeA() {
  return SyntheticSample(kFingerA, {7, 10, -5});
}

std::unique_ptr<CTemplate> TemplateFor(char letter) {
  if (letter == '-') return nullptr;
  auto t = std::make_unique<CTemplate>();
  switch (letter) {
    case 'A':
      t->Load(EnrolledCipher(kFingerA));
      break;
    case 'B':
      t->Load(EnrolledCipher(kFingerB));
      break;
    case 'C':
      t->Load(EnrolledCipher(kFingerC));
      break;
    default:
      t->Load(std::vector<std::uint8_t>(48, 0x5A));  // does not decrypt: empty
      break;
  }
  return t;
}

void LoadRecords(CClase& clase, const std::string& letters) {
  for (std::size_t i = 0; i < letters.size(); ++i) {
    // Only the last decimal digit is used: records 3 and 13 both belong to person "0000000003-3".
    const std::string digit = std::to_string(i % 10);
    CRutInfo& persona = clase.FindOrAddPerson("000000000" + digit + "-" + digit);
    const std::string info = "info " + std::to_string(i);
    // The info bytes are passed without the string's terminating zero.
    clase.AddHuella(persona, static_cast<int>(i % 100), TemplateFor(letters[i]),
                    std::span(reinterpret_cast<const std::uint8_t*>(info.data()), info.size()));
  }
}

}  // namespace enginetest
