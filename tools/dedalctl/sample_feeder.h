#pragma once
// Feeds image files to the program's virtual reader over its control socket, one "sample"
// command each (the reader reports the touch, then the sample), so that dedalctl can play the
// finger of the request it just sent.

#include <cstdint>
#include <string>
#include <vector>

#include "control_client.h"

namespace dedalctl {

struct FeedSettings {
  std::string Socket;  // empty: the program's default control socket
  std::string Reader;  // empty: the first configured virtual reader
  int TimeoutMs = 10000;
};

struct FeedResult {
  bool Sent = false;      // the reader took the sample ("ok")
  bool Captured = false;  // ... and someone was capturing on it, so replies will follow
  std::string Reply;      // the reader's reply line (or the last one read)
  std::string Error;      // when not sent: why
};

class SampleFeeder {
 public:
  // Makes a sample of every file before anything is sent. False, with the file and the reason
  // in *error, at the first that cannot be read or is no fingerprint image the sample format
  // can hold; also when the reader's serial number is not one printable word.
  bool Prepare(const FeedSettings& settings, const std::vector<std::string>& files,
               std::string* error);
  // Connects to the control socket. False with the reason in *error.
  bool Connect(std::string* error);
  // Sends sample i. REQUIRES: Connect succeeded, i < Count().
  FeedResult Feed(std::size_t i);

  std::size_t Count() const { return samples_.size(); }
  const std::string& File(std::size_t i) const { return files_[i]; }
  const std::string& Socket() const { return settings_.Socket; }

 private:
  FeedSettings settings_;
  std::vector<std::string> files_;
  std::vector<std::vector<std::uint8_t>> samples_;
  fpfeed::ControlClient client_;
};

}  // namespace dedalctl
