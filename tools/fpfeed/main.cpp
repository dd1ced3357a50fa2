// fpfeed: plays DedalSvc's virtual readers: finger touches, samples made from image files,
// finger gone, unplug and replug, sent to the program's control socket.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "control_client.h"
#include "fpengine/sample_file.h"
#include "fpreader/control_socket.h"

namespace {

// A printf format: its one %s receives the default socket path in PrintUsage, so a literal percent
// sign in the text would need doubling.
constexpr const char* kUsage =
    "usage: fpfeed [--socket PATH] [--reader SERIAL] [--ppi N] [--delay MS] COMMAND...\n"
    "commands, sent in order:\n"
    "  touch         a finger touches the reader\n"
    "  sample FILE   a finger's sample from an image file (PNG, PGM, BMP, TIFF)\n"
    "  gone          the finger leaves the reader\n"
    "  unplug        the reader is unplugged\n"
    "  replug        the reader is plugged back in\n"
    "  list          the virtual readers and their state\n"
    "options:\n"
    "  --socket PATH    the control socket (default: the program's, %s)\n"
    "  --reader SERIAL  the virtual reader (default: the first configured one)\n"
    "  --ppi N          resolution of the image files (default: the file's when plausible, "
    "else 500)\n"
    "  --delay MS       pause between commands\n"
    "  --timeout MS     how long to wait for each reply (10000)\n"
    "every reply of the program is printed, one line per command (several for list).\n"
    "exit status: 0 done, 1 usage, 2 unreadable image file, 3 no virtual reader listening or\n"
    "connection lost, 4 a command refused.\n";

// One command ready to send: the line without its LF and the bytes sent right after it, which only
// samples have.
struct Step {
  std::string label;  // printed before the reply (the file of a sample)
  std::string line;
  std::vector<std::uint8_t> bytes;
};

void PrintUsage(std::FILE* to) {
  std::fprintf(to, kUsage, fpreader::DefaultControlSocket().c_str());
}

// Base 10 only; the whole text must be the number, and an empty text is refused.
bool ToInt(const char* s, long& v) {
  char* end = nullptr;
  v = std::strtol(s, &end, 10);
  return *s && *end == 0;
}

// A serial number travels as one word of a command line.
bool PlainWord(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    // Spaces, control characters and bytes outside ASCII all fail, because the serial is appended
    // after a space and must stay a single word.
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socketPath, reader;
  long ppi = 0, delay = 0, timeout = 10000;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value; a missing value ends the program with status
    // 1.
    auto text = [&](std::string& v) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fpfeed: %s needs a value\n", a.c_str());
        std::exit(1);
      }
      v = argv[++i];
    };
    auto number = [&](long& v) {
      // Negative values are refused, so --delay -5 exits with status 1.
      if (i + 1 >= argc || !ToInt(argv[i + 1], v) || v < 0) {
        std::fprintf(stderr, "fpfeed: %s needs a number\n", a.c_str());
        std::exit(1);
      }
      ++i;
    };
    if (a == "-h" || a == "--help") {
      PrintUsage(stdout);
      return 0;
    } else if (a == "--socket") {
      text(socketPath);
    } else if (a == "--reader") {
      text(reader);
    } else if (a == "--ppi") {
      number(ppi);
    } else if (a == "--delay") {
      number(delay);
    } else if (a == "--timeout") {
      number(timeout);
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "fpfeed: unknown option %s\n", a.c_str());
      return 1;
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) {
    PrintUsage(stderr);
    return 1;
  }
  if (!reader.empty() && !PlainWord(reader)) {
    std::fprintf(stderr, "fpfeed: a serial number is one word of printable characters\n");
    return 1;
  }
  // Set only after parsing, so a --socket given anywhere on the line wins.
  if (socketPath.empty()) socketPath = fpreader::DefaultControlSocket();
  // With --reader ABC, "touch" becomes "touch ABC"; list never gets the suffix.
  const std::string suffix = reader.empty() ? "" : " " + reader;

  // Every command and every image first, so that a typo or a bad file sends nothing.
  std::vector<Step> steps;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "touch" || w == "gone" || w == "unplug" || w == "replug") {
      steps.push_back({"", w + suffix, {}});
    } else if (w == "list") {
      steps.push_back({"", w, {}});
    } else if (w == "sample") {
      if (i + 1 >= words.size()) {
        std::fprintf(stderr, "fpfeed: sample needs an image file\n");
        return 1;
      }
      const std::string file = words[++i];
      // ppi stays 0 unless --ppi is given and is passed on unchanged.
      fpengine::SampleFileResult made = fpengine::SampleFromImageFile(file, static_cast<int>(ppi));
      if (!made.ok()) {
        std::fprintf(stderr, "fpfeed: %s: %s\n", file.c_str(), made.error.c_str());
        return 2;
      }
      // The line announces the sample's byte count, for example "sample 12345 ABC", and the bytes
      // follow it on the socket.
      steps.push_back({file + ": ", "sample " + std::to_string(made.sample.size()) + suffix,
                       std::move(made.sample)});
    } else {
      std::fprintf(stderr, "fpfeed: unknown command '%s' (fpfeed --help lists them)\n", w.c_str());
      return 1;
    }
  }

  fpfeed::ControlClient client;
  std::string error;
  // The connection is made only after every step was built.
  switch (client.Connect(socketPath, static_cast<int>(timeout), &error)) {
    case fpfeed::ControlClient::ConnectResult::kConnected:
      break;
    case fpfeed::ControlClient::ConnectResult::kNoListener:
      std::fprintf(stderr,
                   "fpfeed: no virtual reader is listening on %s (is DedalSvc running with a "
                   "virtual reader?)\n",
                   socketPath.c_str());
      return 3;
    case fpfeed::ControlClient::ConnectResult::kFailed:
      std::fprintf(stderr, "fpfeed: cannot connect to %s: %s\n", socketPath.c_str(), error.c_str());
      return 3;
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The pause comes only between commands, never before the first.
    if (i > 0 && delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const Step& step = steps[i];
    std::vector<std::string> reply;
    const bool answered = client.Exchange(step.line, step.bytes, &reply, &error);
    for (const std::string& line : reply) {
      // A final line that is not ok is a refusal; it goes to stderr with the "fpfeed: " prefix
      // before the file label.
      const bool refused = fpfeed::IsFinalLine(line) && !fpfeed::IsOkLine(line);
      std::fprintf(refused ? stderr : stdout, "%s%s%s\n", refused ? "fpfeed: " : "",
                   step.label.c_str(), line.c_str());
    }
    // Lines read before the failure were already printed above; the reason follows them.
    if (!answered) {
      std::fprintf(stderr, "fpfeed: %s: %s\n", step.line.c_str(), error.c_str());
      return 3;
    }
    // reply is never empty here, since Exchange returns true only after storing a final line; the
    // first refusal ends the run and skips the remaining steps.
    if (!fpfeed::IsOkLine(reply.back())) return 4;
    // Flushed after each command so its reply shows before any pause.
    std::fflush(stdout);
  }
  return 0;
}
