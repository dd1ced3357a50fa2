/*
 * Sends one large frame through a connection's output queue from a modal dialog. OnInitDialog
 * queues the frame, records frameEnd_ and posts WM_BLOBSTART. OnStart moves the socket's write and
 * close events to this window as WM_BLOBWRITE, starts the tick timer and posts a first write.
 * OnWrite sends chunks until BytesSent reaches frameEnd_ and ends with kSent, while OnTimer shows
 * the elapsed time and ends with kTimedOut. The destructor gives the events back to the connection
 * window unless Abandon cleared hPreWnd_.
 */
#include "dlg_blob.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <string>

#include "blob_messages.h"
#include "dialog225.h"
#include "platform/last_error.h"
#include "platform/socket.h"
#include "platform/user_prompt.h"
#include "platform/window.h"
#include "trace.h"

namespace {

constexpr std::uintptr_t kTickTimer = 2;

// The window text while a transfer runs.
constexpr const char* kTitle = "Estamos transfiriendo informaci\xF3n...";

}  // namespace

CDlgBlob::CDlgBlob(CBlobChannel& channel, std::span<const std::uint8_t> frame, std::size_t chunk,
                   int timeoutTicks, unsigned tickMs)
    : CModalDialogOf(kCancelled, kIdCancelar),
      channel_(&channel),
      frame_(frame),
      chunk_(chunk),
      timeoutTicks_(timeoutTicks),
      tickMs_(tickMs) {
  assert(chunk > 0 && timeoutTicks > 0 && tickMs > 0);
}

CDlgBlob::~CDlgBlob() {
  LogMsg("-->CDlgBlob.destructor. hPreWnd=%.08X", hPreWnd_);
  // hPreWnd_ is set only in OnInitDialog and is cleared by Abandon, so a dialog that never
  // initialised, or was abandoned, leaves the channel alone.
  if (hPreWnd_ && channel_ && channel_->IsOpen() && channel_->RestoreEvents() != 0)
    SockError("WSAAsyncSelect read");
}

int CDlgBlob::DoModal() {
  if (!Create(kTitle)) {
    LogMsg("[CDlgBlob.DoModal] no se pudo crear la ventana, erc=%.08X", platform::GetLastError());
    return kCancelled;
  }
  return RunLoop();
}

void CDlgBlob::OnQuit() {
  LogMsg("[CDlgBlob.DoModal] fin del programa pedido: transferencia cancelada");
}

void CDlgBlob::Abandon() {
  if (channel_) LogMsg("[CDlgBlob.Abandon] la conexion termina: transferencia cancelada");
  channel_ = nullptr;
  hPreWnd_ = 0;
  EndDialog(kCancelled);
}

platform::LRESULT CDlgBlob::WndProc(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam) {
  switch (msg) {
    case WM_BLOBSTART:
      OnStart();
      return 0;
    case WM_BLOBWRITE:
      OnWrite(lParam);
      return 0;
    case platform::WM_TIMER:
      if (wParam == kTickTimer) OnTimer();
      return 0;
    default:
      return CModalDialogOf::WndProc(msg, wParam, lParam);
  }
}

std::unique_ptr<QWidget> CDlgBlob::MakeWidget(platform::HWND hDlg) {
  return std::make_unique<dialogs::CDialog225>(hDlg);
}

void CDlgBlob::OnInitDialog() {
  LogMsg("-->CDlgBlob.OnInitDialog");
  hPreWnd_ = channel_->EventWindow();
  // The frame joins the connection's queue now, behind the replies made before it and ahead of
  // any made while it is sent.
  if (!channel_->IsOpen() || channel_->Queue(frame_) < 0) {
    LogMsg("[CDlgBlob.OnInitDialog] la trama de %zu bytes no entra en la cola de salida",
           frame_.size());
    EndDialog(kCancelled);
    return;
  }
  // Everything queued so far, this frame included, has left once BytesSent reaches this total. For
  // example, with 500 bytes queued before a 100000-byte frame, the transfer ends when BytesSent
  // reaches 100500.
  frameEnd_ = channel_->BytesQueued();
  // The start is posted, not called, so sending begins from the message loop after the window is
  // shown.
  platform::PostMessage(hWnd_, WM_BLOBSTART, 0, 0);
  if (Widget()) Widget()->FocusControl(kIdCounter);
}

void CDlgBlob::OnStart() {
  LogMsg("-->CDlgBlob.OnStart");
  if (ended_ || !channel_) return;
  if (channel_->SelectTransferEvents(hWnd_, WM_BLOBWRITE) != 0) SockError("WSAAsyncSelect write");
  started_ = std::chrono::steady_clock::now();
  platform::SetTimer(hWnd_, kTickTimer, tickMs_);
  platform::PostMessage(hWnd_, WM_BLOBWRITE, 0, 0);
}

void CDlgBlob::OnWrite(platform::LPARAM lParam) {
  if (ended_) return;
  if (platform::SelectEvent(lParam) == platform::FD_CLOSE) {
    platform::PostMessage(hWnd_, platform::WM_CLOSE, 0, 0);
    return;
  }
  if (!channel_ || !channel_->IsOpen()) {
    LogMsg("[CDlgBlob.OnWrite] la conexion esta cerrada: transferencia cancelada");
    EndDialog(kCancelled);
    return;
  }
  while (channel_->BytesSent() < frameEnd_) {
    std::uint64_t left = frameEnd_ - channel_->BytesSent();
    // Each call asks for at most chunk_ and never past frameEnd_, so bytes queued behind the frame
    // wait for RestoreEvents; with a chunk of 20480 and 5000 left, it asks for 5000.
    int n = channel_->SendQueued(static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, left)));
    if (n > 0) continue;
    std::uint32_t err = platform::GetLastError();
    if (n < 0 && err == platform::WSAEWOULDBLOCK) return;  // the next write event goes on
    LogMsg("--> Error en CDlgBlob::OnWrite, erc=%d, m=%.08X", static_cast<int>(err),
           static_cast<unsigned>(lParam));
    // A zero count or any other error stops sending but leaves the dialog open; the ticks or
    // Cancelar end it.
    return;  // the time-out or a cancel ends it
  }
  EndDialog(kSent);
}

void CDlgBlob::OnTimer() {
  if (ended_) return;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started_)
                     .count();
  // Elapsed milliseconds become tenths for the display: 12345 ms gives 123 tenths and the text
  // 12.3.
  int tenths = static_cast<int>(elapsed / 100);
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d", tenths / 10, tenths % 10);
  if (Widget()) Widget()->SetText(kIdTime, text);
  // ticks_ counts timer events, not time; 60 ticks of 1000 ms end the dialog after about a minute.
  if (++ticks_ < timeoutTicks_) return;
  platform::MessageBeep(platform::MB_ICONERROR);  // MB_ICONHAND
  platform::KillTimer(hWnd_, kTickTimer);
  LogMsg("-->CDlgBlob::OnTimer");
  EndDialog(kTimedOut);
}

void CDlgBlob::OnCancel() {
  LogMsg("-->CDlgBlob::OnCancel");
  EndDialog(kCancelled);
}

void CDlgBlob::OnEnd() {
  if (hWnd_) platform::KillTimer(hWnd_, kTickTimer);
}
