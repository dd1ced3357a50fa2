#pragma once
// Every reader identity the library has met, kept for the life of the process: notification
// codes 2 and 3 carry a pointer to one of these, which must outlive any message that holds it.

#include <deque>
#include <string>

#include "fpreader/rdr.h"

namespace fpreader {

class KnownReaders {
 public:
  // The lasting copy of `uid`: the same pointer every time for the same identity.
  const RdrGuid* Lasting(const RdrGuid& uid);
  // Remembers a reader's serial number, for trace lines about a reader that has left.
  void SetSerial(const RdrGuid& uid, const std::string& serial);
  // The serial number last remembered; empty when none.
  std::string Serial(const RdrGuid& uid) const;

 private:
  struct Entry {
    RdrGuid uid;
    std::string serial;
  };
  Entry* Find(const RdrGuid& uid);
  const Entry* Find(const RdrGuid& uid) const;
  std::deque<Entry> entries_;  // a deque never moves what it holds when it grows at the back
};

}  // namespace fpreader
