#pragma once
// Reading one HTTP/1.1 request from the bytes a connection has received so far. The reader
// never trusts the peer: the header block and the body have caps, and every line is checked
// before it is used.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct CHttpLimits {
  std::size_t MaxHeaderBlock = 16 * 1024;  // request line and headers with their empty line
  std::size_t MaxBody = 1 << 20;
};

struct CHttpRequest {
  std::string Method;
  std::string Target;  // as sent: a path, or an absolute URL through a proxy
  std::string Path;    // the target's path (the absolute form without scheme and authority)
  std::optional<std::size_t> ContentLength;
  std::size_t HeaderBytes = 0;  // size of the header block with its empty line
};

enum class HttpParse {
  kIncomplete,  // the header block is not whole yet
  kHead,        // the header block is whole and valid; the body may still be coming
  kError,       // refused: answer `Status` and close
};

struct CHttpParseResult {
  HttpParse State = HttpParse::kIncomplete;
  int Status = 0;   // with kError: 400, 431, 413, 501 or 505
  std::string Why;  // with kError, for the log
};

// Reads the header block at the start of `data`. Lines end in LF with an optional CR before it;
// the block ends at the first empty line after the request line. Accepted: a request line of
// three parts separated by single spaces (the version "HTTP/1.1" or "HTTP/1.0"), a target in
// origin form or absolute "http://" form, header lines "name: value" without control bytes, at
// most one Content-Length value (up to nine digits), no Transfer-Encoding.
CHttpParseResult ParseHttpHead(std::span<const std::uint8_t> data, const CHttpLimits& limits,
                               CHttpRequest& out);
