/*
 * Compresses and inflates with zlib. Comprime deflates a list of spans as one stream; Expande
 * inflates one stream, feeding its input in window-sized slices. Both pass output through a heap
 * window and append each filled part to the result. Each function ends its zlib stream through a
 * guard on every return. Comprime caps the input sum and Expande caps the output, both at
 * kMaxPlainBytes.
 */
#include "cmensaje/zstream.h"

#include <zlib.h>

#include <array>
#include <memory>

namespace {

// Initial output capacity for Expande.
constexpr std::size_t kInflateReserve = 40960;

// Ends the zlib stream on every path.
struct DeflateGuard {
  z_stream* s;
  ~DeflateGuard() { deflateEnd(s); }
};
struct InflateGuard {
  z_stream* s;
  ~InflateGuard() { inflateEnd(s); }
};

using Window = std::array<std::uint8_t, kZlibWindow>;

}  // namespace

std::optional<CBuffer> Comprime(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  std::size_t total = 0;
  for (auto piece : pieces) {
    // Compared against the room left, so the running sum cannot overflow.
    if (piece.size() > kMaxPlainBytes - total) return std::nullopt;
    total += piece.size();
  }
  CBuffer out(2 * total);
  z_stream s{};
  if (deflateInit(&s, Z_DEFAULT_COMPRESSION) != Z_OK) return std::nullopt;
  DeflateGuard guard{&s};
  auto window = std::make_unique<Window>();
  // deflate runs until it leaves window space unused, since a full window can mean more output is
  // pending. Z_NO_FLUSH rounds succeed unless an error occurs. A Z_FINISH round succeeds only on
  // Z_STREAM_END.
  auto round = [&](const std::uint8_t* in, std::size_t n, int flush) {
    s.next_in = const_cast<Bytef*>(in);
    s.avail_in = static_cast<uInt>(n);
    int rc = Z_OK;
    do {
      s.next_out = window->data();
      s.avail_out = static_cast<uInt>(window->size());
      rc = deflate(&s, flush);
      if (rc == Z_STREAM_ERROR) return false;
      if (!out.Append(window->data(), window->size() - s.avail_out)) return false;
    } while (s.avail_out == 0);
    return flush != Z_FINISH || rc == Z_STREAM_END;
  };
  for (auto piece : pieces) {
    if (!round(piece.data(), piece.size(), Z_NO_FLUSH)) return std::nullopt;
  }
  // Empty input with Z_FINISH flushes what deflate still holds and closes the stream.
  if (!round(nullptr, 0, Z_FINISH)) return std::nullopt;
  return out;
}

std::optional<CBuffer> Expande(const std::uint8_t* data, std::size_t n) {
  CBuffer out(kInflateReserve);
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return std::nullopt;
  InflateGuard guard{&s};
  auto window = std::make_unique<Window>();
  std::size_t used = 0;
  while (used < n) {
    // The slice is at most one window of input, e.g. 100 remaining bytes give a slice of 100 when
    // the window is larger.
    const std::size_t slice = n - used < kZlibWindow ? n - used : kZlibWindow;
    s.next_in = const_cast<Bytef*>(data + used);
    s.avail_in = static_cast<uInt>(slice);
    int rc = Z_OK;
    do {
      s.next_out = window->data();
      s.avail_out = static_cast<uInt>(window->size());
      rc = inflate(&s, Z_NO_FLUSH);
      // Z_BUF_ERROR is not fatal here; it means no progress, which the avail_in check below
      // handles.
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
        return std::nullopt;
      }
      const std::size_t produced = window->size() - s.avail_out;
      // Checked before appending, against the room left, so out never passes kMaxPlainBytes.
      if (produced > kMaxPlainBytes - out.Size()) return std::nullopt;
      out.Append(window->data(), produced);
    } while (s.avail_out == 0 && rc != Z_STREAM_END);
    if (rc == Z_STREAM_END) break;
    // Advances by the bytes inflate actually consumed from this slice.
    used += slice - s.avail_in;
    if (s.avail_in != 0) used = n;  // zlib took no more: nothing further can be decoded
  }
  // Input that ends before Z_STREAM_END still returns the bytes inflated so far.
  return out;
}
