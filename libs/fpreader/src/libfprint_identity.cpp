/*
 * Derives stable reader identities from libfprint's driver and device ids. A length-prefixed key
 * is hashed twice with FNV-1a, and the two 64-bit results fill a 16-byte GUID. The serial is the
 * sanitized driver id followed by the GUID's first four bytes in hex. Text shown to users is cut
 * and reduced to printable ASCII.
 */
#include "libfprint_identity.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace fpreader {
namespace {

// FNV-1a, 64 bits, from a given starting value.
std::uint64_t Fnv1a(std::uint64_t hash, std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

}  // namespace

std::string PrintableAscii(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kLibfprintTextMax));
  // Cuts before mapping, so the result never exceeds kLibfprintTextMax characters.
  for (unsigned char c : text.substr(0, kLibfprintTextMax)) {
    out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return out;
}

RdrGuid LibfprintUid(std::string_view driver, std::string_view device_id) {
  // The two ids with their lengths, so that ("ab", "c") and ("a", "bc") differ.
  std::string key = "libfprint:" + std::to_string(driver.size()) + ":";
  key.append(driver);
  key += ":" + std::to_string(device_id.size()) + ":";
  key.append(device_id);
  // Two independent 64-bit halves: the standard offset basis and a second one.
  const std::uint64_t halves[2] = {Fnv1a(0xCBF29CE484222325ull, key),
                                   Fnv1a(0x84222325CBF29CE4ull, key)};
  RdrGuid uid{};
  for (int i = 0; i < 16; ++i) {
    // Byte i comes from half i / 8, most significant byte first: bytes 0 to 7 are the first hash,
    // 8 to 15 the second.
    uid.bytes[i] = static_cast<std::uint8_t>(halves[i / 8] >> (8 * (7 - i % 8)));
  }
  uid.bytes[6] = static_cast<std::uint8_t>((uid.bytes[6] & 0x0F) | 0x80);  // version 8
  uid.bytes[8] = static_cast<std::uint8_t>((uid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return uid;
}

DeviceDescription DescribeLibfprintDevice(std::string_view driver, std::string_view device_id,
                                          std::string_view name) {
  DeviceDescription d;
  d.uid = LibfprintUid(driver, device_id);
  // The driver id is cut to kLibfprintSerialDriverMax characters, and any character outside
  // [A-Za-z0-9_.-] becomes '_'.
  for (char c : driver.substr(0, kLibfprintSerialDriverMax)) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '-';
    d.serial.push_back(keep ? c : '_');
  }
  // Ten bytes hold '-', eight hex digits and the terminator.
  char hash[10];
  std::snprintf(hash, sizeof hash, "-%02X%02X%02X%02X", d.uid.bytes[0], d.uid.bytes[1],
                d.uid.bytes[2], d.uid.bytes[3]);
  d.serial += hash;
  d.vendor = PrintableAscii(driver);
  d.product = PrintableAscii(name);
  d.kind = RDR_KIND_USB_IMAGE;
  return d;
}

}  // namespace fpreader
