#pragma once
// A small INI reader for the simulator's own files: "[section]" lines, "key=value" lines, ";" or
// "#" comments. Section and key names compare without regard to case; values keep their case,
// with blanks around them removed. Sections keep the order of the file.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CIniSection {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Keys;  // in file order

  // The value of `key`, or nothing when the section lacks it.
  std::optional<std::string> Get(std::string_view key) const;
  std::string Get(std::string_view key, std::string_view fallback) const;
};

struct CIniFile {
  std::vector<CIniSection> Sections;

  // The first section named `name`, or nullptr.
  const CIniSection* Find(std::string_view name) const;
};

// Parses `text`. A line that is neither a section, a key, a comment nor blank is an error:
// nothing is returned and `error` names the line.
std::optional<CIniFile> ParseIni(std::string_view text, std::string& error);
// Reads and parses a file; `error` says why when nothing is returned.
std::optional<CIniFile> LoadIni(const std::string& path, std::string& error);

bool EqualNoCase(std::string_view a, std::string_view b);
