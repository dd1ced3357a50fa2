#pragma once
// The fpsynth command line.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fpsynth/fpsynth.h>

namespace fpsynth {

struct CommandLine {
  int fingers = 20;
  int impressions = 8;
  std::uint64_t seed = 1;
  std::filesystem::path out;
  std::string format = "png";  // "png" or "pgm"
  bool masters = false;        // also write each finger's master as FFF_0
  int threads = 2;
  ImpressionOptions options;
  bool help = false;
};

inline constexpr int kMaxThreads = 64;

struct ParseResult {
  CommandLine line;
  std::string error;  // empty on success
};

// Parses the arguments after the program name.
ParseResult ParseCommandLine(const std::vector<std::string_view>& args);

// The --help text.
std::string HelpText();

}  // namespace fpsynth
