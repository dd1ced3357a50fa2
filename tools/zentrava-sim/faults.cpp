/*
 * Turns INI text into failure switches. ParseBounded accepts only a whole decimal within bounds.
 * ReadFaults starts from a copy of `base` and overwrites each key the section holds, stopping at
 * the first bad one.
 */
#include "faults.h"

#include <charconv>

#include "ini_file.h"

std::optional<int> ParseBounded(const std::string& text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  // from_chars must consume every byte, so " 5", "5 " and "+5" are refused, while "-3" parses and
  // is then range-checked.
  if (text.empty() || ec != std::errc() || p != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::optional<CFaults> ReadFaults(const CIniSection& section, const CFaults& base,
                                  std::string& error) {
  CFaults f = base;
  auto number = [&](const char* key, int low, int high, int& out) {
    auto text = section.Get(key);
    if (!text) return true;
    auto v = ParseBounded(*text, low, high);
    if (!v) {
      error = section.Name + ": " + key + " must be a number from " + std::to_string(low) + " to " +
              std::to_string(high);
      return false;
    }
    out = *v;
    return true;
  };
  // A switch is a number limited to 0 or 1. The current value is the default, so a missing key
  // keeps base's setting.
  auto flag = [&](const char* key, bool& out) {
    int v = out ? 1 : 0;
    if (!number(key, 0, 1, v)) return false;
    out = v != 0;
    return true;
  };
  // The checks short-circuit: the first key out of range sets `error` and the partly filled copy
  // is discarded.
  if (!number("Delay", 0, 600000, f.DelayMs) || !number("Status", 100, 999, f.Status) ||
      !flag("Close", f.Close) || !flag("Chunked", f.Chunked) || !flag("Continue", f.Continue) ||
      !flag("BadEnvelope", f.BadEnvelope)) {
    return std::nullopt;
  }
  return f;
}
