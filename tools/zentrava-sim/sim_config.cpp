/*
 * Loads the secrets file and the configuration file, and looks up stations by serial and persons
 * by country and reduced RUT. LoadSimConfig walks the INI sections in file order. Each [Station]
 * and [Person] adds an entry, and each [Finger] attaches to the most recent [Person]. A finger's
 * template is built from images or from a file and sealed at load time. Any error stops loading,
 * leaves its message in `error` and yields no configuration.
 */
#include "sim_config.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>

#include "ini_file.h"
#include "template_seal.h"
#include "template_source.h"

namespace fs = std::filesystem;

namespace {

// Splits on commas, trims whitespace at both ends of each item and drops empty items. The loop
// runs while start <= size, so text after the last comma is still taken: " a.png, ,b.png," gives
// {"a.png", "b.png"}.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(start, comma - start);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front())))
      item.erase(0, 1);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back())))
      item.pop_back();
    if (!item.empty()) out.push_back(item);
    start = comma + 1;
  }
  return out;
}

fs::path Relative(const fs::path& folder, const std::string& name) {
  const fs::path p(name);
  return p.is_absolute() ? p : folder / p;
}

bool ReadStation(const CIniSection& s, const CFaults& faults, CSimStation& out,
                 std::string& error) {
  auto serial = s.Get("Serial");
  if (!serial || serial->empty()) {
    error = "[Station] without Serial";
    return false;
  }
  out.Serial = *serial;
  out.Pais = s.Get("Pais", "");
  out.InstSensor = s.Get("InstSensor", "");
  out.Text3 = s.Get("Text3", "");
  out.Text4 = s.Get("Text4", "");
  out.Params = s.Get("Params", "");
  out.Uso = s.Get("Uso", "");
  out.Rut = s.Get("Rut", "");
  out.Info = s.Get("Info");
  // Tipo defaults to "0". Anything ParseBounded refuses within 0..255 rejects the station, and the
  // message names the station's serial.
  auto tipo = ParseBounded(s.Get("Tipo", "0"), 0, 255);
  if (!tipo) {
    error = "[Station] " + out.Serial + ": Tipo must be a number from 0 to 255";
    return false;
  }
  out.Tipo = static_cast<std::uint8_t>(*tipo);
  // The station's own fault keys are read over the command-line `faults`.
  auto f = ReadFaults(s, faults, error);
  if (!f) return false;
  out.Faults = *f;
  return true;
}

bool ReadFinger(const CIniSection& s, const CSimPerson& person, const fs::path& folder,
                std::string_view passphrase, CSimFinger& out, std::string& error) {
  out.Dedo = s.Get("Dedo", "");
  out.Texto1 = s.Get("Texto1", "");
  out.Rut = s.Get("Rut", person.Rut);
  out.Texto2 = s.Get("Texto2", "");
  out.Texto3 = s.Get("Texto3", "");
  out.Texto4 = s.Get("Texto4", "");
  out.Texto5 = s.Get("Texto5", "");
  const std::string where = "[Finger] " + out.Dedo + " of " + person.Rut + ": ";
  auto images = s.Get("Images");
  auto file = s.Get("Template");
  // Images and Template exclude each other. With neither, the finger is kept without a template
  // and its Wire stays empty.
  if (images && file) {
    error = where + "give Images or Template, not both";
    return false;
  }
  std::optional<std::vector<std::uint8_t>> plain;
  if (images) {
    std::vector<fs::path> paths;
    for (const auto& name : SplitList(*images))
      paths.push_back(Relative(folder, name));
    plain = TemplateFromImages(paths, error);
  } else if (file) {
    plain = TemplateFromFile(Relative(folder, *file), error);
  } else {
    return true;  // an entry without a template
  }
  if (!plain) {
    error = where + error;
    return false;
  }
  // SealTemplate returns empty for input under kSealMinTemplate bytes. TemplateFromFile refuses
  // such files earlier, but an image-built template is only checked here.
  out.Wire = SealTemplate(*plain, passphrase);
  if (out.Wire.empty()) {
    error = where + "template too short to seal";
    return false;
  }
  return true;
}

}  // namespace

// Keeps digits and k/K only. Zeros are skipped only while the key is still empty, so
// "00.012.345-k" gives "12345K", and a RUT of only zeros reduces to an empty key.
std::string RutKey(std::string_view rut) {
  std::string key;
  for (char c : rut) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      if (key.empty() && c == '0') continue;
      key.push_back(c);
    } else if (c == 'k' || c == 'K') {
      key.push_back('K');
    }
  }
  return key;
}

