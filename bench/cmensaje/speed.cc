// Envelope speed: a request packed and a response unpacked for 1 KiB and 64 KiB records, and
// AES-256-ECB throughput of our cipher and of OpenSSL on the same data.
//
// Each message sets up a fresh zlib stream, as the program does; for small records the time is
// then mostly glibc handing the deflate state's quarter megabyte back to the kernel and taking
// it again (brk). GLIBC_TUNABLES=glibc.malloc.trim_threshold=16777216 shows the cost without it.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cmensaje/aes256.h"
#include "cmensaje/cipher.h"
#include "cmensaje/envelope.h"

namespace {

const std::string kPass = "benchmark passphrase, not a real one";

std::vector<std::uint8_t> Payload(std::size_t n) {
  // Half random bytes (like templates), half repeated text: neither best nor worst for zlib.
  std::mt19937 gen(42);
  std::vector<std::uint8_t> out(n);
  const char text[] = "Dedo=3 Calidad=5 Rut=0012345678-5 ";
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = (i / 256) % 2 ? static_cast<std::uint8_t>(gen())
                           : static_cast<std::uint8_t>(text[i % (sizeof text - 1)]);
  }
  return out;
}

CMsgHeader Header() {
  CMsgHeader h;
  h.Kind = 4;
  h.Name = "Login";
  h.LoginStamp = 1700000000;
  h.Texts = {"1.0.0", "CHILE", "INST", "0012345678-5", "10.0.0.7", "FPR-gold", "SN0001"};
  return h;
}

void PackUnpack(benchmark::State& state) {
  const auto payload = Payload(static_cast<std::size_t>(state.range(0)));
  const CMsgHeader header = Header();
  CRespuesta resp;
  for (auto _ : state) {
    auto packed = PackMsg(header, payload, kPass);
    // The packed text with the response tag in front reads back as a response.
    std::string body = "[ZvR3]";
    body.append(packed->Text.Text(), packed->Text.Size());
    auto rc = UnpackMsg("200", reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
                        kPass, resp);
    if (rc != UnpackError::kNone) state.SkipWithError("unpack failed");
    benchmark::DoNotOptimize(resp.Plain().Size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(PackUnpack)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);

constexpr std::size_t kCipherBytes = 1 << 20;

void AesOurs(benchmark::State& state) {
  const auto data = Payload(kCipherBytes);
  for (auto _ : state) {
    CBuffer out = Encripta(data.data(), data.size(), kPass);
    benchmark::DoNotOptimize(out.Data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCipherBytes));
}
BENCHMARK(AesOurs)->Unit(benchmark::kMillisecond);

void AesOursDecrypt(benchmark::State& state) {
  const auto data = Payload(kCipherBytes);
  CBuffer cipher = Encripta(data.data(), data.size(), kPass);
  for (auto _ : state) {
    auto out = Decripta(cipher.Data(), cipher.Size(), kPass);
    benchmark::DoNotOptimize(out->Data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCipherBytes));
}
BENCHMARK(AesOursDecrypt)->Unit(benchmark::kMillisecond);

void AesOpenSsl(benchmark::State& state) {
  const auto data = Payload(kCipherBytes);
  const CAes256::Key key = DeriveKey(kPass);
  std::vector<std::uint8_t> out(kCipherBytes + 32);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  for (auto _ : state) {
    int n = 0;
    int tail = 0;
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    EVP_EncryptUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size()));
    EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &tail);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCipherBytes));
}
BENCHMARK(AesOpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
