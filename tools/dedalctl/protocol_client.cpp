/*
 * Implements the client side of the framed TCP protocol and builds the requests of the generic
 * command line. Each frame is eight ASCII decimal digits giving the payload length, then four 0xCC
 * bytes, then the payload. Connection connects with a timeout, sends whole buffers and pulls
 * received bytes into its FrameReader. The reader splits the stream into payloads and breaks at
 * the first bad header. Receive returns buffered frames first and polls the socket only while none
 * is complete. BuildRequest turns a list of words into one payload and reports how many words it
 * used.
 */
#include "protocol_client.h"

#include "identify_requests.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "session_builders.h"
#include "wire_bytes.h"

namespace dedalctl {

// A 5-byte payload gives "00000005", CC CC CC CC and the payload. Sizes are reduced modulo
// 100000000, so only their last eight digits fit the header.
Bytes Frame(std::span<const std::uint8_t> payload) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08zu", payload.size() % 100000000);
  Bytes out(digits, digits + 8);
  out.insert(out.end(), 4, 0xCC);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes Frame(const std::string& payload) {
  return Frame(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
}

// When everything buffered was already consumed, the buffer is emptied first, so a reader that
// keeps up never lets it grow.
void FrameReader::Feed(std::span<const std::uint8_t> bytes) {
  if (head_ > 0 && head_ == buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// Returns nothing both while a frame is incomplete and once the reader is broken; Broken tells the
// two cases apart. A non-digit or a length over kMaxReplyPayload breaks the reader for good,
// because the next frame boundary can no longer be found.
std::optional<Bytes> FrameReader::Next() {
  if (broken_ || Pending() < kHeaderSize) return std::nullopt;
  const std::uint8_t* h = buffer_.data() + head_;
  std::size_t length = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (h[i] < '0' || h[i] > '9') {
      broken_ = true;
      return std::nullopt;
    }
    length = length * 10 + (h[i] - '0');
  }
  if (length > kMaxReplyPayload) {
    broken_ = true;
    return std::nullopt;
  }
  if (Pending() < kHeaderSize + length) return std::nullopt;
  // Reserved bytes are checked only once the whole frame is there. One frame without 0xCC clears
  // reservedCC_ for the rest of the reader's life.
  for (std::size_t i = 8; i < kHeaderSize; ++i)
    reservedCC_ = reservedCC_ && h[i] == 0xCC;
  Bytes payload(h + kHeaderSize, h + kHeaderSize + length);
  head_ += kHeaderSize + length;
  // Consumed bytes are erased only when they exceed 64 KiB and more than half the buffer, so the
  // cost of moving the rest is spread over many frames.
  if (head_ > 65536 && head_ > buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  return payload;
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

// The source gives up its socket, so only one destructor closes it.
Connection::Connection(Connection&& other) noexcept
    : fd_(other.fd_), closed_(other.closed_), reader_(std::move(other.reader_)) {
  other.fd_ = -1;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    closed_ = other.closed_;
    reader_ = std::move(other.reader_);
    other.fd_ = -1;
  }
  return *this;
}

// Resolves the host for IPv4 only and takes the first address. The socket starts non-blocking so
// that poll can bound connect by `timeout`, and SO_ERROR then gives the outcome of a pending
// connect. On success the socket becomes blocking again. On any failure fd_ is closed and set to
// -1.
bool Connection::Connect(const std::string& host, std::uint16_t port,
                         std::chrono::milliseconds timeout, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  };
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    return fail("unknown host " + host);
  sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  ::freeaddrinfo(found);
  address.sin_port = htons(port);
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return fail(std::strerror(errno));
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return fail(std::strerror(errno));
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return fail("connect timed out");
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return fail(std::strerror(err));
  }
  int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  closed_ = false;
  return true;
}

void Connection::SetNonBlocking() {
  int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

// MSG_NOSIGNAL turns a vanished peer into a false return instead of SIGPIPE. EINTR retries at
// once. EAGAIN, which a socket set by SetNonBlocking can give, waits up to a second for room and
// then retries.
bool Connection::SendAll(std::span<const std::uint8_t> bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 1000);
        continue;
      }
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads without blocking until the socket is drained; a read shorter than the chunk ends the loop.
// End of stream or a hard error sets closed_ and returns false.
bool Connection::Pump() {
  std::uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      reader_.Feed(std::span(chunk, static_cast<std::size_t>(n)));
      if (static_cast<std::size_t>(n) < sizeof chunk) return true;
      continue;
    }
    if (n == 0) {
      closed_ = true;
      return false;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
    closed_ = true;
    return false;
  }
}

std::optional<Bytes> Connection::Receive(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Frames already buffered are returned even after the peer closed, because closed_ is checked
    // only after this.
    if (auto frame = reader_.Next()) return frame;
    if (closed_ || reader_.Broken()) return std::nullopt;
    // The time left is recomputed on every pass, so an interrupted poll or a partial frame never
    // stretches the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (r > 0) Pump();
  }
}

