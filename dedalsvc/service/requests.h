#pragma once
// The fixed fields of the requests the dispatcher reads itself: the request code, and the verify
// ("03"), register ("04") and authenticate ("08") requests. Every reader checks the payload's
// length before each field and never reads past it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace service {

// Error numbers of the "04Error %d" reply that refuses a malformed request.
inline constexpr int kErcShortRequest = -101;    // shorter than its fixed fields
inline constexpr int kErcTemplateCount = -102;   // template count not a digit "0".."9"
inline constexpr int kErcShortTemplates = -103;  // fewer template bytes than announced
inline constexpr int kErcPictureSize = -104;     // picture width or height outside 1..2048

// Largest picture side a request may ask for.
inline constexpr long kMaxRequestPictureSide = 2048;
// Whether a requested picture size is one a reply can be made at.
bool PictureSizeOk(long width, long height);

// Template slots of a verify request (one digit, and the lists hold 10).
inline constexpr int kMaxTemplates = 10;

// The request code: the first two bytes read as the C string-to-integer conversion does
// (" 7" is 7; no digits gives 0). REQUIRES: payload.size() >= 2.
int RequestCode(std::span<const std::uint8_t> payload);

// A little-endian IEEE-754 double. REQUIRES: bytes.size() >= 8.
double ReadDoubleLE(std::span<const std::uint8_t> bytes);
// The security level in force: `requested`, or `fallback` when it is 0 or not a number.
double EffectiveSecLevel(double requested, double fallback);

struct VerifyRequest {
  long Width = 0;
  long Height = 0;
  double SecLevel = 0.0;  // as received
  int nTemplates = 0;
  std::uint8_t fInTSSesion = 0;
  // Each template's bytes (after its 4-byte length), views into the request payload.
  std::array<std::span<const std::uint8_t>, kMaxTemplates> Templates{};
  // The wire form of all templates (from offset 28 to the end of the last one).
  std::span<const std::uint8_t> TemplateBytes;
};

struct RegisterRequest {
  long Width = 0;
  long Height = 0;
  std::uint8_t fInTSSesion = 0;
};

struct AutenticaRequest {
  long Width = 0;
  long Height = 0;
  double SecLevel = 0.0;  // as received
  std::uint8_t fInTSSesion = 0;
  std::string Clase;  // from offset 27 to the first zero byte or the end
};

// A parsed request, or the error number it is refused with and a reason for the trace.
template <class T>
struct Parsed {
  std::optional<T> Request;
  int Erc = 0;
  const char* Reason = "";
};

// Views in the results live as long as `payload`.
Parsed<VerifyRequest> ParseVerifyRequest(std::span<const std::uint8_t> payload);
Parsed<RegisterRequest> ParseRegisterRequest(std::span<const std::uint8_t> payload);
Parsed<AutenticaRequest> ParseAutenticaRequest(std::span<const std::uint8_t> payload);

}  // namespace service
