/*
 * Packs and unpacks messages. PackMsg writes a header (tag, version, length, kind, name, stamp,
 * texts) and compresses it together with the payload into one stream. It then encrypts the result
 * and yEncodes it. UnpackMsg undoes these steps in reverse after checking the status and the tag.
 * It then loads the plain bytes into a CRespuesta, whose Read* methods consume fields in order
 * through a cursor, starting with the error code and the message.
 */
#include "cmensaje/envelope.h"

#include <cstring>
#include <ctime>

#include "cmensaje/cipher.h"
#include "cmensaje/yenc.h"
#include "cmensaje/zstream.h"

namespace {

constexpr char kRequestTag[4] = {'Z', 'v', 'R', '3'};
constexpr std::uint32_t kFormatVersion = 3;
// 4 tag + 4 version + 4 length + 1 kind byte.
constexpr std::size_t kFixedFields = 13;  // tag, version, header length, kind
// The length field follows the tag and the version.
constexpr std::size_t kLengthOffset = 8;

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The text up to its first zero byte, as a C text would be written.
std::string_view CText(const std::string& s) {
  return std::string_view(s.c_str());
}

}  // namespace

CBuffer BuildHeader(const CMsgHeader& header, std::uint32_t stamp) {
  // Adds the name, its terminating zero and the 4-byte stamp. Name "ab" with texts {"x"} gives 13
  // + 2 + 1 + 4 + 2 = 22 bytes.
  std::size_t size = kFixedFields + CText(header.Name).size() + 1 + 4;
  for (const auto& text : header.Texts)
    size += CText(text).size() + 1;
  // Rounds up to a multiple of 4, so 22 becomes 24.
  const std::size_t rounded = (size + 3) & ~std::size_t{3};

  CBuffer out(rounded);
  std::uint8_t word[4];
  out.Append(kRequestTag, sizeof kRequestTag);
  PutLe32(word, kFormatVersion);
  out.Append(word, 4);
  PutLe32(word, 0);  // header length, written last
  out.Append(word, 4);
  out.AppendByte(header.Kind);
  auto text = [&](std::string_view t) {
    out.Append(t);
    out.AppendByte(0);
  };
  text(CText(header.Name));
  PutLe32(word, stamp);
  out.Append(word, 4);
  for (const auto& t : header.Texts)
    text(CText(t));
  // Zero bytes fill up to the rounded size.
  while (out.Size() < rounded)
    out.AppendByte(0);
  // Patched once the header is complete; the stored value includes the padding.
  PutLe32(out.Data() + kLengthOffset, static_cast<std::uint32_t>(rounded));
  return out;
}

std::optional<CPacked> PackMsg(const CMsgHeader& header, std::span<const std::uint8_t> payload,
                               std::string_view passphrase) {
  // A LoginStamp of 0 selects the current time. The stamp used is returned in CPacked.
  const std::uint32_t stamp =
      header.LoginStamp != 0 ? header.LoginStamp : static_cast<std::uint32_t>(std::time(nullptr));
  CBuffer head = BuildHeader(header, stamp);
  // Header and payload go into one compressed stream, so the header cannot be read without
  // inflating.
  auto packed = Comprime({head.Bytes(), payload});
  if (!packed) return std::nullopt;
  CBuffer cipher = Encripta(packed->Data(), packed->Size(), passphrase);
  CPacked result{yEncode(cipher.Data(), cipher.Size()), stamp};
  return result;
}

// The next read starts at byte 0 of the new buffer.
void CRespuesta::Reset(CBuffer plain) {
  plain_ = std::move(plain);
  cursor_ = 0;
  Erc = 0;
  Message.clear();
}

// Reads up to the next zero byte and consumes that byte too. Without a zero byte in the remaining
// data it returns false and leaves the cursor unchanged.
bool CRespuesta::ReadText(std::string& out) {
  const std::uint8_t* start = plain_.Data() + cursor_;
  const void* zero = std::memchr(start, 0, Left());
  if (zero == nullptr) return false;
  const auto n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start);
  out.assign(reinterpret_cast<const char*>(start), n);
  cursor_ += n + 1;
  return true;
}

// Little-endian. With fewer than 4 bytes left it fails and leaves the cursor where it was.
bool CRespuesta::ReadInt32(std::int32_t& out) {
  if (Left() < 4) return false;
  const std::uint8_t* p = plain_.Data() + cursor_;
  const std::uint32_t v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                          (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
  out = static_cast<std::int32_t>(v);
  cursor_ += 4;
  return true;
}

bool CRespuesta::ReadByte(std::uint8_t& out) {
  if (Left() < 1) return false;
  out = plain_.Data()[cursor_++];
  return true;
}

// Reads a length-prefixed blob. Bytes 03 00 00 00 'a' 'b' 'c' give out = those 7 bytes plus a
// trailing 0, and the cursor advances 7.
bool CRespuesta::ReadBlob(std::vector<std::uint8_t>& out) {
  const std::size_t start = cursor_;
  std::int32_t n = 0;
  if (!ReadInt32(n)) return false;
  if (n < 0 || static_cast<std::size_t>(n) > Left()) {
    // A negative or oversized length rewinds to before the length field.
    cursor_ = start;
    return false;
  }
  const auto len = static_cast<std::size_t>(n);
  // A zero length consumes only the 4 length bytes.
  if (len == 0) {
    out.clear();
    return true;
  }
  const std::uint8_t* p = plain_.Data() + start;
  out.assign(p, p + 4 + len);
  out.push_back(0);
  cursor_ += len;
  return true;
}

UnpackError UnpackMsg(std::string_view status, const std::uint8_t* body, std::size_t n,
                      std::string_view passphrase, CRespuesta& out, EnvelopeLog log) {
  // Cleared first, so every early return leaves out empty.
  out.Clear();
  if (status != "200") return UnpackError::kStatus;
  if (n < kResponseTag.size() || std::memcmp(body, kResponseTag.data(), kResponseTag.size()) != 0) {
    return UnpackError::kTag;
  }
  // Checked only after the status and the tag have matched.
  if (n > kMaxResponseBody) return UnpackError::kTooLong;

  const std::size_t textLength = n - kResponseTag.size();
  CBuffer cipher = yDecode(body + kResponseTag.size(), textLength);
  if (log)
    log("-->end yDecode: n=%d, B.i=%d", static_cast<int>(textLength),
        static_cast<int>(cipher.Size()));

  auto packed = Decripta(cipher.Data(), cipher.Size(), passphrase);
  if (!packed) return UnpackError::kCipher;
  if (log)
    log("-->end Decripta: n+24=%d, B.i=%d", static_cast<int>(cipher.Size() + 24),
        static_cast<int>(packed->Size()));

  auto plain = Expande(packed->Data(), packed->Size());
  if (log)
    log("-->end Expande: 2*sData=%d, B.i=%d", static_cast<int>(2 * packed->Size()),
        plain ? static_cast<int>(plain->Size()) : 0);
  if (!plain) return UnpackError::kInflate;

  out.Reset(std::move(*plain));
  std::int32_t erc = 0;
  std::string message;
  // Every reply starts with the error code, then the message text. A missing field clears out and
  // reports kTooShort.
  if (!out.ReadInt32(erc) || !out.ReadText(message)) {
    out.Clear();
    return UnpackError::kTooShort;
  }
  out.Erc = erc;
  out.Message = std::move(message);
  return UnpackError::kNone;
}
