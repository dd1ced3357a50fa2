// dedalctl: a command-line client of DedalSvc's local command protocol.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "load_test.h"
#include "protocol_client.h"

namespace {

constexpr const char* kUsage =
    "usage: dedalctl [options] REQUEST [REQUEST ...]\n"
    "       dedalctl [options] load [--connections C] [--requests R] [--window W]\n"
    "options:\n"
    "  --host H         service host (127.0.0.1)\n"
    "  --port P         service port (9002)\n"
    "  --timeout MS     how long to wait for replies after the last request (2000)\n"
    "  --expect N       stop once N replies have arrived (exit 3 when they do not)\n"
    "  --hex            print every reply's payload as hex too\n"
    "  --half-close     shut the sending side down after the requests\n"
    "  --delay MS       pause between requests\n"
    "requests (each one frame, in order; '+' between requests is optional):\n"
    "  quit | beep [TEXT] | check [TEXT] | login TEXT | logout [TEXT] | updinfo TEXT\n"
    "  addrut TEXT | verify W H SECLEVEL TS [TEMPLATE-FILE ...] | register W H TS\n"
    "  autentica W H SECLEVEL TS CLASE | code NN [TEXT] (any code, optional text body)\n"
    "  payload HEX (a frame with this payload) | raw HEX (bytes sent as they are)\n"
    "every reply is printed as it arrives: '<- ' and its decoded form.\n";

bool ToInt(const char* s, long& v) {
  char* end = nullptr;
  v = std::strtol(s, &end, 10);
  return *s && *end == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  long port = 9002, timeout = 2000, expect = -1, delay = 0;
  bool hex = false, halfClose = false;
  std::vector<std::string> words;
  dedalctl::LoadOptions load;
  bool loadMode = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](long& v) {
      if (i + 1 >= argc || !ToInt(argv[i + 1], v)) {
        std::fprintf(stderr, "%s needs a number\n%s", a.c_str(), kUsage);
        std::exit(1);
      }
      ++i;
    };
    long v = 0;
    if (a == "--host" && i + 1 < argc) {
      host = argv[++i];
    } else if (a == "--port") {
      value(port);
    } else if (a == "--timeout") {
      value(timeout);
    } else if (a == "--expect") {
      value(expect);
    } else if (a == "--delay") {
      value(delay);
    } else if (a == "--hex") {
      hex = true;
    } else if (a == "--half-close") {
      halfClose = true;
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
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "bad port %ld\n", port);
    return 1;
  }
  if (loadMode) {
    load.Host = host;
    load.Port = static_cast<std::uint16_t>(port);
    if (timeout > 2000) load.TimeoutMs = static_cast<int>(timeout);
    auto r = dedalctl::RunLoad(load);
    std::printf("load: %d connections x %d requests: %ld sent, %ld replies checked, %.2f s",
                load.Connections, load.Requests, r.RequestsSent, r.RepliesChecked, r.Seconds);
    if (r.Ok) std::printf(", %.0f frames/s\n", (r.RequestsSent + r.RepliesChecked) / r.Seconds);
    if (!r.Ok) std::printf("\nFAIL: %s\n", r.Error.c_str());
    return r.Ok ? 0 : 5;
  }
  if (words.empty()) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  // Build every request first, so that a typo sends nothing.
  std::vector<std::pair<bool, dedalctl::Bytes>> requests;  // (raw, bytes)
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
    requests.emplace_back(words[i] == "raw", std::move(*payload));
    i += used;
  }
  dedalctl::Connection conn;
  std::string error;
  if (!conn.Connect(host, static_cast<std::uint16_t>(port), std::chrono::milliseconds(timeout),
                    &error)) {
    std::fprintf(stderr, "dedalctl: cannot connect to %s:%ld: %s\n", host.c_str(), port,
                 error.c_str());
    return 2;
  }
  long replies = 0;
  auto show = [&](const dedalctl::Bytes& reply) {
    ++replies;
    std::printf("<- %s\n", dedalctl::DescribeReply(reply).c_str());
    if (hex) std::printf("   %s\n", dedalctl::Hex(reply).c_str());
    std::fflush(stdout);
  };
  for (const auto& [raw, bytes] : requests) {
    bool ok = raw ? conn.SendAll(bytes) : conn.SendAll(dedalctl::Frame(bytes));
    if (!ok) {
      std::fprintf(stderr, "dedalctl: send failed\n");
      break;
    }
    // Replies that came meanwhile are shown as they arrive.
    auto wait = std::chrono::milliseconds(delay);
    while (auto reply = conn.Receive(wait))
      show(*reply);
  }
  if (halfClose) conn.ShutdownSend();
  while (expect < 0 || replies < expect) {
    auto reply = conn.Receive(std::chrono::milliseconds(timeout));
    if (!reply) break;
    show(*reply);
  }
  if (conn.Reader().Broken()) {
    std::printf("-- malformed frame from the service\n");
    return 4;
  }
  if (conn.Closed()) std::printf("-- connection closed by the service\n");
  if (expect >= 0 && replies < expect) {
    std::fprintf(stderr, "dedalctl: %ld of %ld replies\n", replies, expect);
    return 3;
  }
  return 0;
}
