#pragma once
// WSQ grey-scale fingerprint image compression (FBI WSQ specification, version 3.1): the C++
// interface of the codec behind the C entry points, used by the tool and the tests.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wsq {

// Smallest side accepted: every one of the 64 subbands keeps at least one coefficient.
inline constexpr int kMinSide = 32;
// Largest side and pixel count accepted, from callers and from file headers alike; checked
// before anything is allocated.
inline constexpr int kMaxSide = 16384;
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 24;
// Bit rates accepted by the encoder (bits per pixel).
inline constexpr float kDefaultBitRate = 0.75f;
inline constexpr float kMinBitRate = 0.05f;
inline constexpr float kMaxBitRate = 8.0f;

enum class Status {
  kOk,
  kBadArgument,  // the caller's picture or settings are refused
  kMalformed,    // the bytes are not a WSQ file (bad marker, length past the end, bad table ...)
  kUnsupported,  // a WSQ file this codec does not read (other filter lengths, other depth)
};

struct Error {
  Status status = Status::kOk;
  std::string message;  // English, for people; empty when status is kOk
};

struct GreyPicture {
  int width = 0;
  int height = 0;
  int ppi = -1;                      // -1 when unknown
  std::vector<std::uint8_t> pixels;  // width x height, rows top first
};

struct EncodeSettings {
  float bitRate = kDefaultBitRate;
  int ppi = -1;  // recorded in the file's comment; -1 when unknown
};

struct EncodeResult {
  std::vector<std::uint8_t> bytes;  // the WSQ file; empty on failure
  Error error;
  bool ok() const { return error.status == Status::kOk; }
};

struct DecodeResult {
  GreyPicture picture;
  Error error;
  bool ok() const { return error.status == Status::kOk; }
};

// Compresses width x height grey pixels (rows top first). Refuses sizes outside
// [kMinSide, kMaxSide] or above kMaxPixels, a pixel span shorter than width x height, and bit
// rates outside [kMinBitRate, kMaxBitRate] (kBadArgument).
EncodeResult Encode(std::span<const std::uint8_t> pixels, int width, int height,
                    const EncodeSettings& settings);

// Decompresses a WSQ file. Never reads outside `bytes`; any fault gives kMalformed or
// kUnsupported with a reason and an empty picture.
DecodeResult Decode(std::span<const std::uint8_t> bytes);

// What a file's headers say, read without decoding the picture data.
struct FileFacts {
  int width = 0;
  int height = 0;
  int ppi = -1;           // from a NIST comment's PPI line; -1 when absent
  float meanShift = 0;    // M: added back to every pixel
  float scale = 0;        // R: pixels are coefficient x R + M
  int encoder = 0;        // the frame header's encoder number
  int software = 0;       // the frame header's software implementation number
  float binCentre = 0;    // C of the quantisation table
  int codedSubbands = 0;  // subbands with a non-zero bin width
  int huffmanTables = 0;  // tables defined in the file
  int blocks = 0;         // coded data blocks
  std::vector<std::string> comments;
};

struct FactsResult {
  FileFacts facts;
  Error error;
  bool ok() const { return error.status == Status::kOk; }
};

FactsResult ReadFacts(std::span<const std::uint8_t> bytes);

}  // namespace wsq
