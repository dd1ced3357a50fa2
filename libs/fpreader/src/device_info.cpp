/*
 * Fills a device information record from a backend description, copying numeric fields and turning
 * each text field into zero-padded UTF-16.
 */
#include "device_info.h"

#include <algorithm>

namespace fpreader {
namespace {

// ASCII to a zero-terminated UTF-16 field, cut to fit; other bytes become '?'.
template <std::size_t N>
void PutText(char16_t (&field)[N], const std::string& text) {
  // N - 1 keeps room for the terminator: a 200-character text in a 128-unit field keeps 127.
  const std::size_t n = std::min(text.size(), N - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    field[i] = c < 0x80 ? static_cast<char16_t>(c) : u'?';
  }
  // Zeroes the terminator and every unit after the text.
  std::fill(field + n, field + N, u'\0');
}

}  // namespace

RdrDeviceInfo MakeDeviceInfo(const DeviceDescription& device) {
  RdrDeviceInfo info{};
  info.uid = device.uid;
  PutText(info.vendor, device.vendor);
  PutText(info.product, device.product);
  info.kind = device.kind;
  info.ppi = device.ppi;
  info.width = device.width;
  info.height = device.height;
  PutText(info.serial, device.serial);
  return info;
}

}  // namespace fpreader
