// zentrava-sim: plays the central identity service for tests and demonstrations.
//
//   zentrava-sim --config FILE --secrets FILE [--listen HOST:PORT] [--log FILE]
//                [--delay MS] [--status CODE] [--close] [--chunked] [--continue]
//                [--bad-envelope] [--max-clients N] [--idle-ms MS]

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "sim_config.h"
#include "sim_server.h"

namespace {

// Set only from just before the signal handlers are installed until Run returns, so the handler
// never touches a destroyed server.
CSimServer* gServer = nullptr;  // for the signal handler only

void OnSignal(int) {
  if (gServer != nullptr) gServer->Stop();
}

// Command-line errors exit with 2; failures to load files or listen exit with 1.
int Usage(const char* why) {
  std::fprintf(stderr,
               "zentrava-sim: %s\n"
               "usage: zentrava-sim --config FILE --secrets FILE [--listen HOST:PORT]\n"
               "       [--log FILE] [--delay MS] [--status CODE] [--close] [--chunked]\n"
               "       [--continue] [--bad-envelope] [--max-clients N] [--idle-ms MS]\n",
               why);
  return 2;
}

// Lets the unique_ptr below close the log file when main returns.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int main(int argc, char** argv) {
  std::string configPath;
  std::string secretsPath;
  std::string logPath;
  CSimOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as the option's value by advancing `i`, so the loop skips it.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    auto number = [&](int low, int high, int& out) {
      std::string text;
      if (!value(text)) return false;
      auto v = ParseBounded(text, low, high);
      if (!v) return false;
      out = *v;
      return true;
    };
    std::string text;
    int n = 0;
    bool ok = true;
    if (arg == "--config") {
      ok = value(configPath);
    } else if (arg == "--secrets") {
      ok = value(secretsPath);
    } else if (arg == "--log") {
      ok = value(logPath);
    } else if (arg == "--listen") {
      ok = value(text);
      // The last colon splits host from port, so the host part may itself contain colons. Port 0
      // is accepted. A missing colon is an error.
      const std::size_t colon = text.rfind(':');
      if (ok && colon != std::string::npos) {
        auto port = ParseBounded(text.substr(colon + 1), 0, 65535);
        ok = port.has_value();
        if (ok) {
          options.Host = text.substr(0, colon);
          options.Port = static_cast<std::uint16_t>(*port);
        }
      } else {
        ok = false;
      }
    } else if (arg == "--delay") {
      ok = number(0, 600000, options.Faults.DelayMs);
    } else if (arg == "--status") {
      ok = number(100, 999, options.Faults.Status);
    } else if (arg == "--close") {
      options.Faults.Close = true;
    } else if (arg == "--chunked") {
      options.Faults.Chunked = true;
    } else if (arg == "--continue") {
      options.Faults.Continue = true;
    } else if (arg == "--bad-envelope") {
      options.Faults.BadEnvelope = true;
    } else if (arg == "--max-clients") {
      // `n` is written even when parsing fails, but that case returns usage on the next check.
      ok = number(1, 100000, n);
      options.MaxClients = static_cast<std::size_t>(n);
    } else if (arg == "--idle-ms") {
      ok = number(1, 3600000, options.IdleMs);
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
    if (!ok) return Usage(("bad or missing value for " + arg).c_str());
  }
  if (configPath.empty() || secretsPath.empty()) return Usage("--config and --secrets are needed");

  std::string error;
  // Secrets load first because the config needs secrets->Template. The command-line switches go in
  // as the base the config's own switches are read over. If secrets fail, `config` stays empty and
  // LoadSecrets' error is printed.
  auto secrets = LoadSecrets(secretsPath, error);
  auto config =
      secrets ? LoadSimConfig(configPath, secrets->Template, options.Faults, error) : std::nullopt;
  if (!config) {
    std::fprintf(stderr, "zentrava-sim: %s\n", error.c_str());
    return 1;
  }

  std::unique_ptr<std::FILE, FileCloser> logFile;
  if (!logPath.empty()) {
    // Opened for appending, so earlier runs' lines are kept.
    logFile.reset(std::fopen(logPath.c_str(), "a"));
    if (!logFile) return Usage(("cannot open " + logPath).c_str());
  }
  // logFile is declared before log and server, so it outlives both of them.
  CRequestLog log(logFile ? logFile.get() : stdout);

  CSimServer server(*config, *secrets, log, options);
  if (!server.Listen(error)) {
    std::fprintf(stderr, "zentrava-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("listening on %s:%u\n", options.Host.c_str(), static_cast<unsigned>(server.Port()));
  // Flushing makes the line visible at once even when stdout is a pipe and fully buffered.
  std::fflush(stdout);
  gServer = &server;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Ignoring SIGPIPE turns a write to a closed peer into an error return instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  server.Run();
  gServer = nullptr;
  std::fprintf(stderr, "zentrava-sim: stopped; at most %zu connections at once\n",
               server.PeakConnections());
  return 0;
}
