#pragma once
// The service's side of the envelope: reading a request body the program packed, and packing
// an answer body the program unpacks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmensaje/envelope.h"

struct CSimRequest {
  std::uint8_t Kind = 0;
  std::string Name;
  std::uint32_t Stamp = 0;
  // Program version, Pais, InstSensor, RutOper, station IP, reader model, NroSerie.
  std::array<std::string, kEnvelopeTexts> Texts;
  // The payload read as zero-terminated texts; a last run without its zero counts as a text.
  std::vector<std::string> Payload;
};

enum class RequestError {
  kNone,
  kCipher,   // cipher text empty, not whole blocks, or bad padding (wrong passphrase)
  kInflate,  // not a zlib stream
  kHeader,   // the plain record's header is not there whole, or not this format
};

// Decodes `body` (the mapped text) under `passphrase`. Reads only the n bytes given.
RequestError DecodeRequest(const std::uint8_t* body, std::size_t n, std::string_view passphrase,
                           CSimRequest& out);
const char* RequestErrorText(RequestError e);

// The answer body: "[ZvR3]" and the mapped text of the compressed, encrypted plain answer.
// `cutCipher` drops the cipher text's last byte, which the program's envelope refuses.
std::vector<std::uint8_t> PackAnswer(std::span<const std::uint8_t> plain,
                                     std::string_view passphrase, bool cutCipher = false);

// Builds a plain answer field by field, in the program's reading primitives.
class CPlainWriter {
 public:
  CPlainWriter& Int32(std::int32_t v);
  CPlainWriter& Byte(std::uint8_t v);
  // The text up to its first zero byte, then a zero.
  CPlainWriter& Text(std::string_view t);
  // An int32 length, then the bytes (length 0 for an absent blob).
  CPlainWriter& Blob(std::span<const std::uint8_t> bytes);
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};
