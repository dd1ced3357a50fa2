/*
 * Parses one control line: a trailing CR is stripped, any non-printable byte is refused, and the
 * line is split on blanks and tabs. The first word is then matched against "sample" or a fixed
 * table of verbs. Each refusal carries a reason for the reply. It is fatal where the rest of the
 * stream can no longer be read as commands, as after binary bytes or a sample line whose length is
 * unknown.
 */
#include "control_command.h"

#include <vector>

#include "fpreader/control_socket.h"

namespace fpreader {
namespace {

constexpr std::size_t kEchoedChars = 40;  // of an unknown word, in the reply

ParsedLine Refused(std::string error, bool fatal) {
  ParsedLine p;
  p.result = ParsedLine::Result::kRefused;
  p.error = std::move(error);
  p.fatal = fatal;
  return p;
}

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && Blank(line[i]))
      ++i;
    const std::size_t start = i;
    while (i < line.size() && !Blank(line[i]))
      ++i;
    // Only non-empty runs become words, so leading, trailing and repeated blanks are dropped.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string Echo(std::string_view word) {
  // For example, a 50-character word is echoed as its first 40 characters followed by "...".
  return word.size() <= kEchoedChars ? std::string(word)
                                     : std::string(word.substr(0, kEchoedChars)) + "...";
}

// The byte count of "sample N": decimal digits, at most kControlMaxSample.
ParsedLine SampleCommand(const std::vector<std::string_view>& words) {
  if (words.size() < 2) return Refused("falta el largo de la muestra", true);
  if (words.size() > 3) return Refused("sobran argumentos", true);
  std::size_t n = 0;
  // Checking the bound after each digit stops the count before it can overflow; for example, a
  // length of thirty 9s is refused at its seventh digit, since 9999999 > 4194320.
  for (char c : words[1]) {
    if (c < '0' || c > '9') return Refused("largo de muestra ilegible: " + Echo(words[1]), true);
    n = n * 10 + static_cast<std::size_t>(c - '0');
    if (n > kControlMaxSample) {
      return Refused("muestra demasiado grande: " + Echo(words[1]) + " bytes (maximo " +
                         std::to_string(kControlMaxSample) + ")",
                     true);
    }
  }
  ParsedLine p;
  p.result = ParsedLine::Result::kCommand;
  p.command.verb = ControlVerb::kSample;
  p.command.sampleBytes = n;
  if (words.size() == 3) p.command.serial = words[2];
  return p;
}

}  // namespace

ParsedLine ParseControlLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  for (char c : line) {
    if ((c < ' ' || c > '~') && c != '\t') return Refused("orden ilegible", true);
  }
  const std::vector<std::string_view> words = Words(line);
  // A line with no words yields the default kEmpty result.
  if (words.empty()) return {};
  if (words[0] == "sample") return SampleCommand(words);

  struct Entry {
    std::string_view name;
    ControlVerb verb;
    bool takesSerial;
  };
  static constexpr Entry kVerbs[] = {
      {"touch", ControlVerb::kTouch, true},   {"gone", ControlVerb::kGone, true},
      {"unplug", ControlVerb::kUnplug, true}, {"replug", ControlVerb::kReplug, true},
      {"list", ControlVerb::kList, false},
  };
  for (const Entry& e : kVerbs) {
    if (words[0] != e.name) continue;
    // Extra arguments on these verbs are not fatal, because the line was read whole and the
    // connection can go on.
    if (words.size() > (e.takesSerial ? 2u : 1u)) return Refused("sobran argumentos", false);
    ParsedLine p;
    p.result = ParsedLine::Result::kCommand;
    p.command.verb = e.verb;
    if (words.size() == 2) p.command.serial = words[1];
    return p;
  }
  return Refused("orden desconocida: " + Echo(words[0]), false);
}

}  // namespace fpreader
