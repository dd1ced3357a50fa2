#pragma once
// The main window of a service running inside a benchmark: it hands accept events to the
// listener with the benchmark's settings.

#include "main_sock.h"
#include "platform/window.h"
#include "service_messages.h"
#include "service_settings.h"

class BenchMainWnd : public platform::CWindow {
 public:
  BenchMainWnd(service::CMainSock* sock, const service::ServiceSettings* settings)
      : sock_(sock), settings_(settings) {}
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) override {
    if (msg == WM_SOCKACCEPT) {
      sock_->OnAccept(Handle(), *settings_);
      return 0;
    }
    return CWindow::WndProc(msg, w, l);
  }

 private:
  service::CMainSock* sock_;
  const service::ServiceSettings* settings_;
};
