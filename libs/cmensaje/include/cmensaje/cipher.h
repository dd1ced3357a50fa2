#pragma once
// The envelope's cipher: AES-256 in ECB mode with PKCS#7 padding, under a key folded from a
// passphrase. Passphrases are secrets: callers never trace them nor the keys.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cmensaje/aes256.h"
#include "cmensaje/buffer.h"

// 32 zero bytes with passphrase byte i XORed into key byte i mod 32, for every byte in order.
CAes256::Key DeriveKey(std::string_view passphrase);

// Every whole 16-byte block encrypted on its own, then one last block of the r leftover bytes
// followed by p = 16 - r bytes of value p (a whole block of 16s when r is 0). The result is
// 16 * (n / 16 + 1) bytes; empty only when n passes CBuffer::kMaxBytes.
CBuffer Encripta(const std::uint8_t* data, std::size_t n, std::string_view passphrase);

// How Decripta reads the padding. kLenient is the envelope's rule: the last plain byte (the pad
// count p) must not pass 16; the other pad bytes are not checked and a pad count of 0 drops
// nothing. kStrict also wants p of 1..16 and every one of the last p bytes equal to p (a random
// block passes the lenient rule about once in sixteen tries).
enum class Padding { kLenient, kStrict };

// The reverse: fails (nullopt) when n is 0 or not a multiple of 16, or when the padding breaks
// the rule chosen. Otherwise drops the last p bytes.
std::optional<CBuffer> Decripta(const std::uint8_t* data, std::size_t n,
                                std::string_view passphrase, Padding padding = Padding::kLenient);
