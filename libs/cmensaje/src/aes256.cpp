/*
 * Implements the AES-256 block cipher over tables computed at compile time: the S-box, its
 * inverse, and one combined round table for each direction. The constructor expands the key into
 * the forward schedule and then derives the decryption schedule from it, so the block methods need
 * only the constant tables and the object's two arrays. Each direction runs a first key addition,
 * thirteen table-driven rounds and a last round of plain S-box look-ups, with the state kept as
 * four big-endian column words.
 */
#include "cmensaje/aes256.h"

#include <cstring>

namespace {

// Words hold four state bytes big-endian: the byte at the lowest address is the top byte.
struct Tables {
  std::array<std::uint8_t, 256> sbox{};
  std::array<std::uint8_t, 256> inv{};
  std::array<std::uint32_t, 256> te{};  // column (2s, s, s, 3s)
  std::array<std::uint32_t, 256> td{};  // column (14i, 9i, 13i, 11i) of the inverse S-box
};

// Multiplies by x in GF(2^8): shifts left and, when the top bit falls out, reduces by the AES
// polynomial, so XTime(0x80) is 0x1B.
constexpr std::uint8_t XTime(std::uint8_t b) {
  return static_cast<std::uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1B : 0));
}

// Shift-and-add multiplication: for each set bit of b, XORs in a times that power of x, so Mul(a,
// 3) is a ^ XTime(a).
constexpr std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

// n must stay within 1..7 so that neither shift reaches 8; the affine step uses 1 to 4.
constexpr std::uint8_t Rotl8(std::uint8_t b, int n) {
  return static_cast<std::uint8_t>((b << n) | (b >> (8 - n)));
}

constexpr std::uint32_t Word(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

constexpr Tables MakeTables() {
  Tables t;
  // Powers and logarithms of the generator 3 give the multiplicative inverses (5.1.1).
  std::array<std::uint8_t, 256> exp{};
  std::array<std::uint8_t, 256> log{};
  std::uint8_t x = 1;
  // 3 generates all 255 nonzero elements, so after 255 steps exp and log are filled for every
  // nonzero byte.
  for (int i = 0; i < 255; ++i) {
    exp[i] = x;
    log[x] = static_cast<std::uint8_t>(i);
    x = Mul(x, 3);
  }
  for (int i = 0; i < 256; ++i) {
    // The inverse of i is 3 to the power (255 - log i). For i = 1, log is 0 and the index wraps to
    // exp[0] = 1. Zero has no inverse and maps to 0.
    std::uint8_t b = i == 0 ? 0 : exp[(255 - log[i]) % 255];
    std::uint8_t s =
        static_cast<std::uint8_t>(b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^ Rotl8(b, 4) ^ 0x63);
    t.sbox[i] = s;
    t.inv[s] = static_cast<std::uint8_t>(i);
  }
  for (int i = 0; i < 256; ++i) {
    std::uint8_t s = t.sbox[i];
    t.te[i] = Word(Mul(s, 2), s, s, Mul(s, 3));
    std::uint8_t v = t.inv[i];
    t.td[i] = Word(Mul(v, 14), Mul(v, 9), Mul(v, 13), Mul(v, 11));
  }
  return t;
}

constexpr Tables kT = MakeTables();

// n must be 1..31 so that neither shift is by 32; the callers use 8, 16 and 24.
constexpr std::uint32_t Ror(std::uint32_t w, int n) {
  return (w >> n) | (w << (32 - n));
}

inline std::uint32_t Load(const std::uint8_t* p) {
  return Word(p[0], p[1], p[2], p[3]);
}

inline void Store(std::uint32_t w, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(w >> 24);
  p[1] = static_cast<std::uint8_t>(w >> 16);
  p[2] = static_cast<std::uint8_t>(w >> 8);
  p[3] = static_cast<std::uint8_t>(w);
}

inline std::uint8_t B(std::uint32_t w, int n) {  // byte n, 0 = top
  return static_cast<std::uint8_t>(w >> (24 - 8 * n));
}

std::uint32_t SubWord(std::uint32_t w) {
  return Word(kT.sbox[B(w, 0)], kT.sbox[B(w, 1)], kT.sbox[B(w, 2)], kT.sbox[B(w, 3)]);
}

// InvMixColumns of one column, for the equivalent inverse cipher's round keys (5.3.5).
std::uint32_t InvMixColumn(std::uint32_t w) {
  // td is indexed through the inverse S-box, so looking it up at sbox[b] cancels the substitution
  // and leaves only the InvMixColumns coefficients applied to b.
  return kT.td[kT.sbox[B(w, 0)]] ^ Ror(kT.td[kT.sbox[B(w, 1)]], 8) ^
         Ror(kT.td[kT.sbox[B(w, 2)]], 16) ^ Ror(kT.td[kT.sbox[B(w, 3)]], 24);
}

}  // namespace

