#pragma once
// CDlgBlob: the small modal window that sends one large framed reply (a WSQ picture, for one)
// to a client without blocking the program's one thread. The frame goes into the connection's
// output queue behind what waits there; the dialog then sends the queue in chunks on the
// socket's write events until its frame has left, shows the elapsed time, offers "Cancelar",
// and gives up after a number of timer ticks. Other connections are served meanwhile by the
// dialog's nested message loop.
//
// Results: kSent (0) the whole frame has left; kCancelled (1) the user cancelled, the peer
// closed, the connection ended, or a quit was posted while the dialog ran; kTimedOut (4) the
// ticks ran out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "blob_channel.h"
#include "dialog225.h"
#include "dialog225_ids.h"
#include "modal_dialog.h"
#include "platform/messages.h"
#include "platform/window.h"

class CDlgBlob : public dialogs::CModalDialogOf<dialogs::CDialog225> {
 public:
  static constexpr std::size_t kChunk = 20480;  // bytes per send call
  static constexpr int kTimeoutTicks = 60;
  static constexpr unsigned kDefaultTickMs = 1000;

  static constexpr int kSent = 0;
  static constexpr int kCancelled = 1;
  static constexpr int kTimedOut = 4;

  // Control ids of the dialog's widgets (their Qt object names are these numbers).
  static constexpr int kIdMessage = dialogs::kIdMessage;
  static constexpr int kIdTime = dialogs::kIdWait;
  static constexpr int kIdCancelar = dialogs::kIdCancelar;
  static constexpr int kIdCounter = dialogs::kIdCounter;

  // `frame`: the whole message (header and payload), copied into the connection's queue when
  // the dialog starts. `channel` must outlive the dialog unless Abandon() is called.
  // REQUIRES: chunk > 0, timeoutTicks > 0, tickMs > 0.
  CDlgBlob(CBlobChannel& channel, std::span<const std::uint8_t> frame, std::size_t chunk = kChunk,
           int timeoutTicks = kTimeoutTicks, unsigned tickMs = kDefaultTickMs);
  // Gives the socket's events back to the connection window (unless abandoned), which sends on
  // what waits behind the frame; then the window and the widget go.
  ~CDlgBlob() override;
  CDlgBlob(const CDlgBlob&) = delete;
  CDlgBlob& operator=(const CDlgBlob&) = delete;

  // Shows the dialog and runs a nested message loop until the dialog ends; the result above.
  // A quit posted while it runs ends it with kCancelled and then ends the loop below.
  // Call once.
  int DoModal();

  // The connection is ending: the dialog ends with kCancelled and never uses the channel again,
  // not even from its destructor.
  void Abandon();

 private:
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam,
                            platform::LPARAM lParam) override;
  std::unique_ptr<QWidget> MakeWidget(platform::HWND hDlg) override;
  void OnInitDialog() override;
  void OnStart();
  void OnWrite(platform::LPARAM lParam);
  void OnTimer();
  void OnCancel() override;
  void OnEnd() override;
  void OnQuit() override;

  CBlobChannel* channel_;
  std::span<const std::uint8_t> frame_;
  std::size_t chunk_;
  int timeoutTicks_;
  unsigned tickMs_;
  platform::HWND hPreWnd_ = 0;  // the connection window, until abandoned
  std::uint64_t frameEnd_ = 0;  // the channel's BytesSent() once the frame has left
  int ticks_ = 0;
  std::chrono::steady_clock::time_point started_;
};