void Connection::ShutdownSend() {
  ::shutdown(fd_, SHUT_WR);
}

// Lower-case pairs joined by single spaces: {0x0a, 0xff} gives "0a ff".
std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  char two[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    if (i) out += ' ';
    out += two;
  }
  return out;
}

// Spaces, tabs and colons may separate bytes but not split one. So "0a:1b" gives {0x0a, 0x1b},
// while "0 a" and an odd digit count fail. Empty text gives no bytes.
std::optional<Bytes> ParseHex(const std::string& text) {
  Bytes out;
  int half = -1;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '\t') {
      if (half >= 0) return std::nullopt;
      continue;
    }
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      return std::nullopt;
    if (half < 0) {
      half = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(half << 4 | v));
      half = -1;
    }
  }
  if (half >= 0) return std::nullopt;
  return out;
}

namespace {

void Append(Bytes& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
}

// Decimal only; out-of-range values fail through errno, unlike the base-0 ToLong of processing
// scripts.
bool ParseLong(const std::string& s, long& v) {
  char* end = nullptr;
  errno = 0;
  v = std::strtol(s.c_str(), &end, 10);
  return !s.empty() && *end == 0 && errno == 0;
}

bool ParseDouble(const std::string& s, double& v) {
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return !s.empty() && *end == 0;
}

// Zero-padded to eight digits; when the printed value is longer, only its first eight characters
// are kept.
void AppendDecimal8(Bytes& out, long v) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08ld", v);
  Append(out, std::string(digits, 8));
}

std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Words a request takes after its name; -1 for "all that follow" (verify templates).
struct Known {
  const char* name;
  int code;
  int args;
};

// The code goes out as two decimal digits, so quit sends "13". args only decides, in the default
// case, whether the next word becomes a body.
constexpr Known kKnown[] = {
    {"quit", 13, 0},    {"beep", 14, 1},     {"check", 10, 1},
    {"login", 11, 1},   {"logout", 12, 1},   {"updinfo", 18, 1},
    {"register", 4, 3}, {"autentica", 8, 5}, {"verify", 3, 4},
};

}  // namespace

