// The exported C entry points: the record in, caller-released bytes out.

#include <cstdlib>
#include <cstring>
#include <new>

#include "wsq/codec.h"
#include "wsq/wsq_image.h"

// WSQ_EXPORT gives the entry points C linkage and default visibility, so their names stay
// unmangled and exported even when the library is built with hidden visibility.
#define WSQ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Only 8-bit grey pixels cross this interface: WSQEncode refuses any other depth, and WSQDecode
// always reports this one.
constexpr int kDepth = 8;

// Copies bytes into a malloc block the caller frees with WSQFree; null when out of memory.
std::uint8_t* HandOut(const std::vector<std::uint8_t>& bytes) {
  // An empty vector still gets a one-byte block, so a null return means only that malloc failed,
  // which both callers report as WSQ_ERR_MEMORY.
  auto* p = static_cast<std::uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (p != nullptr && !bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// kUnsupported shares WSQ_ERR_MALFORMED, so C callers cannot tell an unsupported file from a
// broken one; the return after the switch covers values outside the listed enumerators.
int ToCode(wsq::Status s) {
  switch (s) {
    case wsq::Status::kOk:
      return WSQ_OK;
    case wsq::Status::kBadArgument:
      return WSQ_ERR_ARGUMENT;
    case wsq::Status::kMalformed:
    case wsq::Status::kUnsupported:
      return WSQ_ERR_MALFORMED;
  }
  return WSQ_ERR_MALFORMED;
}

}  // namespace

WSQ_EXPORT int WSQEncode(WsqImage* image) {
  if (image == nullptr) return WSQ_ERR_ARGUMENT;
  // Outputs are cleared before any check, so on every error path the caller finds null and zero
  // and has nothing to free.
  image->pOutput = nullptr;
  image->nOutput = 0;
  if (image->pInput == nullptr || image->depth != kDepth || image->width <= 0 ||
      image->height <= 0 || image->nInput < 0) {
    return WSQ_ERR_ARGUMENT;
  }
  // The 64-bit product cannot overflow for any positive int sides; only the first width x height
  // bytes are passed to Encode, and extra input bytes are ignored.
  const std::int64_t need = static_cast<std::int64_t>(image->width) * image->height;
  if (image->nInput < need) return WSQ_ERR_ARGUMENT;
  wsq::EncodeSettings settings;
  // A zero bit rate selects the library default; any other value goes to Encode as given, and
  // Encode refuses rates outside its range.
  settings.bitRate = image->bitRate == 0.0f ? wsq::kDefaultBitRate : image->bitRate;
  settings.ppi = image->ppi;
  // Only std::bad_alloc is turned into a code here, which keeps it from crossing the C boundary.
  try {
    const wsq::EncodeResult r =
        wsq::Encode(std::span<const std::uint8_t>(image->pInput, static_cast<std::size_t>(need)),
                    image->width, image->height, settings);
    if (!r.ok()) return ToCode(r.error.status);
    std::uint8_t* out = HandOut(r.bytes);
    if (out == nullptr) return WSQ_ERR_MEMORY;
    image->pOutput = out;
    image->nOutput = static_cast<std::int32_t>(r.bytes.size());
    return WSQ_OK;
  } catch (const std::bad_alloc&) {
    return WSQ_ERR_MEMORY;
  }
}

WSQ_EXPORT int WSQDecode(WsqImage* image) {
  if (image == nullptr) return WSQ_ERR_ARGUMENT;
  image->pOutput = nullptr;
  image->nOutput = 0;
  if (image->pInput == nullptr || image->nInput <= 0) return WSQ_ERR_ARGUMENT;
  try {
    const wsq::DecodeResult r = wsq::Decode(
        std::span<const std::uint8_t>(image->pInput, static_cast<std::size_t>(image->nInput)));
    if (!r.ok()) return ToCode(r.error.status);
    std::uint8_t* out = HandOut(r.picture.pixels);
    if (out == nullptr) return WSQ_ERR_MEMORY;
    image->pOutput = out;
    // Width, height, depth and ppi are overwritten only on success; after a failed decode they
    // still hold what the caller put there.
    image->nOutput = static_cast<std::int32_t>(r.picture.pixels.size());
    image->width = r.picture.width;
    image->height = r.picture.height;
    image->depth = kDepth;
    image->ppi = r.picture.ppi;
    return WSQ_OK;
  } catch (const std::bad_alloc&) {
    return WSQ_ERR_MEMORY;
  }
}

// Releases the malloc blocks HandOut gives out through pOutput; std::free accepts null, so freeing
// an output left null by a failed call does nothing.
WSQ_EXPORT void WSQFree(void* bytes) {
  std::free(bytes);
}
