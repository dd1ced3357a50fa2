/*
 * Receives and sends length-prefixed frames on the connection's socket. Rcv compacts the buffer,
 * grows it when the frame at the front needs more room, reads what the socket has and then asks
 * NextFrame for one complete frame. NextFrame skips empty frames. Sends wrap the payload in
 * FrameHeader and go through Xmt. A malformed length or too much pending output aborts the
 * connection once: the socket closes and WM_CLOSE is posted to its window.
 */
#include "sock_sensor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame.h"
#include "platform/last_error.h"
#include "platform/window.h"
#include "trace.h"

namespace service {

// The buffer is sized two bytes beyond the receive room asked for, as in the resize in Rcv.
CSockSensor::CSockSensor(std::size_t maxFrame) : maxFrame_(maxFrame), buffer_(kInitialMaxRcv + 2) {
  LogMsg("CSockSensor constructor %.08X", TraceId(this));
}

CSockSensor::~CSockSensor() {
  Close();
  LogMsg("CSockSensor destructor %.08X", TraceId(this));
}

std::optional<std::vector<std::uint8_t>> CSockSensor::Rcv() {
  if (aborted_ || !IsOpen()) return std::nullopt;
  // The unread bytes move to the front so that the whole tail is free for the read.
  if (head_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + head_, buffered_);
    head_ = 0;
  }
  // The frame at the front may need more room than there is; its size is capped by maxFrame_.
  FrameCut cut = CutFrame(std::span(buffer_.data(), buffered_), maxFrame_);
  std::size_t want = MaxRcv();
  // A front frame larger than the room gets room for itself plus kGrowStep. A full buffer with no
  // such frame grows by kGrowStep, so the read below always has room.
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
  // Zero or an error takes nothing; the bytes already buffered stay for later.
  if (r <= 0) return std::nullopt;
  buffered_ += static_cast<std::size_t>(r);
  return NextFrame();
}

std::optional<std::vector<std::uint8_t>> CSockSensor::NextFrame() {
  // Once the connection is aborted, no further frames are cut from what is buffered.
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
    // Resetting head when the buffer empties lets the next Rcv skip the move.
    if (buffered_ == 0) head_ = 0;
    // An empty frame carries no request; the frames behind it are taken at once.
    if (cut.payloadLength == 0) continue;
    // The payload is copied out because the next Rcv moves or resizes the buffer.
    return std::vector<std::uint8_t>(payload, payload + cut.payloadLength);
  }
  return std::nullopt;
}

int CSockSensor::XmtFrame(std::span<const std::uint8_t> payload) {
  // An oversized payload queues nothing; the caller gets SOCKET_ERROR with WSAEMSGSIZE as the last
  // error.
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
  // The code goes out as exactly two digits; for example, 4 is sent as "04".
  std::snprintf(digits, sizeof digits, "%02d", code);
  return XmtFrame(std::span(reinterpret_cast<const std::uint8_t*>(digits), 2));
}

void CSockSensor::Abort(const char* reason) {
  // Only the first abort traces its reason, closes the socket and posts WM_CLOSE.
  if (aborted_) return;
  aborted_ = true;
  LogMsg("[CSockSensor.Abort] %s: se cierra la conexion", reason);
  Close();
  platform::PostMessage(Window(), platform::WM_CLOSE, 0, 0);
}

int CSockSensor::SelectTransferEvents(platform::HWND hWnd, platform::UINT msg) {
  // During a transfer only write and close events are asked for, so incoming data waits in the
  // socket.
  return SelectEvents(hWnd, msg, platform::FD_WRITE | platform::FD_CLOSE);
}

void CSockSensor::OnOutputOverflow() {
  Abort("salida pendiente sobre el tope");
}

}  // namespace service