// consumed tells the caller how many words this request used, so it can go on with the next
// request in the same list; it stays 0 on failure. A "+" word ends a request's optional parts.
std::optional<Bytes> BuildRequest(const std::vector<std::string>& words, std::size_t& consumed,
                                  std::string& error) {
  consumed = 0;
  if (words.empty()) {
    error = "no request";
    return std::nullopt;
  }
  const std::string& name = words[0];
  auto need = [&](std::size_t n) {
    if (words.size() < n + 1) {
      error = name + " needs " + std::to_string(n) + " argument(s)";
      return false;
    }
    return true;
  };
  Bytes out;
  if (name == "payload" || name == "raw") {
    if (!need(1)) return std::nullopt;
    auto bytes = ParseHex(words[1]);
    if (!bytes) {
      error = "bad hex: " + words[1];
      return std::nullopt;
    }
    consumed = 2;
    return bytes;
  }
  if (name == "addrut") return BuildAddRut(words, consumed, error);
  if (name == "authenticate") return BuildAuthenticate(words, consumed, error);
  if (name == "code") {  // code NN [TEXT]: any two-character code with an optional text body
    if (!need(1)) return std::nullopt;
    Append(out, words[1]);
    consumed = 2;
    // The next word is the body unless it starts with "--" or is "+".
    if (words.size() > 2 && words[2].rfind("--", 0) != 0 && words[2] != "+") {
      Append(out, words[2]);
      consumed = 3;
    }
    return out;
  }
  if (IsSessionRequest(name)) return BuildSessionRequest(words, consumed, error);
  for (const Known& k : kKnown) {
    if (name != k.name) continue;
    char code[4];
    std::snprintf(code, sizeof code, "%02d", k.code);
    Append(out, code);
    long w = 0, h = 0, ts = 0;
    double sec = 0;
    switch (k.code) {
      case 3: {  // verify W H SECLEVEL TS [TEMPLATE-FILE ...] (files up to a "+" word)
        if (!need(4) || !ParseLong(words[1], w) || !ParseLong(words[2], h) ||
            !ParseDouble(words[3], sec) || !ParseLong(words[4], ts)) {
          error = "verify W H SECLEVEL TS [TEMPLATE-FILE...]";
          return std::nullopt;
        }
        std::vector<Bytes> templates;
        std::size_t i = 5;
        // Template files are read up to a "+" word or the end of the list.
        for (; i < words.size() && words[i] != "+"; ++i) {
          auto t = ReadFile(words[i]);
          if (!t) {
            error = "cannot read " + words[i];
            return std::nullopt;
          }
          templates.push_back(std::move(*t));
        }
        // The template count is sent as a single ASCII digit, hence the limit of nine.
        if (templates.size() > 9) {
          error = "at most 9 templates";
          return std::nullopt;
        }
        AppendDecimal8(out, w);
        AppendDecimal8(out, h);
        PutDouble(out, sec);
        out.push_back(static_cast<std::uint8_t>('0' + templates.size()));
        // TS is sent as one byte, keeping only its low 8 bits.
        out.push_back(static_cast<std::uint8_t>(ts));
        for (const Bytes& t : templates) {
          // Each template is preceded by its size, written with PutU32.
          PutU32(out, static_cast<std::uint32_t>(t.size()));
          out.insert(out.end(), t.begin(), t.end());
        }
        consumed = i;
        return out;
      }
      case 4:  // register W H TS
        if (!need(3) || !ParseLong(words[1], w) || !ParseLong(words[2], h) ||
            !ParseLong(words[3], ts)) {
          error = "register W H TS";
          return std::nullopt;
        }
        AppendDecimal8(out, w);
        AppendDecimal8(out, h);
        out.push_back(static_cast<std::uint8_t>(ts));
        consumed = 4;
        return out;
      case 8:  // autentica W H SECLEVEL TS CLASE
        if (!need(5) || !ParseLong(words[1], w) || !ParseLong(words[2], h) ||
            !ParseDouble(words[3], sec) || !ParseLong(words[4], ts)) {
          error = "autentica W H SECLEVEL TS CLASE";
          return std::nullopt;
        }
        AppendDecimal8(out, w);
        AppendDecimal8(out, h);
        PutDouble(out, sec);
        out.push_back(static_cast<std::uint8_t>(ts));
        // CLASE ends the payload as raw text, with no length or terminator.
        Append(out, words[5]);
        consumed = 6;
        return out;
      default:
        // Text-bodied requests: the body is the next word when one is there and not a request.
        consumed = 1;
        // With args 0, as for quit, only the code is sent, and the next word is left for the
        // caller.
        if (k.args > 0 && words.size() > 1 && words[1] != "+") {
          Append(out, words[1]);
          consumed = 2;
        }
        return out;
    }
  }
  error = "unknown request '" + name + "'";
  return std::nullopt;
}

}  // namespace dedalctl
