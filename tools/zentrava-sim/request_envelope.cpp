/*
 * Unpacks request bodies and packs answers in the simulator's envelope. DecodeRequest runs the
 * body through yDecode, Decripta and Expande, then reads the plain bytes with CCursor: first the
 * header, bounded by the length it states, then zero-separated payload strings. PackAnswer runs
 * the inverse chain, Comprime, Encripta and yEncode, behind kResponseTag. CPlainWriter builds
 * plain bytes in the layout CCursor reads: little-endian 32-bit words and zero-terminated texts.
 */
#include "request_envelope.h"

#include <cstring>

#include "cmensaje/cipher.h"
#include "cmensaje/yenc.h"
#include "cmensaje/zstream.h"

namespace {

constexpr std::uint32_t kFormatVersion = 3;

// A forward reader over the plain request that never leaves [0, end).
class CCursor {
 public:
  CCursor(const std::uint8_t* data, std::size_t end) : data_(data), end_(end) {}
  bool Le32(std::uint32_t& v) {
    // pos_ never passes end_, because every read advances only by what it has checked, so end_ -
    // pos_ does not wrap.
    if (end_ - pos_ < 4) return false;
    const std::uint8_t* p = data_ + pos_;
    // Little-endian: bytes 01 00 00 00 read as 1.
    v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
        (std::uint32_t{p[3]} << 24);
    pos_ += 4;
    return true;
  }
  bool Byte(std::uint8_t& v) {
    if (pos_ >= end_) return false;
    v = data_[pos_++];
    return true;
  }
  // A zero-terminated text; false when no zero lies before the end.
  bool Text(std::string& out) {
    const void* zero = std::memchr(data_ + pos_, 0, end_ - pos_);
    if (zero == nullptr) return false;
    const auto n =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - (data_ + pos_));
    out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    // Skips the zero as well, so the next read starts after it.
    pos_ += n + 1;
    return true;
  }
  bool Tag(const char (&tag)[5]) {
    if (end_ - pos_ < 4 || std::memcmp(data_ + pos_, tag, 4) != 0) return false;
    pos_ += 4;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t end_;
  std::size_t pos_ = 0;
};

}  // namespace

const char* RequestErrorText(RequestError e) {
  switch (e) {
    case RequestError::kNone:
      return "ok";
    case RequestError::kCipher:
      return "cipher";
    case RequestError::kInflate:
      return "inflate";
    case RequestError::kHeader:
      return "header";
  }
  return "?";
}

RequestError DecodeRequest(const std::uint8_t* body, std::size_t n, std::string_view passphrase,
                           CSimRequest& out) {
  out = CSimRequest{};
  CBuffer cipher = yDecode(body, n);
  auto packed = Decripta(cipher.Data(), cipher.Size(), passphrase, Padding::kStrict);
  // A Decripta failure is reported as kCipher; an Expande failure or an empty result is reported
  // as kInflate.
  if (!packed) return RequestError::kCipher;
  auto plain = Expande(packed->Data(), packed->Size());
  if (!plain || plain->Empty()) return RequestError::kInflate;

  const std::uint8_t* data = plain->Data();
  const std::size_t size = plain->Size();
  CCursor head(data, size);
  std::uint32_t version = 0;
  std::uint32_t length = 0;
  // The stated length must be a multiple of 4 and no larger than the plain data; it is where the
  // payload begins.
  if (!head.Tag("ZvR3") || !head.Le32(version) || version != kFormatVersion || !head.Le32(length) ||
      length % 4 != 0 || length > size) {
    return RequestError::kHeader;
  }
  // The header's fields must all lie within its stated length.
  CCursor fields(data, length);
  // This cursor restarts at offset 0, so the three skipped words are the tag, version and length
  // already checked above.
  std::uint32_t skip = 0;
  if (!fields.Le32(skip) || !fields.Le32(skip) || !fields.Le32(skip) || !fields.Byte(out.Kind) ||
      !fields.Text(out.Name) || !fields.Le32(out.Stamp)) {
    return RequestError::kHeader;
  }
  // Every slot in out.Texts must be filled; a missing zero inside the header's length is kHeader.
  for (auto& t : out.Texts) {
    if (!fields.Text(t)) return RequestError::kHeader;
  }
  std::size_t pos = length;
  // Splits the rest at each zero byte. Example: "a\0\0b" after the header yields "a", "" and "b";
  // a final piece with no zero runs to the end of the data.
  while (pos < size) {
    const void* zero = std::memchr(data + pos, 0, size - pos);
    const std::size_t end =
        zero == nullptr ? size
                        : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data);
    out.Payload.emplace_back(reinterpret_cast<const char*>(data + pos), end - pos);
    pos = end + 1;
  }
  return RequestError::kNone;
}

std::vector<std::uint8_t> PackAnswer(std::span<const std::uint8_t> plain,
                                     std::string_view passphrase, bool cutCipher) {
  auto packed = Comprime({plain});
  if (!packed) return {};
  CBuffer cipher = Encripta(packed->Data(), packed->Size(), passphrase);
  // With cutCipher, the last cipher byte is dropped before yEncode.
  const std::size_t cipherSize = cutCipher ? cipher.Size() - 1 : cipher.Size();
  CBuffer text = yEncode(cipher.Data(), cipherSize);
  std::vector<std::uint8_t> body(kResponseTag.begin(), kResponseTag.end());
  body.insert(body.end(), text.Data(), text.Data() + text.Size());
  return body;
}

CPlainWriter& CPlainWriter::Int32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  // Writes the low byte first, matching CCursor::Le32.
  for (int i = 0; i < 4; ++i)
    bytes_.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  return *this;
}

CPlainWriter& CPlainWriter::Byte(std::uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

CPlainWriter& CPlainWriter::Text(std::string_view t) {
  // Anything from the first zero on is dropped, so the text reads back whole through
  // CCursor::Text.
  t = t.substr(0, t.find('\0'));
  bytes_.insert(bytes_.end(), t.begin(), t.end());
  bytes_.push_back(0);
  return *this;
}

CPlainWriter& CPlainWriter::Blob(std::span<const std::uint8_t> bytes) {
  // A 32-bit byte count comes before the bytes, with no terminator.
  Int32(static_cast<std::int32_t>(bytes.size()));
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}
