// Reader notifications that reach a connection window, handed to the connection's command.

#include <memory>

#include "fpreader/rdr.h"
#include "server.h"
#include "trace.h"

namespace service {
namespace {

const char* NotificationName(platform::WPARAM code) {
  switch (code) {
    case 0:
      return "WN_COMPLETED";
    case 1:
      return "WN_ERROR";
    case 2:
      return "WN_DISCONNECT";
    case 3:
      return "WN_RECONNECT";
    case 4:
      return "WN_SAMPLE_QUALITY";
    case 5:
      return "WN_FINGER_TOUCHED";
    case 6:
      return "WN_FINGER_GONE";
    case 7:
      return "WN_IMAGE_READY";
    case 10:
      return "WN_OPERATION_STOPPED";
    default:
      return nullptr;
  }
}

}  // namespace

platform::LRESULT CServer::OnFPNotify(platform::WPARAM code, platform::LPARAM data) {
  // ---- large transfer: notifications wait while one runs (server_blob.cpp) ----
  if (code == kReplayHeldNotices) {
    ReplayHeld();
    return 0;
  }
  // ----
  if (const char* name = NotificationName(code))
    LogMsg("[CServer.OnFPNotify] %s", name);
  else
    LogMsg("[CServer.OnFPNotify] wParam=%d", static_cast<int>(code));
  if (HoldNotice(code, data)) return 0;  // large transfer
  InUseScope scope(depth_);
  if (code == RDR_WN_COMPLETED) {
    // The record is ours once delivered: it goes back to the reader library whatever happens.
    std::unique_ptr<CSampleRecord, void (*)(void*)> sample(reinterpret_cast<CSampleRecord*>(data),
                                                           RdrBufferFree);
    if (command_ && sample && !stopped_) {
      CommandScope busy(*this);
      command_->OnSample(*sample);
    }
  } else if (code == RDR_WN_FINGER_TOUCHED) {
    if (command_ && !stopped_) {
      CommandScope busy(*this);
      command_->OnTouch();
    }
  }
  return 0;
}

}  // namespace service
