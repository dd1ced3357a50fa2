#pragma once
// How a libfprint device is named to the program. libfprint offers no serial number, so the
// identity is built from what stays the same for one device across runs: the driver's id and
// the device's id within that driver.

#include <string>
#include <string_view>

#include "backend.h"

namespace fpreader {

// Longest text kept from libfprint for a serial, vendor or product (the device-information
// record has room for 127 characters and the terminator).
inline constexpr std::size_t kLibfprintTextMax = 127;
// Longest part of the driver id kept in a serial; the hash follows it.
inline constexpr std::size_t kLibfprintSerialDriverMax = 64;

// `text` as printable ASCII: other bytes become '?', cut to kLibfprintTextMax characters.
std::string PrintableAscii(std::string_view text);

// The 16-byte identity of a device: a hash of driver id and device id laid out as a GUID
// (version 8, RFC 4122 variant). The same two ids give the same identity on every run.
RdrGuid LibfprintUid(std::string_view driver, std::string_view device_id);

// The reader as the backend lists it: uid from LibfprintUid; serial "<driver>-<8 hex digits of
// the uid>" with the driver id cut to kLibfprintSerialDriverMax characters of [A-Za-z0-9_.-]
// (others become '_'); vendor the driver id and product the device name, both as
// PrintableAscii; kind RDR_KIND_USB_IMAGE; resolution and size unknown.
DeviceDescription DescribeLibfprintDevice(std::string_view driver, std::string_view device_id,
                                          std::string_view name);

}  // namespace fpreader