std::optional<CSimSecrets> LoadSecrets(const std::string& path, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": not found";
    return std::nullopt;
  }
  // Only a regular file with neither the group nor the other read bit passes: mode 0600 is
  // accepted, while 0640 and 0644 are refused.
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    error = path + ": refused (not a file, or readable by others)";
    return std::nullopt;
  }
  auto ini = LoadIni(path, error);
  if (!ini) return std::nullopt;
  const CIniSection* s = ini->Find("Passphrases");
  if (s == nullptr) {
    error = path + ": no [Passphrases] section";
    return std::nullopt;
  }
  // Missing keys become empty strings. An empty base passphrase later makes Serve refuse that
  // base's path with 404.
  CSimSecrets secrets{s->Get("Test", ""), s->Get("Production", ""), s->Get("Template", "")};
  if (secrets.Test.empty() && secrets.Production.empty()) {
    error = path + ": neither Test nor Production is set";
    return std::nullopt;
  }
  return secrets;
}

const CSimStation* CSimConfig::FindStation(std::string_view serial) const {
  for (const auto& s : Stations) {
    if (s.Serial == serial) return &s;
  }
  return nullptr;
}

// Pais is compared without case and RUTs by RutKey, so differently written RUTs match. An empty
// key matches no one. Among duplicate persons, the first in file order wins.
const CSimPerson* CSimConfig::FindPerson(std::string_view pais, std::string_view rut) const {
  const std::string key = RutKey(rut);
  if (key.empty()) return nullptr;
  for (const auto& p : Persons) {
    if (EqualNoCase(p.Pais, pais) && RutKey(p.Rut) == key) return &p;
  }
  return nullptr;
}

std::optional<CSimConfig> LoadSimConfig(const std::string& path,
                                        std::string_view templatePassphrase, const CFaults& faults,
                                        std::string& error) {
  auto ini = LoadIni(path, error);
  if (!ini) return std::nullopt;
  const fs::path folder = fs::path(path).parent_path();
  CSimConfig config;
  for (const auto& section : ini->Sections) {
    if (EqualNoCase(section.Name, "Station")) {
      CSimStation station;
      if (!ReadStation(section, faults, station, error)) return std::nullopt;
      // Duplicate serials are refused here, so FindStation's first match is the only match.
      if (config.FindStation(station.Serial) != nullptr) {
        error = "[Station] " + station.Serial + " given twice";
        return std::nullopt;
      }
      config.Stations.push_back(std::move(station));
    } else if (EqualNoCase(section.Name, "Person")) {
      CSimPerson p;
      p.Pais = section.Get("Pais", "");
      p.Rut = section.Get("Rut", "");
      // A Rut that reduces to an empty key could never be found by FindPerson, so the person is
      // refused.
      if (RutKey(p.Rut).empty()) {
        error = "[Person] without a Rut";
        return std::nullopt;
      }
      p.InstSensor = section.Get("InstSensor", "");
      p.Nombre = section.Get("Nombre", "");
      p.Texto1 = section.Get("Texto1", "");
      p.Sexo = section.Get("Sexo", "");
      p.Texto2 = section.Get("Texto2", "");
      p.Texto3 = section.Get("Texto3", "");
      p.Refusal = section.Get("Refusal", "");
      config.Persons.push_back(std::move(p));
    } else if (EqualNoCase(section.Name, "Finger")) {
      // A [Finger] attaches to the last [Person] above it, so the order of sections in the file
      // matters.
      if (config.Persons.empty()) {
        error = "[Finger] before any [Person]";
        return std::nullopt;
      }
      CSimPerson& person = config.Persons.back();
      // A person can have at most ten fingers; an eleventh [Finger] fails the whole load.
      if (person.Fingers.size() >= 10) {
        error = "[Person] " + person.Rut + ": more than ten fingers";
        return std::nullopt;
      }
      CSimFinger finger;
      if (!ReadFinger(section, person, folder, templatePassphrase, finger, error)) {
        return std::nullopt;
      }
      person.Fingers.push_back(std::move(finger));
    } else {
      error = "unknown section [" + section.Name + "]";
      return std::nullopt;
    }
  }
  return config;
}
