#pragma once
// Independent implementations for checking the envelope: OpenSSL's AES-256-ECB, zlib's own
// one-shot calls and a plain transcription of the text mapping rule.

#include <cstdint>
#include <string_view>
#include <vector>

#include "cmensaje/aes256.h"

namespace oracle {

using Bytes = std::vector<std::uint8_t>;

// AES-256-ECB through OpenSSL; `pad` selects PKCS#7 padding.
Bytes EcbEncrypt(const CAes256::Key& key, const Bytes& plain, bool pad);
Bytes EcbDecrypt(const CAes256::Key& key, const Bytes& cipher, bool pad);

Bytes Deflate(const Bytes& plain);   // compress2 at the default level
Bytes Inflate(const Bytes& stream);  // inflate to the end of the stream; empty on error

Bytes YEncode(const Bytes& plain);
Bytes YDecode(const Bytes& text);

// The full response body: "[ZvR3]" + text(encrypt(deflate(plain))).
Bytes ResponseBody(const CAes256::Key& key, const Bytes& plain);

Bytes Random(std::size_t n, std::uint32_t seed);

}  // namespace oracle
