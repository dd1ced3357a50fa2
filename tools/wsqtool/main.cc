// wsqtool: WSQ compression of fingerprint pictures from the command line.
//   wsqtool encode IN.(png|pgm|bmp) OUT.wsq [--bitrate R] [--ppi N]
//   wsqtool decode IN.wsq OUT.(pgm|png|bmp)
//   wsqtool info IN.wsq

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "wsq/codec.h"

namespace {

// The exit status for a malformed command line, kept apart from the 0, 1 and 2 the commands
// return.
constexpr int kExitUsage = 64;

// The bit-rate range in the message comes from the codec's own constants. Returning kExitUsage
// lets every caller write `return Usage()`.
int Usage() {
  std::fprintf(stderr,
               "usage: wsqtool encode IN.(png|pgm|bmp) OUT.wsq [--bitrate R] [--ppi N]\n"
               "       wsqtool decode IN.wsq OUT.(pgm|png|bmp)\n"
               "       wsqtool info IN.wsq\n"
               "bit rate in bits per pixel, %.2f to %.2f, default %.2f (2.25 gives about 5:1)\n",
               static_cast<double>(wsq::kMinBitRate), static_cast<double>(wsq::kMaxBitRate),
               static_cast<double>(wsq::kDefaultBitRate));
  return kExitUsage;
}

// The whole text must be consumed: "2.5x" and "" fail. The range is not checked here. `out` is
// written even when parsing fails.
bool ParseFloat(const char* text, float& out) {
  char* end = nullptr;
  out = std::strtof(text, &end);
  return end != text && *end == '\0';
}

// Accepts -1 to 100000; -1 means "take the picture's own ppi". `out` is left untouched on failure.
bool ParseInt(const char* text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < -1 || v > 100000) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "info" && argc == 3) return wsqtool::PrintFacts(argv[2]);
  if (command == "decode" && argc == 4) return wsqtool::DecodeFile(argv[2], argv[3]);
  if (command == "encode" && argc >= 4) {
    float bitRate = wsq::kDefaultBitRate;
    int ppi = -1;
    // Options follow the two paths in name/value pairs. A name with no value, an unknown name or
    // an unparsable value gives usage; a repeated option keeps its last value.
    for (int i = 4; i < argc; i += 2) {
      const std::string option = argv[i];
      if (i + 1 >= argc) return Usage();
      if (option == "--bitrate" && ParseFloat(argv[i + 1], bitRate)) continue;
      if (option == "--ppi" && ParseInt(argv[i + 1], ppi)) continue;
      return Usage();
    }
    return wsqtool::EncodeFile(argv[2], argv[3], bitRate, ppi);
  }
  return Usage();
}
