/*
 * Drives a parsed processing script over one connection, one step at a time. Each request step is
 * built, framed and sent, and then Answer reads frames until one is not a notice. Feed and wait
 * steps instead block in Announcement until a "16" arrives. ShowNotice stores each announced
 * sample id in ids_ and Show stores pattern ids after getpatron, so that later steps can name them
 * as sN and pN. Show passes every reply to Save, which writes templates and pictures when a folder
 * is set.
 */
#include "proc_run.h"

#include <fstream>

#include "proc_replies.h"
#include "session.h"

namespace dedalctl {

// Args[0] exists because the parser requires exactly one argument for feed.
std::vector<std::string> FeedFiles(const std::vector<ProcStep>& steps) {
  std::vector<std::string> files;
  for (const ProcStep& s : steps)
    if (s.Name == "feed") files.push_back(s.Args[0]);
  return files;
}

int ProcRun::Run(const std::vector<ProcStep>& steps) {
  for (const ProcStep& step : steps) {
    std::fprintf(out_, "=> %s\n", step.Text.c_str());
    std::fflush(out_);
    if (step.Name == "feed") {
      if (!feeder_) return kExitFeedFailed;
      const auto deadline = std::chrono::steady_clock::now() + o_.Timeout;
      FeedResult fed;
      // Retries until the sample is captured, sending fails or the timeout passes. Between tries
      // it waits up to kFeedRetry for a frame, and of those frames only notices and announcements
      // are printed.
      for (;;) {
        fed = feeder_->Feed(fed_);
        if (!fed.Sent || fed.Captured || std::chrono::steady_clock::now() >= deadline) break;
        // Nobody captures yet: the subscription may not have been read.
        if (auto r = conn_.Receive(Session::kFeedRetry)) ShowNotice(*r);
      }
      std::fprintf(out_, "-> sample %s: %s\n", feeder_->File(fed_).c_str(), fed.Reply.c_str());
      // The counter advances before the failure check, so it keeps pace with the feeder's file
      // order.
      ++fed_;
      if (!fed.Sent || !fed.Captured) {
        std::fprintf(stderr, "dedalctl: sample not taken: %s\n", fed.Error.c_str());
        return kExitFeedFailed;
      }
    }
    // A feed then waits for its "16" exactly as a wait step does; neither step sends a request.
    if (step.Name == "feed" || step.Name == "wait") {
      if (!Announcement()) {
        std::fprintf(out_, "-- no sample announced within %lld ms\n",
                     static_cast<long long>(o_.Timeout.count()));
        // A broken frame stream gets its own exit status, separate from plain silence.
        return conn_.Reader().Broken() ? kExitMalformedFrame : kExitMissingReplies;
      }
      continue;
    }
    std::string error;
    auto payload = BuildProcRequest(step, ids_, error);
    if (!payload) {
      std::fprintf(stderr, "dedalctl: %s\n", error.c_str());
      return 1;
    }
    if (!conn_.SendAll(Frame(*payload))) {
      std::fprintf(stderr, "dedalctl: send failed\n");
      return kExitMissingReplies;
    }
    const int sub = ProcStepSub(step);
    auto reply = Answer(sub);
    if (!reply) {
      std::fprintf(out_, "-- no reply to '%s' within %lld ms\n", step.Text.c_str(),
                   static_cast<long long>(o_.Timeout.count()));
      return conn_.Reader().Broken() ? kExitMalformedFrame : kExitMissingReplies;
    }
  }
  // A failed file write does not stop the script; it only changes the final status.
  return fileFailed_ ? kExitFileNotWritten : kExitOk;
}

std::optional<Bytes> ProcRun::Answer(int sub) {
  for (;;) {
    auto reply = conn_.Receive(o_.Timeout);
    if (!reply) return std::nullopt;
    // Notices and announcements that come before the reply are printed and skipped.
    if (ShowNotice(*reply)) continue;
    Show(sub, *reply);
    return reply;
  }
}

bool ProcRun::Announcement() {
  for (;;) {
    auto reply = conn_.Receive(o_.Timeout);
    if (!reply) return false;
    if (!ShowNotice(*reply)) {
      Show(-1, *reply);  // a reply nobody asked for
      continue;
    }
    // A "14" notice is printed, but the wait goes on.
    if (ReplyCode(*reply) == "16") return true;
  }
}

bool ProcRun::ShowNotice(const Bytes& reply) {
  const std::string code = ReplyCode(reply);
  if (code != "14" && code != "16") return false;
  std::string line = DescribeReply(reply);
  // Only an 8-byte announcement carries an id, read little-endian from bytes 4 to 7; the first one
  // becomes s1.
  if (code == "16" && reply.size() == 8) {
    ids_.Samples.push_back(static_cast<std::uint32_t>(reply[4]) | reply[5] << 8 | reply[6] << 16 |
                           static_cast<std::uint32_t>(reply[7]) << 24);
    line += " (s" + std::to_string(ids_.Samples.size()) + ")";
  }
  std::fprintf(out_, "<- %s\n", line.c_str());
  if (o_.Hex) std::fprintf(out_, "   %s\n", Hex(reply).c_str());
  std::fflush(out_);
  return true;
}

void ProcRun::Show(int sub, const Bytes& reply) {
  std::string line = DescribeProcReply(sub, reply);
  if (sub == 11) {
    // The new pattern's id: the value of "18" OK, or the id of the pattern reply.
    auto r = ReadProcRecord(reply);
    // A "18" counts only with status 0 and no text. The id is pushed before Save runs, so
    // patron-N.bin carries the same N as pN.
    if (r && r->Status == 0 && (ReplyCode(reply) == "00" || r->Bytes.empty())) {
      ids_.Patrones.push_back(static_cast<std::uint32_t>(r->Value));
      line += " (p" + std::to_string(ids_.Patrones.size()) + ")";
    }
  }
  std::fprintf(out_, "<- %s\n", line.c_str());
  if (o_.Hex) std::fprintf(out_, "   %s\n", Hex(reply).c_str());
  Save(sub, reply);
  std::fflush(out_);
}

void ProcRun::Save(int sub, const Bytes& reply) {
  if (!o_.Folder) return;
  const std::string code = ReplyCode(reply);
  if (sub == 11 && code == "00") {
    if (auto r = ReadProcRecord(reply); r && !r->Bytes.empty())
      Write("patron-" + std::to_string(ids_.Patrones.size()) + ".bin", r->Bytes);
    return;
  }
  if (!o_.Pictures || (code != "02" && code != "09")) return;
  auto body = SizedBody(reply);
  if (!body || body->empty()) return;
  char name[32];
  // The pre-increment numbers pictures from 001 across the whole run: "02" replies get .bmp and
  // "09" replies get .wsq.
  std::snprintf(name, sizeof name, "%03d.%s", ++pictures_, code == "02" ? "bmp" : "wsq");
  Write(name, *body);
}

void ProcRun::Write(const std::string& name, ByteView bytes) {
  std::error_code ec;
  // The error is not checked here; if the folder is missing, opening the file fails and is
  // reported below, setting fileFailed_ for good.
  std::filesystem::create_directories(*o_.Folder, ec);
  const std::filesystem::path path = *o_.Folder / name;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    std::fprintf(stderr, "dedalctl: cannot write %s\n", path.c_str());
    fileFailed_ = true;
    return;
  }
  std::fprintf(out_, "   wrote %s (%zu bytes)\n", path.c_str(), bytes.size());
}

}  // namespace dedalctl
