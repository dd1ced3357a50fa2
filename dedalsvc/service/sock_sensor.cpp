#include "sock_sensor.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "frame.h"
#include "platform/last_error.h"
#include "platform/window.h"
#include "service_messages.h"
#include "trace.h"

namespace service {

// ---- CSocket ----

CSocket::CSocket() {
  LogMsg("-->CSocket::constructor: hSock=%.08X, hWnd=%.08X, this=%.08X", 0xFFFFFFFFu, 0u,
         TraceId(this));
}

CSocket::~CSocket() {
  Close();
  LogMsg("CSocket::destructor. this=%.08X", TraceId(this));
}

bool CSocket::OpenAsServ(platform::HWND hWnd, platform::AsyncSocket sock, platform::UINT msg) {
  hWnd_ = hWnd;
  msg_ = msg;
  sock_ = std::move(sock);
  fClient_ = false;
  LogMsg("-->CSocket::OpenAsServ, hSock=%.08X, hWnd=%.08X", static_cast<unsigned>(Handle()), hWnd_);
  // Short replies and notifications leave at once instead of waiting for the peer's ack.
  if (noDelay_ && sock_.SetNoDelay(true) != 0)
    LogMsg("-->CSocket::OpenAsServ: TCP_NODELAY, erc=%d",
           static_cast<int>(platform::GetLastError()));
  int erc =
      sock_.AsyncSelect(hWnd_, msg_, platform::FD_READ | platform::FD_WRITE | platform::FD_CLOSE);
  if (erc != 0) {
    LogMsg("-->WSAAsyncSelect: erc=%d", static_cast<int>(platform::GetLastError()));
    return true;
  }
  return false;
}

int CSocket::Rcv(std::span<std::uint8_t> buffer) {
  assert(!buffer.empty());
  int k = sock_.Recv(buffer);
  if (k > 0) return k;
  if (k == 0) {
    platform::PostMessage(hWnd_, WM_SOCKCLOSED, static_cast<platform::WPARAM>(Handle()), 0);
    LogMsg("CSocket::Rcv, recv=0 !!!");
    return 0;
  }
  int err = static_cast<int>(platform::GetLastError());
  LogMsg("CSocket::Rcv, k=%d, WSAGetLastError=%d", k, err);
  return -err;
}

int CSocket::SendFront(std::size_t maxBytes) {
  std::size_t n = std::min(maxBytes, PendingOutput());
  if (n == 0) return 0;
  int sent = sock_.Send(std::span(out_).subspan(outHead_, n));
  if (sent <= 0) {
    if (sent == 0) platform::SetLastError(platform::WSAECONNRESET);
    return platform::SOCKET_ERROR;
  }
  outHead_ += static_cast<std::size_t>(sent);
  bytesSent_ += static_cast<std::size_t>(sent);
  if (outHead_ == out_.size()) {
    out_.clear();
    outHead_ = 0;
  } else if (outHead_ > out_.size() / 2) {
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(outHead_));
    outHead_ = 0;
  }
  return sent;
}

int CSocket::Flush() {
  while (PendingOutput() > 0) {
    if (SendFront(PendingOutput()) > 0) continue;
    std::uint32_t err = platform::GetLastError();
    if (err == platform::WSAEWOULDBLOCK) break;  // FD_WRITE comes when it drains
    LogSysError("--> Error en CSocket::Xmt", err);
    out_.clear();
    outHead_ = 0;
    return platform::SOCKET_ERROR;
  }
  return 0;
}

int CSocket::SendQueued(std::size_t maxBytes) {
  if (!IsOpen()) {
    platform::SetLastError(platform::WSAENOTSOCK);
    return platform::SOCKET_ERROR;
  }
  return SendFront(maxBytes);
}

bool CSocket::Enqueue(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > maxPendingOutput_ - std::min(PendingOutput(), maxPendingOutput_)) {
    LogMsg("[CSocket.Xmt] salida pendiente %zu + %zu sobre el tope %zu", PendingOutput(),
           bytes.size(), maxPendingOutput_);
    out_.clear();
    outHead_ = 0;
    platform::SetLastError(platform::WSAENOBUFS);
    OnOutputOverflow();
    return false;
  }
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return true;
}

int CSocket::Queue(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) {
    LogSysError("--> Error en CSocket::Xmt", platform::WSAENOTSOCK);
    return platform::SOCKET_ERROR;
  }
  if (!Enqueue(bytes)) return platform::SOCKET_ERROR;
  bytesQueued_ += bytes.size();
  return static_cast<int>(bytes.size());
}

int CSocket::SelectEvents(platform::HWND hWnd, platform::UINT msg, long events) {
  return sock_.AsyncSelect(hWnd, msg, events);
}

int CSocket::RestoreEvents() {
  int erc =
      sock_.AsyncSelect(hWnd_, msg_, platform::FD_READ | platform::FD_WRITE | platform::FD_CLOSE);
  if (erc == 0) Flush();
  return erc;
}

