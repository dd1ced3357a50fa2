/*
 * Reads and writes INI-style profile files in the manner of the Windows private-profile calls.
 * Every call reads the whole file (up to kMaxProfileBytes), splits it into lines on '\n' and scans
 * them: section and key names match case-insensitively, only the first section of a name is used,
 * and lines starting with ';' are skipped. A write rebuilds the text with the key replaced or
 * inserted, keeps each line's own ending, and replaces the file through a temporary copy and a
 * rename.
 */
#include "platform/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Newline is left out because lines are already split on '\n'; '\r' counts as blank so CRLF lines
// trim cleanly.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Reads at most kMaxProfileBytes, so anything past that limit is never seen; a missing or
// unreadable file gives nullopt, not empty text.
std::optional<std::string> ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxProfileBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// A final '\n' yields no empty last piece, so "a\nb\n" and "a\nb" both give {"a","b"}; pieces keep
// a trailing '\r' from CRLF files. The views point into text, which must outlive them.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The section name of a "[name]" line, or nothing for other lines.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  std::size_t close = line.find(']');
  return Trim(close == std::string_view::npos ? line : line.substr(0, close));
}

std::string_view KeyOf(std::string_view line) {
  std::size_t eq = line.find('=');
  return Trim(eq == std::string_view::npos ? line : line.substr(0, eq));
}

std::optional<std::string> FindValue(const std::string& text, const std::string& section,
                                     const std::string& key) {
  bool inSection = false;
  bool seenSection = false;
  for (std::string_view line : SplitLines(text)) {
    if (auto name = SectionOf(line)) {
      if (seenSection && inSection) return std::nullopt;  // the first section of the name wins
      inSection = EqualNoCase(*name, section);
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection) continue;
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';') continue;
    if (!EqualNoCase(KeyOf(line), key)) continue;
    std::size_t eq = line.find('=');
    // Matching outer quotes are stripped once: 'x y' gives x y, while a lone leading quote is kept
    // as written.
    std::string_view value = eq == std::string_view::npos ? "" : Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

// Works like atoi but cannot overflow: leading blanks and newlines are skipped, one sign is read,
// and digits stop at the first non-digit. The magnitude is capped at INT_MAX+1 while reading, so
// "99999999999" gives INT_MAX, "-99999999999" gives INT_MIN and "abc" gives 0.
int ParseIntLikeAtoi(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (IsBlank(text[i]) || text[i] == '\n'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& def, std::size_t bufferSize,
                                    const std::string& file) {
  std::string value = def;
  if (auto text = ReadFile(file)) {
    if (auto found = FindValue(*text, section, key)) value = std::move(*found);
  }
  // Keeps at most bufferSize-1 bytes: with bufferSize 5, "abcdefg" becomes "abcd", and bufferSize
  // 0 gives an empty string. The default is cut the same way when the key is missing.
  std::size_t room = bufferSize == 0 ? 0 : bufferSize - 1;
  if (value.size() > room) value.resize(room);
  return value;
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int def,
                         const std::string& file) {
  auto text = ReadFile(file);
  if (!text) return def;
  auto found = FindValue(*text, section, key);
  // A key present with an empty value falls back to def, while non-numeric text such as "x" parses
  // to 0.
  if (!found || found->empty()) return def;
  return ParseIntLikeAtoi(*found);
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& file) {
  auto hasBreak = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
  // Rejects input that would change the line structure on the next read: a line break would split
  // the entry, ']' would end the header early, and '=' in the key would move the key/value split.
  if (section.empty() || key.empty() || hasBreak(section) || hasBreak(key) || hasBreak(value) ||
      section.find(']') != std::string::npos || key.find('=') != std::string::npos) {
    return false;
  }
  std::string text = ReadFile(file).value_or("");
  std::vector<std::string_view> lines = SplitLines(text);
  // New lines use CRLF if any CRLF appears in the file, else LF; an empty or missing file gets LF.
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  const std::string newLine = key + "=" + value;

  // Find the first section of the name, the key line inside it, and the section's last entry.
  std::optional<std::size_t> sectionAt, keyAt, lastEntry;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionOf(lines[i])) {
      if (sectionAt) break;
      if (EqualNoCase(*name, section)) sectionAt = lastEntry = i;
      continue;
    }
    if (!sectionAt) continue;
    std::string_view trimmed = Trim(lines[i]);
    // Blank lines do not move lastEntry, so a new key lands after the section's last non-blank
    // line rather than after trailing blank lines.
    if (trimmed.empty()) continue;
    lastEntry = i;
    if (!keyAt && trimmed.front() != ';' && EqualNoCase(KeyOf(lines[i]), key)) keyAt = i;
  }

  std::ostringstream out;
  auto emit = [&](std::string_view line) {
    out << line;
    // Lines that kept their '\r' need only '\n', so the file's existing endings are reproduced
    // exactly.
    out << (!line.empty() && line.back() == '\r' ? "\n" : eol);
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (keyAt && i == *keyAt) {
      emit(newLine);
      continue;
    }
    emit(lines[i]);
    // An absent key is inserted after the section's last entry, or straight after the header when
    // the section is empty.
    if (!keyAt && lastEntry && i == *lastEntry) emit(newLine);
  }
  if (!sectionAt) {
    if (!text.empty() && !lines.empty() && !Trim(lines.back()).empty()) emit("");
    emit("[" + section + "]");
    emit(newLine);
  }

  std::string temp = file + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream o(temp, std::ios::binary | std::ios::trunc);
    if (!o) return false;
    std::string data = out.str();
    o.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!o.flush()) {
      std::remove(temp.c_str());
      return false;
    }
  }
  struct stat st {};
  // Copies the original permission bits onto the temporary so the rename leaves the file's mode
  // unchanged; a new file keeps the default mode.
  if (::stat(file.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
  // rename replaces the target in one step, so a reader sees either the old text or the complete
  // new text.
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