CAes256::CAes256(const Key& key) {
  constexpr int kNk = 8;
  constexpr int kWords = 4 * (kRounds + 1);
  std::uint8_t rcon = 1;
  for (int i = 0; i < kNk; ++i)
    enc_[i] = Load(key.data() + 4 * i);
  for (int i = kNk; i < kWords; ++i) {
    std::uint32_t temp = enc_[i - 1];
    if (i % kNk == 0) {
      // Every eighth word is rotated left by one byte, substituted and XORed with the round
      // constant. That constant doubles at each of its seven uses, at words 8 to 56. The words
      // four places after those are substituted without the rotation, a step that only 8-word keys
      // take.
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (std::uint32_t{rcon} << 24);
      rcon = XTime(rcon);
    } else if (i % kNk == 4) {
      temp = SubWord(temp);
    }
    enc_[i] = enc_[i - kNk] ^ temp;
  }
  // Decryption keys: the rounds in reverse order, the inner ones through InvMixColumns.
  for (int r = 0; r <= kRounds; ++r) {
    for (int c = 0; c < 4; ++c) {
      std::uint32_t w = enc_[4 * (kRounds - r) + c];
      // The first and last round keys have no MixColumns step applied to them, so they are copied
      // unchanged.
      dec_[4 * r + c] = (r == 0 || r == kRounds) ? w : InvMixColumn(w);
    }
  }
}

CAes256::~CAes256() {
  // Do not leave key schedules behind in freed memory.
  volatile std::uint32_t* e = enc_.data();
  volatile std::uint32_t* d = dec_.data();
  // Writes through volatile pointers so the compiler cannot drop the stores as dead before the
  // memory is released.
  for (std::size_t i = 0; i < enc_.size(); ++i) {
    e[i] = 0;
    d[i] = 0;
  }
}

