#pragma once
// The envelope of every message to and from the central service.
//
// Request body: the plain record (header tagged "ZvR3" and the transaction payload) compressed
// as one zlib stream, encrypted with AES-256-ECB, mapped to text. Response body: "[ZvR3]" and
// the mapped text of the encrypted, compressed plain response, whose first fields are the error
// code and the message text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmensaje/buffer.h"

// Number of station texts in the request header.
inline constexpr std::size_t kEnvelopeTexts = 7;
// The response body's tag.
inline constexpr std::string_view kResponseTag = "[ZvR3]";
// Response bodies above this length are refused before decoding.
inline constexpr std::size_t kMaxResponseBody = std::size_t{32} << 20;

// printf-style trace sink (the program passes its LogMsg); nullptr traces nothing.
using EnvelopeLog = void (*)(const char* format, ...);

struct CMsgHeader {
  std::uint8_t Kind = 0;  // transaction kind byte
  std::string Name;       // transaction name; empty is sent as a single zero byte
  // The login time stamp in force; 0 means none, and the current time is sent instead.
  std::uint32_t LoginStamp = 0;
  // Program version, Pais, InstSensor, RutOper, station IP, reader model, NroSerie. Each is
  // written up to its first zero byte, if it holds one.
  std::array<std::string, kEnvelopeTexts> Texts;
};

// The plain request header: "ZvR3", version 3, header length (rounded up to a multiple of 4,
// padding bytes zero), kind, name, `stamp`, the seven texts, each text zero-terminated. All
// integers 32-bit little-endian.
CBuffer BuildHeader(const CMsgHeader& header, std::uint32_t stamp);

struct CPacked {
  CBuffer Text;             // the request body, zero-terminated
  std::uint32_t Stamp = 0;  // the time stamp written into the header
};

// Header and payload compressed, encrypted under `passphrase` and mapped to text. Fails
// (nullopt) only when compression fails (zlib set-up, or the record passes kMaxPlainBytes).
std::optional<CPacked> PackMsg(const CMsgHeader& header, std::span<const std::uint8_t> payload,
                               std::string_view passphrase);

// A decoded response and its forward-only cursor. The readers never read past the decoded
// bytes: each returns false, with the cursor unchanged, when its field is not all there.
class CRespuesta {
 public:
  CRespuesta() = default;

  // Bytes up to the next zero byte; the cursor moves past the zero.
  bool ReadText(std::string& out);
  // Four bytes, little-endian.
  bool ReadInt32(std::int32_t& out);
  bool ReadByte(std::uint8_t& out);
  // An int32 length n, then n bytes. n = 0: `out` is emptied (the blob is absent). Otherwise
  // `out` holds the 4 length bytes, the n bytes and one zero byte. A negative n fails.
  bool ReadBlob(std::vector<std::uint8_t>& out);

  // Discards any earlier response and takes `plain` with the cursor at 0.
  void Reset(CBuffer plain);
  void Clear() { Reset(CBuffer(0)); }

  const CBuffer& Plain() const { return plain_; }
  std::size_t Cursor() const { return cursor_; }
  std::size_t Left() const { return plain_.Size() - cursor_; }

  std::int32_t Erc = 0;  // 0 accepted, else the service's refusal code
  std::string Message;   // text for the user

 private:
  CBuffer plain_{0};
  std::size_t cursor_ = 0;
};

// Why a response was refused.
enum class UnpackError {
  kNone,
  kStatus,    // status code text not exactly "200"
  kTag,       // body shorter than six bytes or not starting with "[ZvR3]"
  kTooLong,   // body above kMaxResponseBody
  kCipher,    // ciphertext empty, not a multiple of 16, or a pad count above 16
  kInflate,   // damaged zlib stream
  kTooShort,  // no room for the error code and a terminated message text
};

// Checks the status and the tag, decodes, decrypts under `passphrase` and inflates the body,
// then reads the error code and the message text into `out`, leaving its cursor after them.
// `out` first loses any earlier response; on failure it holds none. Traces the three decoding
// steps' sizes through `log`.
UnpackError UnpackMsg(std::string_view status, const std::uint8_t* body, std::size_t n,
                      std::string_view passphrase, CRespuesta& out, EnvelopeLog log = nullptr);
