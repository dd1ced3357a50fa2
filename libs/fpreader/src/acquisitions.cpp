/*
 * Keeps the acquisitions in a vector that is searched linearly, with one counter for handles and
 * one that stamps each start, so the latest start on a reader can be found. Start and Stop report
 * when a reader goes from no running acquisition to one and back again.
 */
#include "acquisitions.h"

#include <algorithm>

namespace fpreader {

RdrHandle AcquisitionTable::Add(const RdrGuid& uid, Backend* backend, platform::HWND hWnd,
                                platform::UINT msg) {
  // Handles count up from 1; 0 is "none". (After 2^32 handles the count would wrap: skip any
  // still in use rather than hand one out twice.)
  do {
    ++lastHandle_;
  } while (lastHandle_ == 0 || Find(lastHandle_));
  list_.push_back({lastHandle_, uid, backend, hWnd, msg, false, 0});
  return lastHandle_;
}

Acquisition* AcquisitionTable::Find(RdrHandle handle) {
  for (Acquisition& a : list_) {
    if (a.handle == handle) return &a;
  }
  return nullptr;
}

bool AcquisitionTable::AnyRunning(const RdrGuid& uid) const {
  return std::any_of(list_.begin(), list_.end(),
                     [&](const Acquisition& a) { return a.running && a.uid == uid; });
}

bool AcquisitionTable::Start(Acquisition& a) {
  // This is checked before the flag is set, so restarting the only running acquisition on a reader
  // returns false.
  const bool first = !AnyRunning(a.uid);
  a.running = true;
  a.startOrder = ++lastStart_;
  return first;
}

bool AcquisitionTable::Stop(Acquisition& a) {
  if (!a.running) return false;
  a.running = false;
  // This is checked after the flag is cleared, so only the other running acquisitions on the
  // reader count.
  return !AnyRunning(a.uid);
}

void AcquisitionTable::Remove(RdrHandle handle) {
  std::erase_if(list_, [&](const Acquisition& a) { return a.handle == handle; });
}

const Acquisition* AcquisitionTable::Receiver(const RdrGuid& uid) const {
  const Acquisition* best = nullptr;
  for (const Acquisition& a : list_) {
    if (a.running && a.uid == uid && (!best || a.startOrder > best->startOrder)) best = &a;
  }
  return best;
}

std::vector<Acquisition> AcquisitionTable::TakeAll() {
  std::vector<Acquisition> all;
  all.swap(list_);
  return all;
}

}  // namespace fpreader
