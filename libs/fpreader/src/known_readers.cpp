/*
 * Keeps reader identities in a deque, so the pointers that Lasting hands out stay valid as entries
 * are added; each lookup scans linearly by uid.
 */
#include "known_readers.h"

namespace fpreader {

KnownReaders::Entry* KnownReaders::Find(const RdrGuid& uid) {
  for (Entry& e : entries_) {
    if (e.uid == uid) return &e;
  }
  return nullptr;
}

const KnownReaders::Entry* KnownReaders::Find(const RdrGuid& uid) const {
  for (const Entry& e : entries_) {
    if (e.uid == uid) return &e;
  }
  return nullptr;
}

// An unknown uid gets a new entry with an empty serial.
const RdrGuid* KnownReaders::Lasting(const RdrGuid& uid) {
  if (Entry* e = Find(uid)) return &e->uid;
  entries_.push_back({uid, {}});
  return &entries_.back().uid;
}

void KnownReaders::SetSerial(const RdrGuid& uid, const std::string& serial) {
  // Lasting makes sure the entry exists, so the Find below never returns null.
  Lasting(uid);
  Find(uid)->serial = serial;
}

std::string KnownReaders::Serial(const RdrGuid& uid) const {
  const Entry* e = Find(uid);
  return e ? e->serial : std::string();
}

}  // namespace fpreader
