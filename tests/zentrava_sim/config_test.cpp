/*
 * Checks how the simulator reads its configuration file. Each case writes an ini text into a
 * temporary folder, loads it with the template passphrase and default faults, and a refused text
 * must leave an error that contains the expected fragment. The file also checks how RutKey
 * normalises Rut spellings, and that a finger given as four image files turns into an encrypted
 * template whose decrypted form is at least 260 bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cmensaje/cipher.h"
#include "fpsynth/fpsynth.h"
#include "imageio/grey_image.h"
#include "sim_config.h"
#include "sim_fixture.h"

namespace {

using namespace simtest;

// The text is always written to the same sim.ini, so each call replaces the previous
// configuration.
std::optional<CSimConfig> Load(const CTempDir& dir, const std::string& text, std::string& error) {
  return LoadSimConfig(dir.Write("sim.ini", text), kTemplatePass, CFaults{}, error);
}

TEST(SimConfig, Refusals) {
  CTempDir dir;
  // The file exists but is short, so "short.tpl" fails for a different reason than "none.tpl",
  // which is never written.
  dir.Write("short.tpl", std::string(259, 'x'));
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"unknown section", "[Stations]\nSerial=a\n", "unknown section"},
      {"key outside a section", "Serial=a\n", "line 1"},
      {"station without serial", "[Station]\nPais=CHILE\n", "without Serial"},
      {"serial twice", "[Station]\nSerial=a\n[Station]\nSerial=a\n", "twice"},
      {"Tipo out of range", "[Station]\nSerial=a\nTipo=256\n", "Tipo"},
      {"bad delay", "[Station]\nSerial=a\nDelay=-1\n", "Delay"},
      {"bad status", "[Station]\nSerial=a\nStatus=99\n", "Status"},
      {"finger first", "[Finger]\nDedo=1\n", "before any [Person]"},
      {"person without rut", "[Person]\nPais=CHILE\n", "without a Rut"},
      {"images and template", "[Person]\nRut=1-9\n[Finger]\nImages=a\nTemplate=b\n", "not both"},
      {"missing template", "[Person]\nRut=1-9\n[Finger]\nTemplate=none.tpl\n", "none.tpl"},
      {"short template", "[Person]\nRut=1-9\n[Finger]\nTemplate=short.tpl\n", "short.tpl"},
      {"three images", "[Person]\nRut=1-9\n[Finger]\nImages=a.png,b.png,c.png\n", "not 3"},
      {"missing image", "[Person]\nRut=1-9\n[Finger]\nImages=a.png,b.png,c.png,d.png\n", "a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(Load(dir, c.text, error));
    // The error must contain the fragment somewhere; find returns npos when it does not.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::string error;
  // One person with eleven fingers, Dedo 0 through 10, is one more than the loader accepts.
  std::string eleven = "[Person]\nRut=1-9\n";
  for (int i = 0; i < 11; ++i)
    eleven += "[Finger]\nDedo=" + std::to_string(i) + "\n";
  EXPECT_FALSE(Load(dir, eleven, error));
  EXPECT_NE(error.find("more than ten"), std::string::npos);
}

TEST(SimConfig, RutForms) {
  // Leading zeros, dots and the hyphen are dropped and a lower-case k is raised, so "1-k" becomes
  // "1K". A Rut of only zeros leaves an empty key.
  EXPECT_EQ(RutKey("0012345678-5"), "123456785");
  EXPECT_EQ(RutKey("12.345.678-5"), "123456785");
  EXPECT_EQ(RutKey("1-k"), "1K");
  EXPECT_EQ(RutKey("000"), "");
}

// Four impressions of one synthetic finger become one template through the engine; the wire
// form opens to a template of the matcher's size.
TEST(SimConfig, TemplateFromImpressions) {
  CTempDir dir;
  fpsynth::ImpressionOptions options;
  options.max_rotation_degrees = 10;
  options.max_translation_pixels = 20;
  options.noise = 0.3;
  options.partiality = 0.3;
  options.distortion = 0.5;
  const fpsynth::SyntheticFinger finger = fpsynth::GenerateFinger(21, 1, 4, options);
  ASSERT_EQ(finger.impressions.size(), 4u);
  std::string names;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "imp" + std::to_string(i) + ".png";
    ASSERT_EQ(imageio::WritePng(dir.Path() / name, finger.impressions[i]), "");
    // The names are joined with ", ", so the Images list is read with spaces after the commas.
    names += (i > 0 ? ", " : "") + name;
  }
  std::string error;
  auto config = Load(dir, "[Person]\nRut=1-9\n[Finger]\nDedo=1\nImages=" + names + "\n", error);
  ASSERT_TRUE(config) << error;
  const auto& wire = config->Persons.at(0).Fingers.at(0).Wire;
  // The template is decrypted with strict padding under kTemplatePass, the same passphrase Load
  // passes to the loader.
  auto plain = Decripta(wire.data(), wire.size(), kTemplatePass, Padding::kStrict);
  ASSERT_TRUE(plain);
  EXPECT_GE(plain->Size(), 260u);
}

}  // namespace
