/*
 * Reference implementations for the envelope tests, built on OpenSSL's EVP interface, zlib's
 * one-shot calls and a direct transcription of the byte-to-text mapping. Errors from OpenSSL or
 * compress2 throw, while Inflate reports failure by returning an empty result.
 */
#include "oracle.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <stdexcept>

namespace oracle {
namespace {

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// One ECB pass with no IV. The output buffer gets 32 spare bytes, more than the single block that
// padding can add. Without padding, input that is not whole blocks makes the final step fail and
// throw.
Bytes Run(const CAes256::Key& key, const Bytes& in, bool pad, bool encrypt) {
  Ctx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr,
                                encrypt ? 1 : 0) != 1) {
    throw std::runtime_error("EVP init");
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
  Bytes out(in.size() + 32);
  int n = 0;
  int tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) {
    throw std::runtime_error("EVP cipher");
  }
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

}  // namespace

Bytes EcbEncrypt(const CAes256::Key& key, const Bytes& plain, bool pad) {
  return Run(key, plain, pad, true);
}

Bytes EcbDecrypt(const CAes256::Key& key, const Bytes& cipher, bool pad) {
  return Run(key, cipher, pad, false);
}

Bytes Deflate(const Bytes& plain) {
  // compressBound gives the worst case, so a single compress2 call fits, and the vector is then
  // cut to the real length.
  uLongf n = compressBound(plain.size());
  Bytes out(n);
  if (compress2(out.data(), &n, plain.data(), plain.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2");
  }
  out.resize(n);
  return out;
}

// Inflates through a 4096-byte window until zlib stops returning Z_OK. Only a stream that reaches
// its end counts, so a truncated or damaged stream gives empty output.
Bytes Inflate(const Bytes& stream) {
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return {};
  Bytes out;
  unsigned char window[4096];
  s.next_in = const_cast<Bytef*>(stream.data());
  s.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    s.next_out = window;
    s.avail_out = sizeof window;
    rc = inflate(&s, Z_NO_FLUSH);
    out.insert(out.end(), window, window + (sizeof window - s.avail_out));
  }
  inflateEnd(&s);
  return rc == Z_STREAM_END ? out : Bytes{};
}

// Adds 42 modulo 256 and escapes the six critical results with '=' followed by the value plus 64:
// byte 0xD6 shifts to 0 and is written as '=' then 0x40.
Bytes YEncode(const Bytes& plain) {
  Bytes out;
  for (std::uint8_t b : plain) {
    int c = (b + 42) % 256;
    if (c == 0 || c == 9 || c == 10 || c == 13 || c == 32 || c == 61) {
      out.push_back('=');
      out.push_back(static_cast<std::uint8_t>((c + 64) % 256));
    } else {
      out.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

Bytes YDecode(const Bytes& text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int c = text[i];
    // A '=' followed by another byte takes that byte less 64, while a final '=' is decoded as
    // itself.
    if (c == '=' && i + 1 < text.size()) c = text[++i] - 64;
    // Adding 512 keeps the sum non-negative before the modulo: an escaped 0x20 gives -32, and -32
    // - 42 + 512 = 438, which reduces to 182.
    out.push_back(static_cast<std::uint8_t>((c - 42 + 512) % 256));
  }
  return out;
}

Bytes ResponseBody(const CAes256::Key& key, const Bytes& plain) {
  Bytes body = {'[', 'Z', 'v', 'R', '3', ']'};
  Bytes text = YEncode(EcbEncrypt(key, Deflate(plain), true));
  body.insert(body.end(), text.begin(), text.end());
  return body;
}

// Each byte is the low eight bits of one generator draw, so a given seed always yields the same
// bytes.
Bytes Random(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out)
    b = static_cast<std::uint8_t>(gen());
  return out;
}

}  // namespace oracle
