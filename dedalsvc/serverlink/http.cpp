/*
 * Holds one HTTP message in a single byte buffer, either a request being built or responses being
 * received. A request ends with a blank length field that FixLength fills once the body is
 * appended. In proxy form it starts with '>' filler, so SetTarget can rewrite the first two lines
 * for another server without moving later bytes, and SendBytes skips that filler. Each PageReady
 * call resumes header scanning, then waits for the announced length or decodes chunks in place.
 * Consume drops a finished response from the front and keeps the bytes that follow it.
 */
#include "http.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "trace.h"

namespace {

constexpr std::uint8_t kCR = '\r';
constexpr std::uint8_t kLF = '\n';
constexpr std::string_view kLengthName = "CONTENT-LENGTH";
constexpr std::string_view kChunkedHeader = "Transfer-Encoding: chunked";
constexpr std::size_t kChunkedAdvance = 24;
constexpr std::string_view kInfoHeader = "Zentrava-Info: ";
constexpr std::string_view kProxyAuth = "Proxy-authorization:";
constexpr std::size_t kBodyReserveExtra = 256;

bool SameNoCase(const std::uint8_t* p, std::string_view s) {
  return strncasecmp(reinterpret_cast<const char*>(p), s.data(), s.size()) == 0;
}

// Returns -1 for any other byte so the chunk-size parser stops there, for example at a ';' that
// starts an extension.
int HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string AscTime(std::time_t when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[tm.tm_wday % 7],
                kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                tm.tm_year + 1900);
  return text;
}

CHttp::CHttp() : text_(kInitialCapacity) {}

void CHttp::ClearResponseState() {
  headersPending_ = true;
  scan_ = 0;
  bodyStart_ = 0;
  bodyLength_ = 0;
  chunked_ = false;
  lengthSeen_ = false;
  chunkCursor_ = 0;
  chunkRemaining_ = 0;
  info_ = 0;  // an offset into the response being dropped
  complete_ = false;
}

// Unlike ClearResponseState, this also clears the malformed flag, the length slot, the send offset
// and the proxy target.
void CHttp::Reset() {
  text_.Clear();
  ClearResponseState();
  malformed_ = false;
  lengthSlot_ = 0;
  sendOffset_ = 0;
  cgiName_.clear();
  width_ = 0;
  targetEnd_ = 0;
}

// ---- Building ----

void CHttp::AppendLine(std::string_view text) {
  text_.Append(text);
  text_.Append("\r\n");
}

// vsnprintf returns the full length the text would have had, so the count is clamped: a
// 2000-character expansion appends only its first 1024 characters, and an empty result or an error
// appends nothing.
void CHttp::AppendFormat(const char* format, ...) {
  char text[kFormatMax + 1];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n <= 0) return;
  text_.Append(text,
               static_cast<std::size_t>(n) < kFormatMax ? static_cast<std::size_t>(n) : kFormatMax);
}

void CHttp::AddDate(std::time_t when) {
  AppendFormat("Date: %s\r\n", AscTime(when).c_str());
}

// Records where the nine blanks begin so that FixLength can overwrite them in place; everything
// appended afterwards counts as body.
void CHttp::AddLengthSlot() {
  text_.Append(kLengthName);
  text_.Append(": ");
  lengthSlot_ = text_.Size();
  text_.Append(std::string(kLengthDigits, ' '));
  text_.Append("\r\n\r\n");
  bodyStart_ = text_.Size();
  bodyLength_ = 0;
}

// %9zu right-aligns the length, so a 1234-byte body becomes five blanks and 1234. A body of a
// billion bytes or more needs ten or more characters, n differs from nine, and the slot stays
// blank.
bool CHttp::FixLength() {
  if (lengthSlot_ == 0) return false;
  const std::size_t length = text_.Size() - bodyStart_;
  char digits[kLengthDigits + 8];
  const int n = std::snprintf(digits, sizeof digits, "%9zu", length);
  if (n != static_cast<int>(kLengthDigits)) return false;
  bodyLength_ = length;
  std::memcpy(text_.Data() + lengthSlot_, digits, kLengthDigits);
  return true;
}

std::string CHttp::TargetLines(const CServ& s) const {
  return "POST http://" + s.Host + ":" + s.PortText + "/cgi-bin/" + cgiName_ +
         ".fcgi HTTP/1.1\nHost: " + s.Host + "\n";
}