int CSocket::Xmt(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) {
    LogSysError("--> Error en CSocket::Xmt", platform::WSAENOTSOCK);
    return platform::SOCKET_ERROR;
  }
  std::size_t sent = 0;
  if (PendingOutput() == 0) {
    // Nothing waits ahead of these bytes: they go now, as far as the peer takes them.
    while (sent < bytes.size()) {
      int n = sock_.Send(bytes.subspan(sent));
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        bytesSent_ += static_cast<std::size_t>(n);
        continue;
      }
      std::uint32_t err = platform::GetLastError();
      if (n < 0 && err == platform::WSAEWOULDBLOCK) break;  // FD_WRITE comes when it drains
      LogSysError("--> Error en CSocket::Xmt", err);
      bytesQueued_ += sent;
      return n < 0 ? n : platform::SOCKET_ERROR;
    }
  }
  // Behind a would-block, or behind what waits already, the bytes wait in order for FD_WRITE.
  if (sent < bytes.size() && !Enqueue(bytes.subspan(sent))) {
    bytesQueued_ += sent;
    return platform::SOCKET_ERROR;
  }
  bytesQueued_ += bytes.size();
  return static_cast<int>(bytes.size());
}

void CSocket::OnWritable() {
  if (IsOpen()) Flush();
}

void CSocket::OnOutputOverflow() {
  Close();
}

void CSocket::Close() {
  if (!IsOpen()) return;
  LogMsg("-->Csocket::Close, hSock=%.08X, hWnd=%.08X", static_cast<unsigned>(Handle()), hWnd_);
  sock_.AsyncSelect(0, 0, 0);
  if (PendingOutput() > 0) Flush();  // one try; a peer that does not read loses the rest
  out_.clear();
  outHead_ = 0;
  // The platform socket can only shut its sending side down; a client socket just closes.
  if (!fClient_) sock_.ShutdownSend();
  sock_.Close();
  if (hWnd_) platform::PostMessage(hWnd_, WM_SOCKCLOSED, 0, 0);
}

// ---- CSockSensor ----

CSockSensor::CSockSensor(std::size_t maxFrame) : maxFrame_(maxFrame), buffer_(kInitialMaxRcv + 2) {
  LogMsg("CSockSensor constructor %.08X", TraceId(this));
}

CSockSensor::~CSockSensor() {
  Close();
  LogMsg("CSockSensor destructor %.08X", TraceId(this));
}

std::optional<std::vector<std::uint8_t>> CSockSensor::Rcv() {
  if (aborted_ || !IsOpen()) return std::nullopt;
  if (head_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + head_, buffered_);
    head_ = 0;
  }
  // The frame at the front may need more room than there is; its size is capped by maxFrame_.
  FrameCut cut = CutFrame(std::span(buffer_.data(), buffered_), maxFrame_);
  std::size_t want = MaxRcv();
  if (cut.scan != FrameScan::kMalformed && cut.frameSize > MaxRcv())
    want = cut.frameSize + kGrowStep;
  else if (buffered_ == MaxRcv())
    want = buffered_ + kGrowStep;
  if (want != MaxRcv()) {
    LogMsg("-------->CSockSensor::Rcv resize: MaxRcv old=%d, new=%d", static_cast<int>(MaxRcv()),
           static_cast<int>(want));
    buffer_.resize(want + 2);
  }
  int r = CSocket::Rcv(std::span(buffer_.data() + buffered_, MaxRcv() - buffered_));
  if (r <= 0) return std::nullopt;
  buffered_ += static_cast<std::size_t>(r);
  return NextFrame();
}

std::optional<std::vector<std::uint8_t>> CSockSensor::NextFrame() {
  while (!aborted_) {
    FrameCut cut = CutFrame(std::span(buffer_.data() + head_, buffered_), maxFrame_);
    if (cut.scan == FrameScan::kNeedMore) return std::nullopt;
    if (cut.scan == FrameScan::kMalformed) {
      char reason[80];
      std::snprintf(reason, sizeof reason, "longitud de trama %ld rechazada", cut.lengthField);
      Abort(reason);
      return std::nullopt;
    }
    const std::uint8_t* payload = buffer_.data() + head_ + kFrameHeaderSize;
    head_ += cut.frameSize;
    buffered_ -= cut.frameSize;
    if (buffered_ == 0) head_ = 0;
    // An empty frame carries no request; the frames behind it are taken at once.
    if (cut.payloadLength == 0) continue;
    return std::vector<std::uint8_t>(payload, payload + cut.payloadLength);
  }
  return std::nullopt;
}

int CSockSensor::XmtFrame(std::span<const std::uint8_t> payload) {
  if (payload.size() > static_cast<std::size_t>(kMaxFrameLengthField)) {
    LogMsg("[CSockSensor.XmtFrame] respuesta de %zu bytes no cabe en una trama", payload.size());
    platform::SetLastError(platform::WSAEMSGSIZE);
    return platform::SOCKET_ERROR;
  }
  std::vector<std::uint8_t> block(kFrameHeaderSize + payload.size());
  auto header = FrameHeader(payload.size());
  std::copy(header.begin(), header.end(), block.begin());
  std::copy(payload.begin(), payload.end(), block.begin() + kFrameHeaderSize);
  return Xmt(block);
}

int CSockSensor::XmtFrame(const std::string& text) {
  return XmtFrame(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

int CSockSensor::XmtAck(int code) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", code);
  return XmtFrame(std::span(reinterpret_cast<const std::uint8_t*>(digits), 2));
}

void CSockSensor::Abort(const char* reason) {
  if (aborted_) return;
  aborted_ = true;
  LogMsg("[CSockSensor.Abort] %s: se cierra la conexion", reason);
  Close();
  platform::PostMessage(Window(), platform::WM_CLOSE, 0, 0);
}

int CSockSensor::SelectTransferEvents(platform::HWND hWnd, platform::UINT msg) {
  return SelectEvents(hWnd, msg, platform::FD_WRITE | platform::FD_CLOSE);
}

void CSockSensor::OnOutputOverflow() {
  Abort("salida pendiente sobre el tope");
}

}  // namespace service
