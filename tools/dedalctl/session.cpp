/*
 * Drives one connection. Run sends every request, optionally shuts down the sending side, feeds
 * the samples, then drains the remaining replies and maps what happened to an exit status. Every
 * reply passes through Await into Show, which prints it, saves its files and updates the counters
 * Done reads. Stopping on the expected count or an until code therefore works the same in every
 * phase.
 */
#include "session.h"

#include <algorithm>

#include "replies.h"

namespace dedalctl {

int Session::Run(const std::vector<Request>& requests, SampleFeeder* feeder) {
  // Accepts no code, so Await returns only when a wait passes with no reply, the stream ends, or
  // Done holds.
  auto never = [](const std::string&) { return false; };
  for (const Request& r : requests) {
    // Raw requests are sent exactly as given; all others get the length header.
    if (!(r.Raw ? conn_.SendAll(r.Payload) : conn_.SendAll(Frame(r.Payload)))) {
      std::fprintf(stderr, "dedalctl: send failed\n");
      break;
    }
    // Replies that came meanwhile are shown as they arrive.
    Await(o_.Delay, never);
  }
  if (o_.HalfClose) conn_.ShutdownSend();
  int status = kExitOk;
  for (std::size_t i = 0; feeder && i < feeder->Count(); ++i) {
    // Replies already there come first: the last sample may have completed a registration.
    Await(o_.FeedDelay, never);
    if (Done() || conn_.Closed() || conn_.Reader().Broken()) break;
    const FeedResult fed = FeedOne(*feeder, i);
    std::fprintf(out_, "-> sample %s: %s\n", feeder->File(i).c_str(), fed.Reply.c_str());
    std::fflush(out_);
    if (!fed.Sent) {
      std::fprintf(stderr, "dedalctl: %s not fed: %s\n", feeder->File(i).c_str(),
                   fed.Error.c_str());
      status = kExitFeedFailed;
      break;
    }
    if (!fed.Captured) continue;  // nobody captures: no replies will come
    if (!Await(o_.Timeout, EndsSampleReplies) && !Done()) {
      std::fprintf(out_, "-- no result for %s within %lld ms\n", feeder->File(i).c_str(),
                   static_cast<long long>(o_.Timeout.count()));
    }
  }
  // Final drain: reads until Timeout passes with no reply, the stream ends, or the run is done.
  Await(o_.Timeout, never);
  // A broken stream outranks a failed feed, missing replies and unwritten files in the exit
  // status.
  if (conn_.Reader().Broken()) {
    std::fprintf(out_, "-- malformed frame from the service\n");
    return kExitMalformedFrame;
  }
  if (conn_.Closed()) std::fprintf(out_, "-- connection closed by the service\n");
  if (status != kExitOk) return status;
  // With Expect 3 and only 2 replies shown, the run ends with status 3.
  if (o_.Expect >= 0 && replies_ < o_.Expect) {
    std::fprintf(stderr, "dedalctl: %ld of %ld replies\n", replies_, o_.Expect);
    return kExitMissingReplies;
  }
  if (!o_.Until.empty() && !untilSeen_) {
    std::string codes;
    for (const std::string& c : o_.Until)
      codes += (codes.empty() ? "" : " or ") + c;
    std::fprintf(stderr, "dedalctl: no %s reply\n", codes.c_str());
    return kExitMissingReplies;
  }
  return fileFailed_ ? kExitFileNotWritten : kExitOk;
}

FeedResult Session::FeedOne(SampleFeeder& feeder, std::size_t i) {
  // A single deadline covers every try of this sample, so retries stop after Timeout however
  // quickly each Feed answers.
  const auto deadline = std::chrono::steady_clock::now() + o_.Timeout;
  for (;;) {
    FeedResult fed = feeder.Feed(i);
    // When the deadline passes, the last result is returned even though the sample was discarded.
    if (!fed.Sent || fed.Captured || Done() || std::chrono::steady_clock::now() >= deadline) {
      return fed;
    }
    // Nobody captured it: the program may not have read the request yet (the reader's socket
    // and the service's are served in no fixed order). A discarded sample leaves no trace.
    Await(kFeedRetry, [](const std::string&) { return false; });
  }
}

template <typename Stop>
bool Session::Await(std::chrono::milliseconds wait, Stop stop) {
  // Each Receive gets the full wait, so the total time can far exceed `wait` while replies keep
  // arriving.
  while (!Done()) {
    auto reply = conn_.Receive(wait);
    if (!reply) return false;
    Show(*reply);
    // The stopping reply has already been shown and counted when stop is tested.
    if (stop(ReplyCode(*reply))) return true;
  }
  return false;
}

void Session::Show(const Bytes& reply) {
  ++replies_;
  std::fprintf(out_, "<- %s\n", DescribeReply(reply).c_str());
  if (o_.Hex) std::fprintf(out_, "   %s\n", Hex(reply).c_str());
  if (o_.Files) {
    for (const SavedFile& f : o_.Files->Save(reply)) {
      if (f.Error.empty()) {
        std::fprintf(out_, "   wrote %s (%zu bytes)\n", f.Path.c_str(), f.Size);
      } else {
        std::fprintf(stderr, "dedalctl: cannot write %s: %s\n", f.Path.c_str(), f.Error.c_str());
        fileFailed_ = true;
      }
    }
  }
  const std::string code = ReplyCode(reply);
  // untilSeen_ never goes back to false, so one matching reply ends the run for good.
  if (std::find(o_.Until.begin(), o_.Until.end(), code) != o_.Until.end()) untilSeen_ = true;
  std::fflush(out_);
}

bool Session::Done() const {
  // An Expect of -1 disables the count, and an Expect of 0 makes the run done from the start.
  return (o_.Expect >= 0 && replies_ >= o_.Expect) || untilSeen_;
}

}  // namespace dedalctl