// In proxy form the filler is M - w(first) '>' bytes and the send offset skips exactly those
// bytes. With M 30 and w 24, six '>' bytes precede POST and sending starts at offset 6. An empty
// list targets a default-constructed server.
void CHttp::BeginRequest(const char* cgiName, const CServList& list, const CServ* proxy,
                         std::time_t now) {
  Reset();
  if (proxy == nullptr) {
    AppendFormat("POST /cgi-bin/%s.fcgi HTTP/1.1\n", cgiName);
    AppendLine("Host: localhost");
  } else {
    cgiName_ = cgiName;
    width_ = list.Width();
    const CServ first = list.Count() != 0 ? list.At(0) : CServ();
    const std::size_t w = TargetWidth(first);
    text_.Append(std::string(width_ > w ? width_ - w : 0, '>'));
    text_.Append(TargetLines(first));
    targetEnd_ = text_.Size();
    sendOffset_ = width_ > w ? width_ - w : 0;
  }
  AppendLine("Pragma: no-cache");
  AppendLine("Cache-Control: no-cache");
  if (proxy != nullptr && !proxy->Credential.empty()) {
    AppendFormat("Proxy-authorization: Basic %s\n", proxy->Credential.c_str());
  }
  AppendLine("Content-Type: text/plain; charset=utf-8");
  AddDate(now);
  AddLengthSlot();
}

// With M 30, a server of width 28 gets two '>' bytes and a send offset of 2, so everything from
// targetEnd_ on, body included, keeps its position.
bool CHttp::SetTarget(const CServ& s) {
  if (targetEnd_ == 0) return false;
  const std::size_t w = TargetWidth(s);
  if (w > width_) return false;
  const std::size_t k = width_ - w;
  const std::string lines = TargetLines(s);
  // Filler and the two lines always take the same room: line 3 stays where it is.
  if (k + lines.size() != targetEnd_) return false;
  std::memset(text_.Data(), '>', k);
  std::memcpy(text_.Data() + k, lines.data(), lines.size());
  text_.Data()[targetEnd_] = 'P';
  sendOffset_ = k;
  return true;
}

std::span<const std::uint8_t> CHttp::SendBytes() const {
  return text_.Bytes().subspan(sendOffset_ < text_.Size() ? sendOffset_ : text_.Size());
}

// ---- Logging ----

std::vector<std::string> CHttp::MsgLines(std::size_t start) const {
  std::size_t end = bodyStart_ + bodyLength_;
  if (end > text_.Size()) end = text_.Size();
  if (start > end) start = end;
  const std::size_t n = end - start;
  std::vector<std::string> out;
  if (n > kLogSpanMax) {
    out.push_back("-->HttpMsg: n=" + std::to_string(n));
    return out;
  }
  out.emplace_back("------- begin Http Msg -------");
  const std::string_view span(text_.Text() + start, n);
  std::size_t at = 0;
  while (at < span.size()) {
    std::size_t lf = span.find('\n', at);
    const std::size_t stop = lf == std::string_view::npos ? span.size() : lf;
    std::size_t len = stop - at;
    if (lf != std::string_view::npos && len > 0 && span[stop - 1] == '\r') --len;
    std::string line(span.substr(at, len));
    // The match ignores case, so a credential line written in any case is masked before it reaches
    // the trace.
    if (line.size() >= kProxyAuth.size() &&
        strncasecmp(line.c_str(), kProxyAuth.data(), kProxyAuth.size()) == 0) {
      line = "Proxy-authorization: Basic ********";
    }
    if (line.size() > kLogLineMax) line.resize(kLogLineMax);
    out.push_back(std::move(line));
    at = lf == std::string_view::npos ? span.size() : lf + 1;
  }
  out.emplace_back("------- end Http Msg -------");
  return out;
}

void CHttp::HttpMsg(std::size_t start) const {
  for (const std::string& line : MsgLines(start))
    LogMsg("%s", line.c_str());
}

// ---- Receiving ----

void CHttp::MakeMalformed(const char* what, std::size_t value) {
  // Only Reset clears this, so PageReady keeps returning false for the rest of the text.
  malformed_ = true;
  LogMsg("---> CHttp: %s=%zu excede el limite, respuesta descartada", what, value);
}

bool CHttp::AppendReceived(const std::uint8_t* bytes, std::size_t n) {
  // The limit is written as a subtraction so that a huge n cannot wrap the sum; the overflow is
  // logged only once.
  if (n > kMaxText - text_.Size()) {
    if (!malformed_) MakeMalformed("size", text_.Size() + n);
    return false;
  }
  return text_.Append(bytes, n);
}

int CHttp::RcvMsgSeg(CByteSource& source) {
  int n = source.Waiting();
  if (n < 0) n = 0;
  LogMsg("-->RcvMsgSeg: n=%d", n);
  if (n == 0) return 0;
  const auto wanted = static_cast<std::size_t>(n);
  if (wanted > kMaxText - text_.Size()) {
    if (!malformed_) MakeMalformed("size", text_.Size() + wanted);
    return 0;
  }
  const std::size_t before = text_.Size();
  // Room for the whole waiting count is made first, then the text is cut back to what Rcv
  // delivered. On 0 or an error the text returns to its earlier size, and k is passed back so the
  // caller can tell the two apart.
  std::uint8_t* at = text_.Extend(wanted);
  if (at == nullptr) return 0;
  const int k = source.Rcv(at, n);
  text_.Truncate(before + (k > 0 ? static_cast<std::size_t>(k) : 0));
  return k;
}

