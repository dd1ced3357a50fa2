/*
 * Builds complete HTTP/1.1 responses as strings. ReasonPhrase maps known codes to their phrase and
 * any other code to "Simulated". EnvelopeResponse shapes the answer from the switches.
 * ErrorResponse makes a small text/plain refusal. Both carry "Connection: close".
 */
#include "http_response.h"

#include <cstdio>

namespace {

// Chunks small enough that a typical answer takes several of them.
constexpr std::size_t kChunkSize = 512;

}  // namespace

const char* ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Simulated";
  }
}

std::string EnvelopeResponse(const std::vector<std::uint8_t>& body,
                             const std::optional<std::string>& info, const CFaults& faults) {
  std::string out;
  // The interim 100 response comes first, with no headers, before the real status line.
  if (faults.Continue) out += "HTTP/1.1 100 Continue\r\n\r\n";
  out += "HTTP/1.1 " + std::to_string(faults.Status) + " " + ReasonPhrase(faults.Status) + "\r\n";
  if (info) out += "Zentrava-Info: " + *info + "\r\n";
  out += "Content-Type: text/plain\r\nConnection: close\r\n";
  const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
  if (faults.Chunked) {
    out += "Transfer-Encoding: chunked\r\n\r\n";
    // The body goes out in 512-byte chunks with hex sizes. Example: a 1200-byte body gives "200",
    // "200" and "b0" (176) chunks, then the "0" terminator. An empty body yields only the
    // terminator.
    for (std::size_t at = 0; at < bytes.size(); at += kChunkSize) {
      const std::string_view piece = bytes.substr(at, kChunkSize);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      out += size;
      out += piece;
      out += "\r\n";
    }
    out += "0\r\n\r\n";
  } else {
    out += "Content-Length: " + std::to_string(bytes.size()) + "\r\n\r\n";
    out += bytes;
  }
  return out;
}

std::string ErrorResponse(int status) {
  // The body repeats the status line as text; for 404 it is "404 Not Found\n", 14 bytes, which is
  // the Content-Length sent.
  const std::string text = std::to_string(status) + " " + ReasonPhrase(status) + "\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
         "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
         std::to_string(text.size()) + "\r\n\r\n" + text;
}
