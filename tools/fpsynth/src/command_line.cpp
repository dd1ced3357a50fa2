/*
 * Parses fpsynth's arguments into a CommandLine with its impression options, and builds the help
 * text. ParseCommandLine walks the arguments in order: --help and --masters stand alone, and every
 * other option takes the next argument as its value. Each value is checked by ParseNumber or
 * ParseSize against the limits from fpsynth.h. The first problem stops parsing and is reported in
 * ParseResult::error, and an option given twice keeps its last value.
 */
#include "command_line.h"

#include <charconv>

namespace fpsynth {

namespace {

// from_chars must consume the whole text, so "12a" and " 12" fail; for an unsigned T a leading
// minus fails, and a value too large for T fails as out of range.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// Splits at the first 'x', so "300x300" gives 300 by 300; an uppercase X, a missing side or a side
// outside 64..2048 fails.
bool ParseSize(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  return ParseNumber(text.substr(0, x), width) && ParseNumber(text.substr(x + 1), height) &&
         width >= kMinImageSide && width <= kMaxImageSide && height >= kMinImageSide &&
         height <= kMaxImageSide;
}

}  // namespace

// The ranges shown come from the same constants the parser checks, so the help text and the checks
// agree.
std::string HelpText() {
  return "Usage: fpsynth --out DIR [options]\n"
         "\n"
         "Writes a set of synthetic fingerprints at 500 ppi, named as in the public test sets:\n"
         "DIR/101_1.png .. DIR/1NN_M.png (finger 101 and up, impression 1 and up). The same\n"
         "seed and options give byte-identical files on every run.\n"
         "\n"
         "Options:\n"
         "  --fingers N        fingers, 1.." +
         std::to_string(kMaxFingers) +
         " (default 20)\n"
         "  --impressions M    impressions a finger, 1.." +
         std::to_string(kMaxImpressions) +
         " (default 8)\n"
         "  --seed S           seed, 0..18446744073709551615 (default 1)\n"
         "  --out DIR          output folder, made when missing (required)\n"
         "  --format png|pgm   file format (default png)\n"
         "  --size WxH         impression size in pixels, " +
         std::to_string(kMinImageSide) + ".." + std::to_string(kMaxImageSide) +
         " (default 388x374; e.g. 300x300, 256x360)\n"
         "  --masters          also write each finger's master print as FFF_0\n"
         "  --threads T        worker threads, 1.." +
         std::to_string(kMaxThreads) +
         " (default 2); the files do not depend on it\n"
         "  --help             this text\n"
         "\n"
         "What the set is good for: functional tests, demonstrations, trying client programs\n"
         "without a reader, and rough accuracy trends (is a change better or worse).\n"
         "What it is not: a replacement for real fingerprints. Synthetic prints do not have the\n"
         "statistics of real fingers and sensors; never base accuracy claims on them.\n";
}

ParseResult ParseCommandLine(const std::vector<std::string_view>& args) {
  ParseResult r;
  CommandLine& c = r.line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // Returns at once, so later arguments go unchecked and --out is not required.
    if (a == "--help" || a == "-h") {
      c.help = true;
      return r;
    }
    if (a == "--masters") {
      c.masters = true;
      continue;
    }
    // Every other option needs a value, so a trailing option, known or not, fails here.
    if (i + 1 >= args.size()) {
      r.error = "unknown option or missing value: " + std::string(a);
      return r;
    }
    // The value is taken before the name is checked, so "foo bar" reports "unknown option: foo".
    const std::string_view v = args[++i];
    bool ok = true;
    if (a == "--fingers") {
      ok = ParseNumber(v, c.fingers) && c.fingers >= 1 && c.fingers <= kMaxFingers;
    } else if (a == "--impressions") {
      ok = ParseNumber(v, c.impressions) && c.impressions >= 1 && c.impressions <= kMaxImpressions;
    } else if (a == "--seed") {
      // Every 64-bit value is a valid seed, including 0.
      ok = ParseNumber(v, c.seed);
    } else if (a == "--out") {
      ok = !v.empty();
      c.out = std::filesystem::path(v);
    } else if (a == "--format") {
      // Case-sensitive, so "PNG" fails.
      ok = v == "png" || v == "pgm";
      c.format = std::string(v);
    } else if (a == "--size") {
      ok = ParseSize(v, c.options.width, c.options.height);
    } else if (a == "--threads") {
      ok = ParseNumber(v, c.threads) && c.threads >= 1 && c.threads <= kMaxThreads;
    } else {
      r.error = "unknown option: " + std::string(a);
      return r;
    }
    if (!ok) {
      r.error = "bad value for " + std::string(a) + ": " + std::string(v);
      return r;
    }
  }
  // Reached only when every argument parsed without error.
  if (c.out.empty()) r.error = "--out DIR is required";
  return r;
}

}  // namespace fpsynth
