/*
 * Turns image files into samples, then feeds them one at a time through a fpfeed::ControlClient.
 * Prepare must run first: it fixes the socket and reader and converts every file, so a bad file
 * stops everything before any sample goes out. Connect opens the control socket. Feed sends a
 * "sample" command line with the sample bytes and sorts the reader's last reply line into failed,
 * sent, or sent and captured.
 */
#include "sample_feeder.h"

#include <cassert>

#include "fpengine/sample_file.h"
#include "fpreader/control_socket.h"

namespace dedalctl {
namespace {

// What the virtual reader adds to its "ok" when nobody captures on it (libs/fpreader/README.md).
constexpr const char* kDiscarded = "(sin captura: descartada)";

// A serial number travels as one word of a command line.
bool PlainWord(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    // Rejects spaces, control characters and anything above '~', so the serial number cannot split
    // the command line into more words.
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

}  // namespace

bool SampleFeeder::Prepare(const FeedSettings& settings, const std::vector<std::string>& files,
                           std::string* error) {
  settings_ = settings;
  if (settings_.Socket.empty()) settings_.Socket = fpreader::DefaultControlSocket();
  if (!settings_.Reader.empty() && !PlainWord(settings_.Reader)) {
    *error = "a reader's serial number is one word of printable characters";
    return false;
  }
  files_.clear();
  // Both lists are rebuilt in step so files_[i] names samples_[i]; after an error they hold only
  // the files before the failing one.
  samples_.clear();
  for (const std::string& file : files) {
    fpengine::SampleFileResult made = fpengine::SampleFromImageFile(file);
    if (!made.ok()) {
      *error = file + ": " + made.error;
      return false;
    }
    files_.push_back(file);
    samples_.push_back(std::move(made.sample));
  }
  return true;
}

bool SampleFeeder::Connect(std::string* error) {
  switch (client_.Connect(settings_.Socket, settings_.TimeoutMs, error)) {
    case fpfeed::ControlClient::ConnectResult::kConnected:
      return true;
    case fpfeed::ControlClient::ConnectResult::kNoListener:
      *error = "no virtual reader is listening on " + settings_.Socket +
               " (is DedalSvc running with a virtual reader?)";
      return false;
    case fpfeed::ControlClient::ConnectResult::kFailed:
      *error = "cannot connect to " + settings_.Socket + ": " + *error;
      return false;
  }
  // Reached only for a value outside the three listed results.
  return false;
}

FeedResult SampleFeeder::Feed(std::size_t i) {
  assert(i < samples_.size());
  const std::vector<std::uint8_t>& sample = samples_[i];
  // A 30000-byte sample gives "sample 30000", followed by the serial number when one is set.
  std::string line = "sample " + std::to_string(sample.size());
  if (!settings_.Reader.empty()) line += " " + settings_.Reader;
  FeedResult r;
  std::vector<std::string> reply;
  const bool answered = client_.Exchange(line, sample, &reply, &r.Error);
  // The last line read is kept even when the exchange failed, so the caller can print it.
  if (!reply.empty()) r.Reply = reply.back();
  if (!answered) return r;
  r.Sent = fpfeed::IsOkLine(r.Reply);
  if (!r.Sent) r.Error = r.Reply;
  // A sent sample counts as captured unless the reader's ok line carries the discard note.
  r.Captured = r.Sent && r.Reply.find(kDiscarded) == std::string::npos;
  return r;
}

}  // namespace dedalctl
