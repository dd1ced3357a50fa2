/*
 * Records what a backend reports so the tests can check it. Each backend callback is appended,
 * with its reader identity and any sample bytes, to one ordered events list, and each trace line
 * goes to traces. Count, Kinds and Traced only read those lists, so tests can poll them in
 * RunUntil and then check the order of reports. Capturing answers true for every reader, and
 * SampleReady accepts every sample.
 */
#pragma once
// An event sink that records what a backend reports, in order.

#include <string>
#include <vector>

#include "backend.h"

namespace fptest {

class RecordingSink : public fpreader::EventSink {
 public:
  enum class Kind { kTouched, kGone, kSample, kUnplugged, kReplugged };
  struct Event {
    Kind kind;
    RdrGuid uid;
    std::vector<std::uint8_t> sample;  // for kSample
  };

  void Touched(const RdrGuid& uid) override { events.push_back({Kind::kTouched, uid, {}}); }
  void Gone(const RdrGuid& uid) override { events.push_back({Kind::kGone, uid, {}}); }
  // Returning true accepts each sample, so the backend never sees a rejection from this sink.
  bool SampleReady(const RdrGuid& uid, const std::vector<std::uint8_t>& sample) override {
    events.push_back({Kind::kSample, uid, sample});
    return true;
  }
  void Unplugged(const RdrGuid& uid) override { events.push_back({Kind::kUnplugged, uid, {}}); }
  void Replugged(const RdrGuid& uid) override { events.push_back({Kind::kReplugged, uid, {}}); }
  bool Capturing(const RdrGuid&) const override { return true; }
  void Trace(const std::string& line) override { traces.push_back(line); }

  std::size_t Count(Kind kind) const {
    std::size_t n = 0;
    for (const Event& e : events)
      n += e.kind == kind;
    return n;
  }
  std::vector<Kind> Kinds() const {
    std::vector<Kind> kinds;
    for (const Event& e : events)
      kinds.push_back(e.kind);
    return kinds;
  }
  bool Traced(const std::string& fragment) const {
    for (const std::string& line : traces) {
      if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<Event> events;
  std::vector<std::string> traces;
};

}  // namespace fptest
