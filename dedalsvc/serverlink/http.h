#pragma once
// One HTTP message as text: a request being built for the central service (direct or through a
// proxy), or the bytes received so far from it, read incrementally into complete responses.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmensaje/buffer.h"
#include "serv.h"
#include "serv_list.h"

// Where RcvMsgSeg takes bytes from (the exchange's client socket).
class CByteSource {
 public:
  virtual ~CByteSource() = default;
  // Bytes waiting to be read; negative when the query fails.
  virtual int Waiting() = 0;
  // Up to `size` bytes into `buffer`: the count received, 0 when the peer has closed, or a
  // negative error.
  virtual int Rcv(std::uint8_t* buffer, int size) = 0;
};

class CHttp {
 public:
  static constexpr std::size_t kInitialCapacity = 10240;
  // Announced or decoded bodies above this make the response malformed (never complete).
  static constexpr std::size_t kMaxBody = std::size_t{32} << 20;
  // A header block not ended within this many bytes makes the response malformed.
  static constexpr std::size_t kMaxHeaderBlock = std::size_t{64} << 10;
  // The receive text never grows past this.
  static constexpr std::size_t kMaxText = kMaxBody + kMaxHeaderBlock;
  static constexpr std::size_t kLengthDigits = 9;  // the outgoing length field's width
  static constexpr std::size_t kFormatMax = 1024;  // AppendFormat writes at most this much
  static constexpr std::size_t kLogSpanMax = 2048;
  static constexpr std::size_t kLogLineMax = 80;

  CHttp();

  // Empty text, headers pending, every offset and length 0, the info offset cleared.
  void Reset();

  // ---- Building a request ----
  // Appends the text and CR LF.
  void AppendLine(std::string_view text);
  // Appends at most kFormatMax formatted characters.
  void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends bytes as they are (the envelope text of the body).
  void AppendBytes(std::span<const std::uint8_t> bytes) {
    text_.Append(bytes.data(), bytes.size());
  }
  // "Date: " and `when` as local time in the 24-character asctime layout, CR LF.
  void AddDate(std::time_t when);
  void AddDate() { AddDate(std::time(nullptr)); }
  // "CONTENT-LENGTH: ", nine reserved characters, CR LF CR LF; the body starts after it.
  void AddLengthSlot();
  // Writes the body length right-aligned into the reserved characters. False (nothing
  // written) without a slot or when the body has more than nine digits.
  bool FixLength();
  // The request head up to and including the length slot, for the CGI program `cgiName`:
  // direct when `proxy` is null, else the proxy form naming the list's first server, with the
  // filler that SetTarget needs and, when the proxy has a credential, its authorization line.
  void BeginRequest(const char* cgiName, const CServList& list, const CServ* proxy,
                    std::time_t now);
  // Proxy form: rewrites the request line and Host line for `s` behind M - w(s) filler bytes
  // and sets the send offset to that count. False (nothing changed) for a direct request or
  // when `s` does not fit the list's width M.
  bool SetTarget(const CServ& s);

  // The bytes to send: from the send offset to the end.
  std::span<const std::uint8_t> SendBytes() const;

  // ---- Logging ----
  // The log entries of the span from `start` to body start + body length: one entry with the
  // length when the span is longer than 2048 bytes, else the begin marker, each line (split at
  // LF, a CR before the LF left out) cut to 80 characters, and the end marker. A proxy
  // authorization line shows its scheme but not its credential.
  std::vector<std::string> MsgLines(std::size_t start) const;
  // Writes MsgLines to the trace.
  void HttpMsg(std::size_t start) const;

  // ---- Receiving ----
  // Reads what `source` holds waiting and appends it; traces "-->RcvMsgSeg: n=%d". Returns the
  // count received, or 0 or less when nothing was appended.
  int RcvMsgSeg(CByteSource& source);
  // Appends received bytes (what RcvMsgSeg does after reading). False, with the response made
  // malformed, when the text would pass kMaxText.
  bool AppendReceived(const std::uint8_t* bytes, std::size_t n);
  // True when the text holds a complete response; Body() and BodyLength() then describe it.
  bool PageReady();
  // Status code text ("?" when the text does not begin with "HTTP/") and reason text.
  void StatusLine(std::string& code, std::string& reason) const;
  // Removes the complete response from the front and resets the reader, info offset included.
  void Consume();

  // The "Zentrava-Info: " value of the current response, up to the end of its line; empty when
  // none was seen.
  std::string InfoValue() const;
  std::size_t InfoOffset() const { return info_; }
  // The body of the complete response, or nullptr while incomplete.
  const std::uint8_t* Body() const { return complete_ ? text_.Data() + bodyStart_ : nullptr; }
  std::size_t BodyStart() const { return bodyStart_; }
  std::size_t BodyLength() const { return bodyLength_; }
  bool Chunked() const { return chunked_; }
  bool HeadersPending() const { return headersPending_; }
  // A length above its cap was met: this response will never be complete.
  bool Malformed() const { return malformed_; }
  std::size_t SendOffset() const { return sendOffset_; }
  const CBuffer& Text() const { return text_; }

 private:
  // Forgets everything learnt about the current response (not the bytes).
  void ClearResponseState();
  bool FindHeaderEnd();
  void ScanHeaders(std::size_t blockEnd);
  bool Dechunk();
  void MakeMalformed(const char* what, std::size_t value);
  std::string TargetLines(const CServ& s) const;

  CBuffer text_;
  bool headersPending_ = true;
  std::size_t scan_ = 0;
  std::size_t bodyStart_ = 0;
  std::size_t bodyLength_ = 0;
  bool chunked_ = false;
  bool lengthSeen_ = false;
  std::size_t chunkCursor_ = 0;
  std::size_t chunkRemaining_ = 0;
  std::size_t info_ = 0;
  bool complete_ = false;
  bool malformed_ = false;
  std::size_t lengthSlot_ = 0;
  std::size_t sendOffset_ = 0;
  // Proxy form: what SetTarget needs to rewrite the first two lines.
  std::string cgiName_;
  std::size_t width_ = 0;      // M of the list the request was built for
  std::size_t targetEnd_ = 0;  // where line 3 ("Pragma") begins; 0 for a direct request
};

// The 24-character asctime layout of `when` in local time ("Sun Sep 16 01:03:52 1973").
std::string AscTime(std::time_t when);
