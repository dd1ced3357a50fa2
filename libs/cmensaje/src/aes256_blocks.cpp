// Many blocks at once: with the processor's AES instructions where it has them (x86), eight
// blocks in flight; elsewhere the table-driven rounds one block at a time.

#include <cstddef>
#include <cstdint>

#include "cmensaje/aes256.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

bool HasAesInstructions() {
  static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
  return has;
}

// Round keys are kept as big-endian words; the instructions take them in byte order.
__attribute__((target("aes,sse2"))) __m128i RoundKey(const std::uint32_t* w) {
  alignas(16) std::uint8_t b[16];
  for (int c = 0; c < 4; ++c) {
    b[4 * c] = static_cast<std::uint8_t>(w[c] >> 24);
    b[4 * c + 1] = static_cast<std::uint8_t>(w[c] >> 16);
    b[4 * c + 2] = static_cast<std::uint8_t>(w[c] >> 8);
    b[4 * c + 3] = static_cast<std::uint8_t>(w[c]);
  }
  return _mm_load_si128(reinterpret_cast<const __m128i*>(b));
}

// `dec` holds the equivalent inverse cipher's keys, which is what the decryption instructions
// expect (the inner rounds' keys already through InvMixColumns).
__attribute__((target("aes,sse2"))) void DecryptWithInstructions(const std::uint32_t* dec,
                                                                 const std::uint8_t* in,
                                                                 std::uint8_t* out,
                                                                 std::size_t blocks) {
  constexpr int kRounds = CAes256::kRounds;
  constexpr std::size_t kLanes = 8;
  __m128i k[kRounds + 1];
  for (int r = 0; r <= kRounds; ++r)
    k[r] = RoundKey(dec + 4 * r);
  std::size_t i = 0;
  for (; i + kLanes <= blocks; i += kLanes) {
    __m128i s[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l)
      s[l] =
          _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (i + l))), k[0]);
    for (int r = 1; r < kRounds; ++r)
      for (std::size_t l = 0; l < kLanes; ++l)
        s[l] = _mm_aesdec_si128(s[l], k[r]);
    for (std::size_t l = 0; l < kLanes; ++l)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (i + l)),
                       _mm_aesdeclast_si128(s[l], k[kRounds]));
  }
  for (; i < blocks; ++i) {
    __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), k[0]);
    for (int r = 1; r < kRounds; ++r)
      s = _mm_aesdec_si128(s, k[r]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_aesdeclast_si128(s, k[kRounds]));
  }
  // Do not leave the key schedule on the stack.
  volatile __m128i* v = k;
  for (int r = 0; r <= kRounds; ++r)
    v[r] = _mm_setzero_si128();
}

}  // namespace

void CAes256::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const {
  if (HasAesInstructions()) return DecryptWithInstructions(dec_.data(), in, out, blocks);
  for (std::size_t i = 0; i < blocks; ++i)
    DecryptBlock(in + kBlock * i, out + kBlock * i);
}

#else

void CAes256::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const {
  for (std::size_t i = 0; i < blocks; ++i)
    DecryptBlock(in + kBlock * i, out + kBlock * i);
}

#endif
