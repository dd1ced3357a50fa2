/*
 * Reads the request code and the fixed fields of the verify, register and authenticate requests.
 * Each parser first checks the payload against its fixed size. It then reads through a
 * CRequestReader from offset 2, checking the picture size before any later field. The result is a
 * Parsed holding either the request or an error number with a trace reason, and its spans point
 * into the payload.
 */
#include "requests.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <utility>

#include "frame.h"
#include "request_reader.h"

namespace service {
namespace {

// The fixed size is 2 code bytes + 8 width + 8 height + 8 level + 1 count + 1 flag = 28. Register
// has no level or count (19), and authenticate has no count (27).
constexpr std::size_t kVerifyFixed = 28;
constexpr std::size_t kRegisterFixed = 19;
constexpr std::size_t kAutenticaFixed = 27;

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

}  // namespace

// Each side must be in 1..2048: 2048 by 1 passes, 2049 by 1 does not.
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
  // "17" gives 17, " 7" gives 7, "-1" gives -1 and "ab" gives 0.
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
  // NaN needs its own test, since it never compares equal to 0.0.
  return (requested == 0.0 || std::isnan(requested)) ? fallback : requested;
}

Parsed<VerifyRequest> ParseVerifyRequest(std::span<const std::uint8_t> payload) {
  // The fixed fields must all be there: a zero-padded short form would read as no templates.
  if (payload.size() < kVerifyFixed)
    return Refuse<VerifyRequest>(kErcShortRequest, "peticion mas corta que sus campos");
  CRequestReader in(payload, 2);
  VerifyRequest r;
  r.Width = in.Decimal8();
  r.Height = in.Decimal8();
  if (!PictureSizeOk(r.Width, r.Height))
    return Refuse<VerifyRequest>(kErcPictureSize, "tamano de imagen fuera de 1..2048");
  r.SecLevel = in.Double();
  // The count is one ASCII digit, so at most 9 templates fill the 10 slots; '3' means three.
  std::uint8_t count = in.Byte();
  if (count < '0' || count > '9')
    return Refuse<VerifyRequest>(kErcTemplateCount, "cantidad de templates no es un digito");
  r.nTemplates = count - '0';
  r.fInTSSesion = in.Byte();
  for (int i = 0; i < r.nTemplates; ++i) {
    auto bytes = in.Blob();
    // A template length that is negative or runs past the payload refuses the whole request.
    if (in.Short()) return Refuse<VerifyRequest>(kErcShortTemplates, "faltan bytes de templates");
    r.Templates[static_cast<std::size_t>(i)] = bytes;
  }
  // A Blob only succeeds on real payload bytes, so Offset() is at most the payload size here. With
  // no templates the span is empty.
  r.TemplateBytes = payload.subspan(kVerifyFixed, in.Offset() - kVerifyFixed);
  return Accept(std::move(r));
}

Parsed<RegisterRequest> ParseRegisterRequest(std::span<const std::uint8_t> payload) {
  if (payload.size() < kRegisterFixed)
    return Refuse<RegisterRequest>(kErcShortRequest, "peticion mas corta que sus campos");
  CRequestReader in(payload, 2);
  RegisterRequest r;
  r.Width = in.Decimal8();
  r.Height = in.Decimal8();
  if (!PictureSizeOk(r.Width, r.Height))
    return Refuse<RegisterRequest>(kErcPictureSize, "tamano de imagen fuera de 1..2048");
  // The flag is at offset 18, the last of the 19 fixed bytes.
  r.fInTSSesion = in.Byte();
  return Accept(std::move(r));
}

Parsed<AutenticaRequest> ParseAutenticaRequest(std::span<const std::uint8_t> payload) {
  // Everything up to the flag byte must be there; the class name may be cut (read to the end).
  if (payload.size() < kAutenticaFixed)
    return Refuse<AutenticaRequest>(kErcShortRequest, "peticion mas corta que sus campos");
  CRequestReader in(payload, 2);
  AutenticaRequest r;
  r.Width = in.Decimal8();
  r.Height = in.Decimal8();
  if (!PictureSizeOk(r.Width, r.Height))
    return Refuse<AutenticaRequest>(kErcPictureSize, "tamano de imagen fuera de 1..2048");
  r.SecLevel = in.Double();
  r.fInTSSesion = in.Byte();
  // A payload of exactly 27 bytes reads the class from the zero byte after it, giving an empty
  // name rather than a short request.
  r.Clase = in.Text();
  return Accept(std::move(r));
}

}  // namespace service
