// dedalctl: a command-line client of DedalSvc's local command protocol.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "load_test.h"
#include "proc_run.h"
#include "proc_script.h"
#include "protocol_client.h"
#include "sample_feeder.h"
#include "session.h"

namespace {

// The help text, printed on -h or --help and after every usage complaint.
constexpr const char* kUsage =
    "usage: dedalctl [options] REQUEST [REQUEST ...]\n"
    "       dedalctl [options] load [--connections C] [--requests R] [--window W]\n"
    "       dedalctl [options] proc SCRIPT | proc @FILE\n"
    "options:\n"
    "  --host H           service host (127.0.0.1)\n"
    "  --port P           service port (9002)\n"
    "  --timeout MS       how long to wait for the next reply, after the last request and for\n"
    "                     each fed sample (2000)\n"
    "  --expect N         stop once N replies have arrived (exit 3 when they do not)\n"
    "  --until CODE       stop once a reply with this code arrived, e.g. 05; repeat it or give\n"
    "                     several as 05,04 (exit 3 when none does)\n"
    "  --hex              print every reply's payload as hex too\n"
    "  --half-close       shut the sending side down after the requests\n"
    "  --delay MS         pause between requests\n"
    "  --out DIR          write what replies carry: the registration template (05) to\n"
    "                     DIR/template.bin, the usable TEMPLATE-FILE of a verify request, and\n"
    "                     the WSQ image (09) to DIR/template.wsq\n"
    "  --save-pictures    with --out: every picture too, 02 as DIR/NNN.bmp, 15 as DIR/NNN.wsq\n"
    "  --feed \"FILE ...\"  after the requests, put a finger on the program's virtual reader with\n"
    "                     each image file (PNG, PGM, BMP, TIFF) in turn, waiting for one\n"
    "                     sample's replies before the next; stops early with --until/--expect;\n"
    "                     a sample the reader discards (nobody captures yet) is fed again\n"
    "                     until --timeout\n"
    "  --feed-socket PATH the virtual readers' control socket (default: the program's)\n"
    "  --feed-reader SERIAL  the virtual reader (default: the first configured one)\n"
    "  --feed-delay MS    pause before each sample\n"
    "requests (each one frame, in order; '+' between requests is optional):\n"
    "  quit | beep [TYPE] | check [keep|drop|0xNN] | logout | updinfo ESTADO IDSERV\n"
    "  login [KEY=VALUE ...] [@FILE]  (keys idServ Pais InstSensor RutOper Nombre Texto4\n"
    "      Texto3 Servers Params Estado G L; FILE: KEY=VALUE lines; escapes \\n \\r \\xNN)\n"
    "  verify W H SECLEVEL TS [TEMPLATE-FILE ...] | register W H TS\n"
    "  addrut CLASE RUT DATOS-FILE [DEDO TEMPLATE-FILE INFO-FILE ...] (a person and up to\n"
    "                     127 fingerprint records; TEMPLATE-FILE as --out writes it; '-' for\n"
    "                     an empty file)\n"
    "  authenticate CLASE SECLEVEL W H [TS] (the \"11\" result is printed decoded)\n"
    "  autentica W H SECLEVEL TS CLASE | code NN [TEXT] (any code, optional text body)\n"
    "  payload HEX (a frame with this payload) | raw HEX (bytes sent as they are)\n"
    "processing script (proc): steps separated by ';' or lines, each waiting for its reply\n"
    "  open | close | subscribe | unsubscribe | getsample | getjpg | delsample\n"
    "  getvertemp | getpretemp | getbmp W H | getwsq W H FLAGS\n"
    "  getpatron FLAGS [ID ID ID ID | FILE FILE FILE FILE]  (FLAGS = option * 16 + save)\n"
    "  loadpatron FILE[:INFO] ... | verify LEVEL\n"
    "  versamples LEVEL PATTERN ID ... | verpatrones LEVEL SAMPLE ID ...\n"
    "  sub N [HEX] (any sub-command) | convert FROM FILE TO (request 19)\n"
    "  feed FILE (a finger on the virtual reader, waits for its 16) | wait (the next 16)\n"
    "  identifiers: sN the N-th sample announced, pN the N-th pattern made, or a number;\n"
    "  --out DIR writes patterns as DIR/patron-N.bin (with --save-pictures pictures too)\n"
    "  dedalctl --out /tmp/p proc 'open; subscribe; feed a.png; getpretemp; getvertemp;\n"
    "      getbmp 192 208; ...; getpatron 0x01; verify 0; versamples 1e-05 p1 s1 s2; close'\n"
    "every reply is printed as it arrives: '<- ' and its decoded form; every fed sample as\n"
    "'-> sample FILE: ' and the reader's answer; files written as '   wrote PATH (N bytes)'.\n"
    "a whole demonstration from one terminal (the program running with a virtual reader):\n"
    "  fpsynth --fingers 3 --impressions 6 --seed 11 --out /tmp/prints\n"
    "  dedalctl --timeout 10000 --until 05,04 --out /tmp/enrol \\\n"
    "      --feed \"$(echo /tmp/prints/102_[1-4].png)\" register 192 208 0\n"
    "  dedalctl --timeout 10000 --expect 6 \\\n"
    "      --feed \"/tmp/prints/102_5.png /tmp/prints/101_1.png\" \\\n"
    "      verify 192 208 0 0 /tmp/enrol/template.bin\n"
    "exit status: 0 done, 1 usage, 2 no connection, 3 replies missing, 4 malformed frame,\n"
    "5 load test failed, 6 a sample not fed, 7 a file not written.\n";

bool ToInt(const char* s, long& v) {
  char* end = nullptr;
  v = std::strtol(s, &end, 10);
  // Empty text and any trailing characters fail, so "10ms" is not a number.
  return *s && *end == 0;
}

// Words of `text` separated by `separator`, or by any blank when it is 0.
std::vector<std::string> Words(const std::string& text, char separator) {
  std::vector<std::string> words;
  std::string word;
  std::istringstream in(text);
  while (separator ? static_cast<bool>(std::getline(in, word, separator))
                   : static_cast<bool>(in >> word)) {
    // Empty pieces are dropped, so "05,,04" gives two codes.
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// Ends the program with status 1, the usage exit status.
[[noreturn]] void Usage(const std::string& complaint) {
  std::fprintf(stderr, "dedalctl: %s\n%s", complaint.c_str(), kUsage);
  std::exit(1);
}

// Connects `conn` to the program; false after saying why on standard error.
bool ConnectTo(dedalctl::Connection& conn, const std::string& host, long port, long timeoutMs) {
  std::string error;
  // The port was range-checked in main before this narrowing.
  if (conn.Connect(host, static_cast<std::uint16_t>(port), std::chrono::milliseconds(timeoutMs),
                   &error))
    return true;
  std::fprintf(stderr, "dedalctl: cannot connect to %s:%ld: %s\n", host.c_str(), port,
               error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  // Because `value` refuses negatives, expect stays -1 only when --expect is absent.
  long port = 9002, timeout = 2000, expect = -1, delay = 0, feedDelay = 0;
  bool hex = false, halfClose = false, savePictures = false;
  std::string outDir;
  std::vector<std::string> words, until, feedFiles;
  dedalctl::FeedSettings feed;
  dedalctl::LoadOptions load;
  bool loadMode = false;
  // Every argument is an option, an option's value, or a request word; request words keep their
  // order.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Options are recognised anywhere among the request words, so a request word spelled like an
    // option is taken as that option.
    auto value = [&](long& v) {
      if (i + 1 >= argc || !ToInt(argv[i + 1], v) || v < 0) Usage(a + " needs a number");
      ++i;
    };
    auto text = [&](std::string& v) {
      if (i + 1 >= argc) Usage(a + " needs a value");
      v = argv[++i];
    };
    long v = 0;
    std::string t;
    if (a == "--host") {
      text(host);
    } else if (a == "--port") {
      value(port);
    } else if (a == "--timeout") {
      value(timeout);
    } else if (a == "--expect") {
      value(expect);
    } else if (a == "--until") {
      text(t);
      // Each code must be exactly two characters; several may come in one value or in repeated
      // options.
      for (const std::string& code : Words(t, ',')) {
        if (code.size() != 2) Usage("--until takes two-character reply codes: " + code);
        until.push_back(code);
      }
    } else if (a == "--delay") {
      value(delay);
    } else if (a == "--hex") {
      hex = true;
    } else if (a == "--half-close") {
      halfClose = true;
    } else if (a == "--out") {
      text(outDir);
    } else if (a == "--save-pictures") {
      savePictures = true;
    } else if (a == "--feed") {
      text(t);
      // The files are split on blanks, so no path given here can contain a space.
      for (const std::string& file : Words(t, 0))
        feedFiles.push_back(file);
    } else if (a == "--feed-socket") {
      text(feed.Socket);
    } else if (a == "--feed-reader") {
      text(feed.Reader);
    } else if (a == "--feed-delay") {
      value(feedDelay);
    } else if (a == "--connections") {
      value(v);
      load.Connections = static_cast<int>(v);
    } else if (a == "--requests") {
      value(v);
      load.Requests = static_cast<int>(v);
    } else if (a == "--window") {
      value(v);
      load.Window = static_cast<int>(v);
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "load" && words.empty()) {
      loadMode = true;
    } else {
      words.push_back(a);
    }
  }
  // Zero is refused here; negatives were already refused by `value`.
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "bad port %ld\n", port);
    return 1;
  }
  if (loadMode) {
    load.Host = host;
    load.Port = static_cast<std::uint16_t>(port);
    // The load test keeps its own 60000 ms deadline unless --timeout is above the 2000 default;
    // --timeout 5000 gives a 5000 ms deadline.
    if (timeout > 2000) load.TimeoutMs = static_cast<int>(timeout);
    auto r = dedalctl::RunLoad(load);
    std::printf("load: %d connections x %d requests: %ld sent, %ld replies checked, %.2f s",
                load.Connections, load.Requests, r.RequestsSent, r.RepliesChecked, r.Seconds);
    // Frames per second counts both directions: 200 connections of 1000 requests send 200000
    // frames and, with one kind in four unanswered, check 150000 replies.
    if (r.Ok) std::printf(", %.0f frames/s\n", (r.RequestsSent + r.RepliesChecked) / r.Seconds);
    if (!r.Ok) std::printf("\nFAIL: %s\n", r.Error.c_str());
    return r.Ok ? 0 : 5;
  }
  if (words.empty()) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  if (words[0] == "proc") {
    // The whole script must be one word, so it has to be quoted on the command line.
    if (words.size() != 2) Usage("proc takes one SCRIPT (quote it) or @FILE");
    std::string script = words[1];
    if (!script.empty() && script[0] == '@') {
      std::ifstream in(script.substr(1));
      if (!in) Usage("cannot read " + script.substr(1));
      // @FILE replaces the word with the file's whole text.
      script.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string error;
    auto steps = dedalctl::ParseProcScript(script, error);
    if (!steps) Usage(error);
    if (savePictures && outDir.empty()) Usage("--save-pictures needs --out DIR");
    dedalctl::SampleFeeder feeder;
    // The virtual reader is prepared and connected only when the script has feed steps. This
    // happens before the service connection, so a feeding problem exits before anything is sent.
    const std::vector<std::string> files = dedalctl::FeedFiles(*steps);
    if (!files.empty()) {
      // Feeding waits at least 10000 ms, whatever --timeout says.
      feed.TimeoutMs = static_cast<int>(std::max(timeout, 10000L));
      if (!feeder.Prepare(feed, files, &error)) Usage(error);
      if (!feeder.Connect(&error)) {
        std::fprintf(stderr, "dedalctl: %s\n", error.c_str());
        return dedalctl::kExitFeedFailed;
      }
    }
    dedalctl::Connection conn;
    // Status 2 means the service could not be reached.
    if (!ConnectTo(conn, host, port, timeout)) return 2;
    dedalctl::ProcRunOptions options;
    options.Timeout = std::chrono::milliseconds(timeout);
    options.Hex = hex;
    if (!outDir.empty()) options.Folder = outDir;
    options.Pictures = savePictures;
    // No feeder is passed when the script feeds nothing.
    dedalctl::ProcRun run(conn, files.empty() ? nullptr : &feeder, options);
    return run.Run(*steps);
  }
  // Build every request and every sample first, so that a typo sends nothing.
  std::vector<dedalctl::Request> requests;
  // Each BuildRequest call receives every remaining word and reports how many it used, so one
  // request's arguments end where the next request begins.
  for (std::size_t i = 0; i < words.size();) {
    if (words[i] == "+") {
      ++i;
      continue;
    }
    std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
    std::size_t used = 0;
    std::string error;
    auto payload = dedalctl::BuildRequest(rest, used, error);
    if (!payload) {
      std::fprintf(stderr, "dedalctl: %s\n", error.c_str());
      return 1;
    }
    // The flag marks a raw request, whose bytes are sent as they are rather than framed.
    requests.push_back({words[i] == "raw", std::move(*payload)});
    i += used;
  }
  // This is checked after the requests are built, so a request typo is reported first.
  if (savePictures && outDir.empty()) Usage("--save-pictures needs --out DIR");
  dedalctl::SessionOptions options;
  options.Timeout = std::chrono::milliseconds(timeout);
  options.Delay = std::chrono::milliseconds(delay);
  options.FeedDelay = std::chrono::milliseconds(feedDelay);
  options.Expect = expect;
  options.Until = until;
  options.Hex = hex;
  options.HalfClose = halfClose;
  // Output files are written only with --out, and pictures only when --save-pictures is also
  // given.
  if (!outDir.empty()) options.Files.emplace(outDir, savePictures);

  std::string error;
  dedalctl::SampleFeeder feeder;
  const bool feeding = !feedFiles.empty();
  if (feeding) {
    feed.TimeoutMs = static_cast<int>(std::max(timeout, 10000L));
    // A failed feed setup exits with status 1, and a failed connection to the reader's socket with
    // the feed-failure status, both before the service is contacted.
    if (!feeder.Prepare(feed, feedFiles, &error)) {
      std::fprintf(stderr, "dedalctl: %s\n", error.c_str());
      return 1;
    }
    if (!feeder.Connect(&error)) {
      std::fprintf(stderr, "dedalctl: %s\n", error.c_str());
      return dedalctl::kExitFeedFailed;
    }
  }
  dedalctl::Connection conn;
  // Status 2 means the service could not be reached.
  if (!ConnectTo(conn, host, port, timeout)) return 2;
  dedalctl::Session session(conn, std::move(options));
  // The session's result becomes the exit status.
  return session.Run(requests, feeding ? &feeder : nullptr);
}
