// A large reply on one connection: the transfer dialog over the connection's output queue, and
// the reader notifications held while it runs.

#include <algorithm>
#include <cstdio>

#include "dlg_blob.h"
#include "fpreader/rdr.h"
#include "frame.h"
#include "server.h"
#include "service_messages.h"
#include "trace.h"

namespace service {
namespace {

// A reader keeps sending samples while a slow transfer runs; only the latest few are kept.
constexpr std::size_t kMaxHeldSamples = 4;

}  // namespace

int CServer::XmtBlob(std::span<const std::uint8_t> payload) {
  if (blob_) {
    LogMsg("[CServer.XmtBlob] ya hay una transferencia en curso en esta conexion");
    return CDlgBlob::kCancelled;
  }
  if (stopped_ || !sock_.IsOpen() || sock_.Aborted()) {
    LogMsg("[CServer.XmtBlob] la conexion esta cerrada");
    return CDlgBlob::kCancelled;
  }
  if (payload.size() > static_cast<std::size_t>(kMaxFrameLengthField)) {
    LogMsg("[CServer.XmtBlob] respuesta de %zu bytes no cabe en una trama", payload.size());
    return CDlgBlob::kCancelled;
  }
  InUseScope scope(depth_);
  if (showBusy_) showBusy_(true);
  std::vector<std::uint8_t> frame(kFrameHeaderSize + payload.size());
  auto header = FrameHeader(payload.size());
  std::copy(header.begin(), header.end(), frame.begin());
  std::copy(payload.begin(), payload.end(), frame.begin() + kFrameHeaderSize);
  int result;
  {
    CDlgBlob dlg(sock_, frame, CDlgBlob::kChunk, CDlgBlob::kTimeoutTicks, blobTickMs_);
    blob_ = &dlg;
    result = dlg.DoModal();
    blob_ = nullptr;
  }  // the socket's events are back with the connection window
  frame = {};
  if (showBusy_) showBusy_(false);
  if (stopped_ || sock_.Aborted()) {
    ReleaseHeld();
    return result;
  }
  if (result != CDlgBlob::kSent) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "transferencia de %zu bytes terminada con %d",
                  payload.size(), result);
    sock_.Abort(reason);
    ReleaseHeld();
    return result;
  }
  if (!held_.empty()) platform::PostMessage(hWnd_, WM_FPNOTIFY, kReplayHeldNotices, 0);
  if (peerClosed_) EndWhenSent();
  return result;
}

bool CServer::HoldNotice(platform::WPARAM code, platform::LPARAM data) {
  bool sample = code == RDR_WN_COMPLETED && data != 0;
  if (stopped_ || (!sample && code != RDR_WN_FINGER_TOUCHED)) return false;
  // Behind notifications still held, a new one waits its turn even after the transfer.
  if (!blob_ && held_.empty()) return false;
  if (sample) {
    auto isSample = [](const HeldNotice& n) { return n.code == RDR_WN_COMPLETED; };
    if (std::count_if(held_.begin(), held_.end(), isSample) >=
        static_cast<std::ptrdiff_t>(kMaxHeldSamples)) {
      // The oldest sample goes, with the touches that came before it.
      auto oldest = std::find_if(held_.begin(), held_.end(), isSample);
      held_.erase(held_.begin(), oldest + 1);
      LogMsg("[CServer.OnFPNotify] muestra retenida mas antigua liberada (tope %zu)",
             kMaxHeldSamples);
    }
  }
  held_.push_back(
      HeldNotice{code, {sample ? reinterpret_cast<CSampleRecord*>(data) : nullptr, RdrBufferFree}});
  LogMsg("[CServer.OnFPNotify] retenida durante la transferencia, %zu en espera", held_.size());
  return true;
}

void CServer::ReplayHeld() {
  if (replaying_ || blob_ || stopped_ || held_.empty()) return;
  LogMsg("[CServer.OnFPNotify] se entregan %zu avisos retenidos", held_.size());
  InUseScope scope(depth_);
  replaying_ = true;
  // One at a time: a handler may start a transfer, which holds what comes meanwhile behind
  // these; the loop goes on with all of them once it is over.
  while (!held_.empty() && !blob_ && !stopped_) {
    HeldNotice n = std::move(held_.front());
    held_.pop_front();
    if (!command_) continue;
    CommandScope busy(*this);
    if (n.code == RDR_WN_COMPLETED)
      command_->OnSample(*n.sample);
    else
      command_->OnTouch();
  }
  replaying_ = false;
}

void CServer::ReleaseHeld() {
  if (held_.empty()) return;
  LogMsg("[CServer.OnFPNotify] %zu avisos retenidos liberados", held_.size());
  held_.clear();
}

void CServer::CancelTransfer() {
  if (blob_) blob_->Abandon();
  ReleaseHeld();
}

bool CServer::EventDuringTransfer(platform::LPARAM lParam) {
  if (!blob_) return false;
  // The peer's close ends the transfer as it does when the dialog sees it.
  if (platform::SelectEvent(lParam) == platform::FD_CLOSE)
    platform::PostMessage(blob_->Window(), platform::WM_CLOSE, 0, 0);
  return true;
}

}  // namespace service
