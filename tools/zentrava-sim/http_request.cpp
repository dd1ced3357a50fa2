/*
 * Parses an HTTP request head from a buffer that may still be growing. ParseHttpHead splits it
 * into LF-ended lines, sends the first to RequestLine and the rest to HeaderLine, and stops at the
 * first empty line, recording HeaderBytes. Each call resets `out` and reparses from the start, so
 * a caller may simply call again with more bytes after kIncomplete.
 */
#include "http_request.h"

#include <cctype>
#include <string_view>

#include "ini_file.h"

namespace {

CHttpParseResult Refuse(int status, std::string why) {
  return {HttpParse::kError, status, std::move(why)};
}

bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool HasControl(std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Tab is allowed inside values; other bytes below 0x20 and DEL (0x7F) are refused.
    if ((u < 0x20 && c != '\t') || u == 0x7F) return true;
  }
  return false;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// The path of a target, or nothing when the target is neither form.
std::optional<std::string> TargetPath(std::string_view target) {
  // Origin form is kept whole, query included.
  if (!target.empty() && target.front() == '/') return std::string(target);
  constexpr std::string_view kScheme = "http://";
  if (target.size() > kScheme.size() && EqualNoCase(target.substr(0, kScheme.size()), kScheme)) {
    const std::size_t slash = target.find('/', kScheme.size());
    if (slash == kScheme.size()) return std::nullopt;  // no authority
    return slash == std::string_view::npos ? std::string("/") : std::string(target.substr(slash));
  }
  return std::nullopt;
}

CHttpParseResult RequestLine(std::string_view line, CHttpRequest& out) {
  if (HasControl(line)) return Refuse(400, "control byte in request line");
  const std::size_t a = line.find(' ');
  // Exactly two single spaces must split the line. "GET /" lacks a second space, and "GET  /
  // HTTP/1.1" has three spaces, so both are refused.
  const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
  if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos) {
    return Refuse(400, "request line is not three parts");
  }
  const std::string_view method = line.substr(0, a);
  const std::string_view target = line.substr(a + 1, b - a - 1);
  const std::string_view version = line.substr(b + 1);
  if (method.empty() || target.empty()) return Refuse(400, "empty method or target");
  for (char c : method) {
    if (!IsTokenChar(c)) return Refuse(400, "bad method");
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    // "HTTP/2.0" gets 505; something not starting "HTTP/", such as "FOO", gets 400.
    return version.substr(0, 5) == "HTTP/" ? Refuse(505, "version") : Refuse(400, "no version");
  }
  auto path = TargetPath(target);
  if (!path) return Refuse(400, "bad target");
  out.Method = method;
  out.Target = target;
  out.Path = *path;
  return {HttpParse::kHead, 0, {}};
}

CHttpParseResult HeaderLine(std::string_view line, const CHttpLimits& limits, CHttpRequest& out) {
  // `line` is never empty here, because ParseHttpHead ends the head on an empty line before
  // calling.
  if (line.front() == ' ' || line.front() == '\t') return Refuse(400, "folded header line");
  if (HasControl(line)) return Refuse(400, "control byte in header");
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return Refuse(400, "header without name");
  const std::string_view name = line.substr(0, colon);
  for (char c : name) {
    if (!IsTokenChar(c)) return Refuse(400, "bad header name");
  }
  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  // Any Transfer-Encoding header is refused, whatever its value.
  if (EqualNoCase(name, "Transfer-Encoding")) return Refuse(501, "transfer coding in request");
  if (EqualNoCase(name, "Content-Length")) {
    // Nine digits cap the value at 999999999, so `n` cannot overflow. A repeated identical
    // Content-Length is accepted; a differing one is refused.
    if (value.empty() || value.size() > 9) return Refuse(400, "bad Content-Length");
    std::size_t n = 0;
    for (char c : value) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return Refuse(400, "bad Content-Length");
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (out.ContentLength && *out.ContentLength != n) return Refuse(400, "two Content-Lengths");
    if (n > limits.MaxBody) return Refuse(413, "body too large");
    out.ContentLength = n;
  }
  return {HttpParse::kHead, 0, {}};
}

}  // namespace

CHttpParseResult ParseHttpHead(std::span<const std::uint8_t> data, const CHttpLimits& limits,
                               CHttpRequest& out) {
  out = CHttpRequest{};
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  std::size_t pos = 0;
  bool first = true;
  while (true) {
    const std::size_t nl = text.find('\n', pos);
    // A line ending past the cap fails here too. Such a line also makes the buffer longer than the
    // cap, so it gets 431. Example with a cap of 16384: no LF in the first 16384 bytes gives 431,
    // while 100 bytes without LF gives kIncomplete.
    if (nl == std::string_view::npos || nl + 1 > limits.MaxHeaderBlock) {
      if (text.size() >= limits.MaxHeaderBlock) return Refuse(431, "header block too large");
      return {HttpParse::kIncomplete, 0, {}};
    }
    std::string_view line = text.substr(pos, nl - pos);
    // Both CRLF and bare LF end a line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = nl + 1;
    if (line.empty()) {
      if (first) return Refuse(400, "empty request line");
      // HeaderBytes counts the empty line too, so the body starts at data[HeaderBytes].
      out.HeaderBytes = pos;
      return {HttpParse::kHead, 0, {}};
    }
    const CHttpParseResult r = first ? RequestLine(line, out) : HeaderLine(line, limits, out);
    if (r.State == HttpParse::kError) return r;
    first = false;
  }
}
