#pragma once
// Runs a processing script on one connection: each step's request goes out and its reply is
// awaited and printed ('<- ' and its decoded form); the finger-touched notices and sample
// announcements that arrive in between are printed as they come, and every announced sample
// becomes sN. feed steps put a finger on the virtual reader and wait for its announcement.
// With a folder, pattern replies are written as DIR/patron-N.bin (the wire template's bytes
// after its length, as loadpatron and verify read template files) and, when asked, pictures
// as DIR/NNN.bmp and WSQ images as DIR/NNN.wsq.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "proc_script.h"
#include "protocol_client.h"
#include "replies.h"
#include "sample_feeder.h"

namespace dedalctl {

struct ProcRunOptions {
  std::chrono::milliseconds Timeout{2000};  // for each step's reply
  bool Hex = false;
  std::optional<std::filesystem::path> Folder;
  bool Pictures = false;
};

// The feed steps' files, in order (what SampleFeeder::Prepare takes).
std::vector<std::string> FeedFiles(const std::vector<ProcStep>& steps);

class ProcRun {
 public:
  // `feeder`: prepared with FeedFiles(steps) and connected; null when the script feeds nothing.
  ProcRun(Connection& conn, SampleFeeder* feeder, ProcRunOptions options, std::FILE* out = stdout)
      : conn_(conn), feeder_(feeder), o_(std::move(options)), out_(out) {}

  // Runs every step; the exit status (as dedalctl's).
  int Run(const std::vector<ProcStep>& steps);

 private:
  // Waits for the next reply that is not a notice (14) or an announcement (16), printing those.
  std::optional<Bytes> Answer(int sub);
  // Waits for the next sample announcement.
  bool Announcement();
  // Shows one reply; true when it was a notice or an announcement.
  bool ShowNotice(const Bytes& reply);
  void Show(int sub, const Bytes& reply);
  void Save(int sub, const Bytes& reply);
  void Write(const std::string& name, ByteView bytes);

  Connection& conn_;
  SampleFeeder* feeder_;
  ProcRunOptions o_;
  std::FILE* out_;
  ProcIds ids_;
  std::size_t fed_ = 0;
  int pictures_ = 0;
  bool fileFailed_ = false;
};

}  // namespace dedalctl