// scan_ stays on the terminator of the last complete line, so the next call skips that one line
// break and resumes there. For "HTTP/1.1 200 OK\r\n\r\nabc", scan_ stops at 15; the empty line
// starts at 17, where scan_ ends and true is returned.
bool CHttp::FindHeaderEnd() {
  const std::uint8_t* t = text_.Data();
  const std::size_t size = text_.Size();
  std::size_t pos = scan_;
  if (pos < size && t[pos] == kCR) ++pos;
  if (pos < size && t[pos] == kLF) ++pos;
  for (;;) {
    const std::size_t lineStart = pos;
    while (pos < size && t[pos] != kCR && t[pos] != kLF)
      ++pos;
    if (pos == size) return false;  // the data ends inside a line
    const std::size_t contentEnd = pos;
    if (t[pos] == kCR) ++pos;
    // A CR that is the last byte held may be the first half of CR LF: wait for the next byte.
    if (pos == size && t[pos - 1] == kCR && contentEnd == lineStart) return false;
    if (pos < size && t[pos] == kLF) ++pos;
    if (contentEnd == lineStart && (t[scan_] == kCR || t[scan_] == kLF)) {
      scan_ = lineStart;
      return true;
    }
    scan_ = contentEnd;
  }
}

// Names are matched at any byte of the block, not only at line starts. The first Content-Length
// found ends the scan, so later chunked or info headers are not recorded. The value is checked
// after each digit, so a value past kMaxBody stops the scan before it can overflow.
void CHttp::ScanHeaders(std::size_t blockEnd) {
  const std::uint8_t* t = text_.Data();
  std::size_t i = 0;
  while (i < blockEnd) {
    while (i < blockEnd && (t[i] == kCR || t[i] == kLF))
      ++i;
    if (i >= blockEnd) break;
    if (t[i] == 'C' || t[i] == 'c') {
      if (blockEnd - i >= kLengthName.size() && SameNoCase(t + i, kLengthName)) {
        std::size_t j = i + kLengthName.size();
        while (j < blockEnd && t[j] == ' ')
          ++j;
        if (j < blockEnd && t[j] == ':') {
          ++j;
          while (j < blockEnd && t[j] == ' ')
            ++j;
          std::size_t value = 0;
          for (; j < blockEnd && t[j] >= '0' && t[j] <= '9'; ++j) {
            value = value * 10 + static_cast<std::size_t>(t[j] - '0');
            if (value > kMaxBody) {
              MakeMalformed("ContentLength", value);
              return;
            }
          }
          bodyLength_ = value;
          lengthSeen_ = true;
          return;
        }
      }
      ++i;
      continue;
    }
    if ((t[i] == 'T' || t[i] == 't') && blockEnd - i >= kChunkedHeader.size() &&
        SameNoCase(t + i, kChunkedHeader)) {
      chunked_ = true;
      i += kChunkedAdvance;
    }
    if (i < blockEnd && t[i] == kInfoHeader[0] && blockEnd - i >= kInfoHeader.size() &&
        SameNoCase(t + i, kInfoHeader)) {
      i += kInfoHeader.size();
      // This offset is never 0 once set, because the name's length is added first, so 0 can keep
      // meaning that no info header was seen.
      info_ = i;
    }
    ++i;
  }
}

bool CHttp::PageReady() {
  if (complete_) return true;
  if (malformed_) return false;
  if (headersPending_) {
    if (!FindHeaderEnd()) {
      if (text_.Size() > kMaxHeaderBlock) MakeMalformed("headers", text_.Size());
      return false;
    }
    ScanHeaders(scan_);
    if (malformed_) return false;
    const std::uint8_t* t = text_.Data();
    // The body follows the blank line's terminator. In the example above, CR LF sits at 17 and 18,
    // so the body starts at 19.
    bodyStart_ = scan_ + 1;
    if (t[scan_] == kCR && scan_ + 1 < text_.Size() && t[scan_ + 1] == kLF) ++bodyStart_;
    if (!text_.Reserve(bodyLength_ + kBodyReserveExtra)) {
      MakeMalformed("ContentLength", bodyLength_);
      return false;
    }
    if (chunked_) {
      chunkCursor_ = bodyStart_;
      chunkRemaining_ = 0;
      if (lengthSeen_) {
        LogMsg("---> ContentLength=%d, CHUNKED !!!", static_cast<int>(bodyLength_));
      }
      bodyLength_ = 0;
    }
    headersPending_ = false;
  }
  if (chunked_) return Dechunk();
  // With body start 19 and length 3, the response is complete once 22 bytes are held. Without
  // Content-Length the length stays 0, so the response is complete as soon as the headers end.
  if (bodyStart_ + bodyLength_ <= text_.Size()) {
    complete_ = true;
    LogMsg("--->CHttp: pag recibida. ContentLength=%d, size=%d", static_cast<int>(bodyLength_),
           static_cast<int>(text_.Size()));
    return true;
  }
  return false;
}

