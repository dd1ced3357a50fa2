/*
 * Keeps one entry per identity in first-seen order, and removes entries only through Clear, so a
 * replugged reader returns to its old place. Attach and Detach compare with the attached flag.
 * Example: Attach(A) gives kListed, Detach(A) kUnplugged, Detach(A) again kNone, Attach(A)
 * kReplugged. Lookups scan the list linearly by uid.
 */
#include "libfprint_roster.h"

namespace fpreader {

LibfprintRoster::Change LibfprintRoster::Attach(const DeviceDescription& device) {
  Entry* entry = Find(device.uid);
  if (!entry) {
    entries_.push_back({device, true});
    return Change::kListed;
  }
  if (entry->attached) return Change::kNone;
  entry->device = device;
  entry->attached = true;
  return Change::kReplugged;
}

LibfprintRoster::Change LibfprintRoster::Detach(const RdrGuid& uid) {
  Entry* entry = Find(uid);
  if (!entry || !entry->attached) return Change::kNone;
  entry->attached = false;
  return Change::kUnplugged;
}

std::vector<DeviceDescription> LibfprintRoster::Attached() const {
  std::vector<DeviceDescription> out;
  for (const Entry& e : entries_) {
    if (e.attached) out.push_back(e.device);
  }
  return out;
}

bool LibfprintRoster::IsAttached(const RdrGuid& uid) const {
  const Entry* entry = Find(uid);
  return entry && entry->attached;
}

LibfprintRoster::Entry* LibfprintRoster::Find(const RdrGuid& uid) {
  for (Entry& e : entries_) {
    if (e.device.uid == uid) return &e;
  }
  return nullptr;
}

const LibfprintRoster::Entry* LibfprintRoster::Find(const RdrGuid& uid) const {
  for (const Entry& e : entries_) {
    if (e.device.uid == uid) return &e;
  }
  return nullptr;
}

}  // namespace fpreader
