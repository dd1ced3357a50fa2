#include "requests.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <utility>

#include "frame.h"

namespace service {
namespace {

constexpr std::size_t kVerifyFixed = 28;
constexpr std::size_t kRegisterFixed = 19;
constexpr std::size_t kAutenticaFixed = 27;
constexpr std::size_t kTemplateLengthSize = 4;

template <class T>
Parsed<T> Refuse(int erc, const char* reason) {
  Parsed<T> p;
  p.Erc = erc;
  p.Reason = reason;
  return p;
}

template <class T>
Parsed<T> Accept(T request) {
  Parsed<T> p;
  p.Request = std::move(request);
  return p;
}

std::uint32_t ReadU32LE(std::span<const std::uint8_t> b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

}  // namespace

bool PictureSizeOk(long width, long height) {
  return width >= 1 && width <= kMaxRequestPictureSide && height >= 1 &&
         height <= kMaxRequestPictureSide;
}

int RequestCode(std::span<const std::uint8_t> payload) {
  assert(payload.size() >= 2);
  // The length-field reader stops at 8 bytes; give it the two code bytes and six non-digits.
  std::array<std::uint8_t, kLengthFieldSize> field{};
  field[0] = payload[0];
  field[1] = payload[1];
  field[2] = 'x';
  return static_cast<int>(ParseLengthField(field));
}

double ReadDoubleLE(std::span<const std::uint8_t> bytes) {
  assert(bytes.size() >= 8);
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i)
    bits = bits << 8 | bytes[static_cast<std::size_t>(i)];
  return std::bit_cast<double>(bits);
}

double EffectiveSecLevel(double requested, double fallback) {
  return (requested == 0.0 || std::isnan(requested)) ? fallback : requested;
}

Parsed<VerifyRequest> ParseVerifyRequest(std::span<const std::uint8_t> payload) {
  if (payload.size() < kVerifyFixed)
    return Refuse<VerifyRequest>(kErcShortRequest, "peticion mas corta que sus campos");
  VerifyRequest r;
  r.Width = ParseDecimal8(payload.subspan(2));
  r.Height = ParseDecimal8(payload.subspan(10));
  if (!PictureSizeOk(r.Width, r.Height))
    return Refuse<VerifyRequest>(kErcPictureSize, "tamano de imagen fuera de 1..2048");
  r.SecLevel = ReadDoubleLE(payload.subspan(18));
  std::uint8_t count = payload[26];
  if (count < '0' || count > '9')
    return Refuse<VerifyRequest>(kErcTemplateCount, "cantidad de templates no es un digito");
  r.nTemplates = count - '0';
  r.fInTSSesion = payload[27];
  std::size_t at = kVerifyFixed;
  for (int i = 0; i < r.nTemplates; ++i) {
    if (payload.size() - at < kTemplateLengthSize)
      return Refuse<VerifyRequest>(kErcShortTemplates, "faltan bytes de templates");
    std::uint32_t k = ReadU32LE(payload.subspan(at));
    at += kTemplateLengthSize;
    if (k > payload.size() - at)
      return Refuse<VerifyRequest>(kErcShortTemplates, "faltan bytes de templates");
    r.Templates[static_cast<std::size_t>(i)] = payload.subspan(at, k);
    at += k;
  }
  r.TemplateBytes = payload.subspan(kVerifyFixed, at - kVerifyFixed);
  return Accept(std::move(r));
}

Parsed<RegisterRequest> ParseRegisterRequest(std::span<const std::uint8_t> payload) {
  if (payload.size() < kRegisterFixed)
    return Refuse<RegisterRequest>(kErcShortRequest, "peticion mas corta que sus campos");
  RegisterRequest r;
  r.Width = ParseDecimal8(payload.subspan(2));
  r.Height = ParseDecimal8(payload.subspan(10));
  if (!PictureSizeOk(r.Width, r.Height))
    return Refuse<RegisterRequest>(kErcPictureSize, "tamano de imagen fuera de 1..2048");
  r.fInTSSesion = payload[18];
  return Accept(std::move(r));
}

Parsed<AutenticaRequest> ParseAutenticaRequest(std::span<const std::uint8_t> payload) {
  if (payload.size() < kAutenticaFixed)
    return Refuse<AutenticaRequest>(kErcShortRequest, "peticion mas corta que sus campos");
  AutenticaRequest r;
  r.Width = ParseDecimal8(payload.subspan(2));
  r.Height = ParseDecimal8(payload.subspan(10));
  if (!PictureSizeOk(r.Width, r.Height))
    return Refuse<AutenticaRequest>(kErcPictureSize, "tamano de imagen fuera de 1..2048");
  r.SecLevel = ReadDoubleLE(payload.subspan(18));
  r.fInTSSesion = payload[26];
  auto rest = payload.subspan(kAutenticaFixed);
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != 0)
    ++end;
  r.Clase.assign(reinterpret_cast<const char*>(rest.data()), end);
  return Accept(std::move(r));
}

}  // namespace service