void CAes256::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
  const std::uint32_t* rk = enc_.data();
  std::uint32_t s0 = Load(in) ^ rk[0];
  std::uint32_t s1 = Load(in + 4) ^ rk[1];
  std::uint32_t s2 = Load(in + 8) ^ rk[2];
  std::uint32_t s3 = Load(in + 12) ^ rk[3];
  // ShiftRows is folded into the indexing: new column c takes byte n from column c + n mod 4 and
  // moves it into row n with Ror by 8n.
  for (int r = 1; r < kRounds; ++r) {
    rk += 4;
    // SubBytes, ShiftRows and MixColumns as one table look-up per byte.
    std::uint32_t t0 = kT.te[B(s0, 0)] ^ Ror(kT.te[B(s1, 1)], 8) ^ Ror(kT.te[B(s2, 2)], 16) ^
                       Ror(kT.te[B(s3, 3)], 24) ^ rk[0];
    std::uint32_t t1 = kT.te[B(s1, 0)] ^ Ror(kT.te[B(s2, 1)], 8) ^ Ror(kT.te[B(s3, 2)], 16) ^
                       Ror(kT.te[B(s0, 3)], 24) ^ rk[1];
    std::uint32_t t2 = kT.te[B(s2, 0)] ^ Ror(kT.te[B(s3, 1)], 8) ^ Ror(kT.te[B(s0, 2)], 16) ^
                       Ror(kT.te[B(s1, 3)], 24) ^ rk[2];
    std::uint32_t t3 = kT.te[B(s3, 0)] ^ Ror(kT.te[B(s0, 1)], 8) ^ Ror(kT.te[B(s1, 2)], 16) ^
                       Ror(kT.te[B(s2, 3)], 24) ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const auto& s = kT.sbox;
  // The last round has no MixColumns, so it uses bare S-box bytes in the same ShiftRows order and
  // then adds the final round key.
  Store(Word(s[B(s0, 0)], s[B(s1, 1)], s[B(s2, 2)], s[B(s3, 3)]) ^ rk[0], out);
  Store(Word(s[B(s1, 0)], s[B(s2, 1)], s[B(s3, 2)], s[B(s0, 3)]) ^ rk[1], out + 4);
  Store(Word(s[B(s2, 0)], s[B(s3, 1)], s[B(s0, 2)], s[B(s1, 3)]) ^ rk[2], out + 8);
  Store(Word(s[B(s3, 0)], s[B(s0, 1)], s[B(s1, 2)], s[B(s2, 3)]) ^ rk[3], out + 12);
}

void CAes256::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
  const std::uint32_t* rk = dec_.data();
  std::uint32_t s0 = Load(in) ^ rk[0];
  std::uint32_t s1 = Load(in + 4) ^ rk[1];
  std::uint32_t s2 = Load(in + 8) ^ rk[2];
  std::uint32_t s3 = Load(in + 12) ^ rk[3];
  // Inverse ShiftRows takes byte n from column c - n mod 4, which is why t0 draws on s3, s2 and
  // s1. The dec_ keys already carry InvMixColumns for these rounds.
  for (int r = 1; r < kRounds; ++r) {
    rk += 4;
    // InvSubBytes, InvShiftRows and InvMixColumns as one table look-up per byte.
    std::uint32_t t0 = kT.td[B(s0, 0)] ^ Ror(kT.td[B(s3, 1)], 8) ^ Ror(kT.td[B(s2, 2)], 16) ^
                       Ror(kT.td[B(s1, 3)], 24) ^ rk[0];
    std::uint32_t t1 = kT.td[B(s1, 0)] ^ Ror(kT.td[B(s0, 1)], 8) ^ Ror(kT.td[B(s3, 2)], 16) ^
                       Ror(kT.td[B(s2, 3)], 24) ^ rk[1];
    std::uint32_t t2 = kT.td[B(s2, 0)] ^ Ror(kT.td[B(s1, 1)], 8) ^ Ror(kT.td[B(s0, 2)], 16) ^
                       Ror(kT.td[B(s3, 3)], 24) ^ rk[2];
    std::uint32_t t3 = kT.td[B(s3, 0)] ^ Ror(kT.td[B(s2, 1)], 8) ^ Ror(kT.td[B(s1, 2)], 16) ^
                       Ror(kT.td[B(s0, 3)], 24) ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const auto& v = kT.inv;
  Store(Word(v[B(s0, 0)], v[B(s3, 1)], v[B(s2, 2)], v[B(s1, 3)]) ^ rk[0], out);
  Store(Word(v[B(s1, 0)], v[B(s0, 1)], v[B(s3, 2)], v[B(s2, 3)]) ^ rk[1], out + 4);
  Store(Word(v[B(s2, 0)], v[B(s1, 1)], v[B(s0, 2)], v[B(s3, 3)]) ^ rk[2], out + 8);
  Store(Word(v[B(s3, 0)], v[B(s2, 1)], v[B(s1, 2)], v[B(s0, 3)]) ^ rk[3], out + 12);
}
