#pragma once
// Which libfprint readers the backend has seen and which of them are attached now. A reader
// keeps its place in the list from the first time it was seen; unplugging hides it, plugging it
// in again (same identity) shows it again as the same reader.

#include <vector>

#include "backend.h"

namespace fpreader {

class LibfprintRoster {
 public:
  enum class Change {
    kNone,       // nothing changed (already attached / not attached)
    kListed,     // seen for the first time
    kReplugged,  // seen before, attached again
    kUnplugged,  // was attached, left
  };

  // A device with this description is attached: kListed, kReplugged or kNone. A replugged
  // reader takes the new description.
  Change Attach(const DeviceDescription& device);
  // The device with this identity left: kUnplugged, or kNone when it was not attached.
  Change Detach(const RdrGuid& uid);
  // The attached readers, in the order they were first seen.
  std::vector<DeviceDescription> Attached() const;
  bool IsAttached(const RdrGuid& uid) const;
  // Forgets every reader.
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    DeviceDescription device;
    bool attached = false;
  };
  Entry* Find(const RdrGuid& uid);
  const Entry* Find(const RdrGuid& uid) const;

  std::vector<Entry> entries_;
};

}  // namespace fpreader
