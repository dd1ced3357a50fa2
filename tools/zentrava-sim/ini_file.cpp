/*
 * Parses the simulator's INI files into ordered sections of key/value pairs. ParseIni works line
 * by line and fails on the first malformed line. LoadIni reads a whole file and prefixes its path
 * to any error. Lookups go through EqualNoCase and return the first match.
 */
#include "ini_file.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

std::string_view Trim(std::string_view s) {
  // isspace also strips '\r', so CRLF files parse like LF files.
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// Compares byte by byte after tolower; different lengths never match.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> CIniSection::Get(std::string_view key) const {
  // With duplicate keys in a section, the first in file order wins.
  for (const auto& [k, v] : Keys) {
    if (EqualNoCase(k, key)) return v;
  }
  return std::nullopt;
}

std::string CIniSection::Get(std::string_view key, std::string_view fallback) const {
  auto v = Get(key);
  return v ? *v : std::string(fallback);
}

// With duplicate section names, the first wins; later ones stay in Sections but cannot be found
// this way.
const CIniSection* CIniFile::Find(std::string_view name) const {
  for (const auto& s : Sections) {
    if (EqualNoCase(s.Name, name)) return &s;
  }
  return nullptr;
}

std::optional<CIniFile> ParseIni(std::string_view text, std::string& error) {
  CIniFile file;
  int lineNo = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without '\n' is still handled: npos takes the rest and empties `text`.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counting includes blank and comment lines, so the numbers in errors match the file.
    ++lineNo;
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // A line "[" alone fails here, because its last byte is '[', so the substr below always has
      // both brackets to drop. "[ a ]" names section "a".
      if (line.back() != ']') {
        error = "line " + std::to_string(lineNo) + ": section without ']'";
        return std::nullopt;
      }
      file.Sections.push_back({std::string(Trim(line.substr(1, line.size() - 2))), {}});
      continue;
    }
    // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c".
    const std::size_t eq = line.find('=');
    // A key line before any section header is an error.
    if (eq == std::string_view::npos || file.Sections.empty()) {
      error = "line " + std::to_string(lineNo) + ": expected key=value inside a section";
      return std::nullopt;
    }
    file.Sections.back().Keys.emplace_back(std::string(Trim(line.substr(0, eq))),
                                           std::string(Trim(line.substr(eq + 1))));
  }
  return file;
}

std::optional<CIniFile> LoadIni(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::ostringstream all;
  // The whole file is read at once and parsed as one string.
  all << in.rdbuf();
  auto file = ParseIni(all.str(), error);
  if (!file) error = path + ": " + error;
  return file;
}
