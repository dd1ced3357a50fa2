#pragma once
// The acquisitions: which window receives a reader's events. Bookkeeping only; the core tells
// the backends and posts the messages.

#include <cstdint>
#include <vector>

#include "fpreader/rdr.h"

namespace fpreader {

class Backend;

struct Acquisition {
  RdrHandle handle = 0;
  RdrGuid uid{};
  Backend* backend = nullptr;  // the reader's backend (lives as long as the acquisition)
  platform::HWND hWnd = 0;
  platform::UINT msg = 0;
  bool running = false;
  std::uint64_t startOrder = 0;  // larger for a later start
};

class AcquisitionTable {
 public:
  // A new, stopped acquisition with a handle never handed out before.
  RdrHandle Add(const RdrGuid& uid, Backend* backend, platform::HWND hWnd, platform::UINT msg);
  // Null for an unknown handle. Valid until the table changes.
  Acquisition* Find(RdrHandle handle);
  // Starts it (again: it becomes the latest). True when no other acquisition was running on
  // its reader, i.e. the reader starts capturing now.
  bool Start(Acquisition& a);
  // Stops it. True when it was the last one running on its reader.
  bool Stop(Acquisition& a);
  void Remove(RdrHandle handle);
  // The running acquisition started last on the reader; null when none runs.
  const Acquisition* Receiver(const RdrGuid& uid) const;
  // Empties the table and returns what it held.
  std::vector<Acquisition> TakeAll();

 private:
  bool AnyRunning(const RdrGuid& uid) const;
  std::vector<Acquisition> list_;
  RdrHandle lastHandle_ = 0;
  std::uint64_t lastStart_ = 0;
};

}  // namespace fpreader