// Decoding erases each size line and the CR LF after each chunk's data, so the body lies
// contiguous from bodyStart_ and chunkCursor_ marks its end. With "5\r\nhello\r\n0\r\n\r\n",
// "5\r\n" is erased, seven bytes are awaited, the cursor passes hello with length 5, the CR LF is
// erased, and then "0\r\n\r\n" goes too.
bool CHttp::Dechunk() {
  for (;;) {
    if (chunkRemaining_ > 0) {
      if (text_.Size() < chunkCursor_ + chunkRemaining_ + 2) return false;
      chunkCursor_ += chunkRemaining_;
      bodyLength_ += chunkRemaining_;
      std::size_t framing = 0;
      if (text_.Data()[chunkCursor_] == kCR) ++framing;
      if (text_.Data()[chunkCursor_ + framing] == kLF) ++framing;
      text_.Erase(chunkCursor_, framing);
      chunkRemaining_ = 0;
    }
    // The pointers are taken again on every pass because each Erase shifts the bytes after it.
    const std::uint8_t* t = text_.Data();
    const std::size_t size = text_.Size();
    if (chunkCursor_ >= size) return false;
    const void* found = std::memchr(t + chunkCursor_, kCR, size - chunkCursor_);
    if (found == nullptr) return false;
    const auto cr = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - t);
    if (cr + 1 >= size || t[cr + 1] != kLF) return false;
    const std::size_t lineLength = cr + 2 - chunkCursor_;
    std::size_t chunk = 0;
    for (std::size_t j = chunkCursor_; j < cr; ++j) {
      const int d = HexDigit(t[j]);
      if (d < 0) break;
      chunk = chunk * 16 + static_cast<std::size_t>(d);
      if (chunk > kMaxBody) break;
    }
    // This keeps the decoded total at or below kMaxBody; the subtraction cannot wrap because
    // bodyLength_ never exceeds that limit.
    if (chunk > kMaxBody - bodyLength_) {
      MakeMalformed("chunk", chunk);
      return false;
    }
    if (chunk != 0) {
      text_.Erase(chunkCursor_, lineLength);
      chunkRemaining_ = chunk;
      continue;
    }
    // The last chunk: an empty line should follow; trailer headers are not supported.
    if (size < chunkCursor_ + lineLength + 2) return false;
    const std::size_t after = chunkCursor_ + lineLength;
    if (t[after] != kCR || t[after + 1] != kLF) {
      LogMsg("==> sChunk=0, no termina con linea vacia !!!");
    }
    // Only the CR and LF that are actually present after the final size line are erased; any other
    // bytes stay behind the body.
    std::size_t drop = lineLength;
    if (t[after] == kCR) ++drop;
    if (t[after + drop - lineLength] == kLF) ++drop;
    text_.Erase(chunkCursor_, drop);
    chunkRemaining_ = 0;
    complete_ = true;
    return true;
  }
}

// For "HTTP/1.1 404 Not Found" the version is skipped, the code is "404" and the reason "Not
// Found". Only the first line is read.
void CHttp::StatusLine(std::string& code, std::string& reason) const {
  code = "?";
  reason.clear();
  const std::uint8_t* t = text_.Data();
  const std::size_t size = text_.Size();
  if (size < 5 || !SameNoCase(t, "HTTP/")) return;
  std::size_t end = 0;
  while (end < size && t[end] != kCR && t[end] != kLF)
    ++end;
  std::size_t i = 5;
  while (i < end && t[i] != ' ')
    ++i;
  while (i < end && t[i] == ' ')
    ++i;
  const std::size_t codeStart = i;
  while (i < end && t[i] != ' ')
    ++i;
  code.assign(text_.Text() + codeStart, i - codeStart);
  while (i < end && t[i] == ' ')
    ++i;
  reason.assign(text_.Text() + i, end - i);
}

void CHttp::Consume() {
  // For a chunked response, body start plus decoded length is the real end because its framing has
  // already been erased.
  text_.Erase(0, bodyStart_ + bodyLength_);
  ClearResponseState();
}

std::string CHttp::InfoValue() const {
  if (info_ == 0 || info_ > text_.Size()) return {};
  std::size_t end = info_;
  while (end < text_.Size() && text_.Data()[end] != kCR && text_.Data()[end] != kLF)
    ++end;
  return std::string(text_.Text() + info_, end - info_);
}
