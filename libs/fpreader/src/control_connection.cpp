/*
 * Runs one control client on a non-blocking socket: Qt notifiers call OnReadable and OnWritable,
 * reads append to in_, and Consume splits in_ into LF-ended command lines. While a sample command
 * is pending, Consume instead collects exactly the sample's declared byte count, then runs the
 * command. Every handler reply goes through Answer, which queues it in out_. Flush sends as much
 * as the socket takes and enables the write notifier only while bytes remain. A fatal reply sets
 * closing_, which stops reading, and Flush closes once out_ drains; Close calls the owner's
 * callback.
 */
#include "control_connection.h"

#include <sys/socket.h>

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fpreader/control_socket.h"

namespace fpreader {
namespace {

// Size of the stack buffer in OnReadable, and the most one recv can return.
constexpr std::size_t kReadChunk = 64 * 1024;
// Reads per wake-up, so that one busy client cannot hold the loop.
constexpr int kReadsPerWakeUp = 16;
// Replies a client leaves unread before it is dropped.
constexpr std::size_t kMaxUnsent = 64 * 1024;

// These errors mean the client left, so they go through PeerClosed instead of being traced as
// socket failures.
bool PeerGone(int error) {
  return error == EPIPE || error == ECONNRESET;
}

}  // namespace

ControlConnection::ControlConnection(UniqueFd fd, ControlHandler& handler,
                                     std::function<void()> closed)
    : fd_(std::move(fd)), handler_(handler), closed_(std::move(closed)) {
  readable_ = std::make_unique<QSocketNotifier>(fd_.Get(), QSocketNotifier::Read);
  writable_ = std::make_unique<QSocketNotifier>(fd_.Get(), QSocketNotifier::Write);
  // A connected socket is nearly always writable, so this notifier stays off until a send would
  // block; otherwise it would wake the loop with nothing to send.
  writable_->setEnabled(false);
  QObject::connect(readable_.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
  QObject::connect(writable_.get(), &QSocketNotifier::activated, [this] { OnWritable(); });
}

ControlConnection::~ControlConnection() {
  readable_->setEnabled(false);
  writable_->setEnabled(false);
}

void ControlConnection::OnReadable() {
  char buffer[kReadChunk];
  // Stops after kReadsPerWakeUp reads even if data remains; the read notifier fires again for what
  // is left. Once closing_ is set, further input is never read.
  for (int round = 0; round < kReadsPerWakeUp && Open() && !closing_; ++round) {
    const ssize_t n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      in_.append(buffer, static_cast<std::size_t>(n));
      Consume();
    } else if (n == 0) {
      PeerClosed();
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // The socket is drained for now; EINTR falls through and retries within the same round
      // budget.
      return;
    } else if (errno != EINTR) {
      if (PeerGone(errno)) {
        PeerClosed();
      } else {
        handler_.Trace(std::string("[fpreader] socket de control: recv: ") + std::strerror(errno));
        Close();
      }
    }
  }
}

void ControlConnection::OnWritable() {
  Flush();
}

void ControlConnection::Consume() {
  // in_ starts with unconsumed data, because the previous call erased what it used.
  at_ = 0;
  while (Open() && !closing_) {
    if (sample_) {
      // Takes what is unread or what the sample still lacks, whichever is less. Example: a
      // 1000-byte sample with 600 held and 700 unread takes 400, and the other 300 are parsed as
      // lines.
      const std::size_t take =
          std::min(in_.size() - at_, sample_->sampleBytes - sampleBytes_.size());
      const auto from = in_.begin() + static_cast<std::ptrdiff_t>(at_);
      sampleBytes_.insert(sampleBytes_.end(), from, from + static_cast<std::ptrdiff_t>(take));
      at_ += take;
      if (sampleBytes_.size() < sample_->sampleBytes) break;
      // sample_ and sampleBytes_ are emptied before Run, so the input after this sample is parsed
      // as command lines again.
      const ControlCommand command = std::move(*sample_);
      sample_.reset();
      std::vector<std::uint8_t> bytes;
      bytes.swap(sampleBytes_);
      Answer(handler_.Run(command, bytes));
      continue;
    }
    const std::size_t lf = in_.find('\n', at_);
    // lineLength counts the LF when there is one. A partial line already at kControlMaxLine bytes
    // cannot end within the limit once its LF arrives, so it is refused now instead of being
    // buffered.
    const std::size_t lineLength = (lf == std::string::npos ? in_.size() : lf + 1) - at_;
    if (lineLength > kControlMaxLine ||
        (lf == std::string::npos && lineLength == kControlMaxLine)) {
      Answer("error orden demasiado larga\n", true);
      break;
    }
    if (lf == std::string::npos) break;
    // The LF is left out of the parsed text; results that are neither refused nor a command get no
    // reply.
    const ParsedLine parsed = ParseControlLine(std::string_view(in_).substr(at_, lf - at_));
    at_ = lf + 1;
    if (parsed.result == ParsedLine::Result::kRefused) {
      Answer("error " + parsed.error + "\n", parsed.fatal);
    } else if (parsed.result == ParsedLine::Result::kCommand) {
      if (parsed.command.verb == ControlVerb::kSample) {
        // A sample command is not run yet; its bytes follow the line on the stream.
        sample_ = parsed.command;
        sampleBytes_.clear();
      } else {
        Answer(handler_.Run(parsed.command, {}));
      }
    }
  }
  // Drops the consumed prefix; min keeps the count within in_.
  in_.erase(0, std::min(at_, in_.size()));
  at_ = 0;
}

void ControlConnection::Answer(const std::string& reply, bool fatal) {
  if (!Open()) return;
  // The last line tells the outcome.
  const std::size_t lastLine = reply.rfind('\n', reply.size() >= 2 ? reply.size() - 2 : 0);
  const std::string last = reply.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
  if (last.rfind("error ", 0) == 0) {
    // Drops the "error " prefix and the final LF.
    handler_.Trace("[fpreader] orden rechazada: " + last.substr(6, last.size() - 7));
  }
  // Set before queueing, so Flush closes only after this reply has gone out.
  if (fatal) closing_ = true;
  out_ += reply;
  // Checked after appending, so the reply that pushes out_ past the limit closes the connection
  // instead of being sent.
  if (out_.size() > kMaxUnsent) {
    handler_.Trace("[fpreader] cliente descartado: no lee las respuestas");
    Close();
    return;
  }
  Flush();
}

void ControlConnection::Flush() {
  while (Open() && !out_.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE signal.
    const ssize_t n = ::send(fd_.Get(), out_.data(), out_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      // A partial send leaves the rest at the front of out_ for the next pass.
      out_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      writable_->setEnabled(true);
      return;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && PeerGone(errno)) {
      PeerClosed();
      return;
    } else {
      handler_.Trace(std::string("[fpreader] socket de control: send: ") + std::strerror(errno));
      Close();
      return;
    }
  }
  // The loop may already have closed the connection; otherwise out_ is empty here.
  if (!Open()) return;
  writable_->setEnabled(false);
  if (closing_) Close();
}

void ControlConnection::PeerClosed() {
  if (sample_) {
    handler_.Trace("[fpreader] cliente desconectado a media muestra (" +
                   std::to_string(sampleBytes_.size()) + " de " +
                   std::to_string(sample_->sampleBytes) + " bytes)");
  } else if (in_.size() > at_ && !closing_) {
    handler_.Trace("[fpreader] cliente desconectado a media orden (" +
                   std::to_string(in_.size() - at_) + " bytes)");
  }
  Close();
}

// The Open guard lets Close run its body only once, so closed_ is called a single time.
void ControlConnection::Close() {
  if (!Open()) return;
  readable_->setEnabled(false);
  writable_->setEnabled(false);
  fd_.Reset();
  sample_.reset();
  sampleBytes_.clear();
  in_.clear();
  at_ = 0;
  out_.clear();
  // Runs last, after all state is cleared.
  if (closed_) closed_();
}

}  // namespace fpreader
