#pragma once
// The hidden main window: it receives the icon's mouse events and the listener's accept events,
// and its destruction ends the message loop.

#include "platform/window.h"

inline constexpr const char* kMainWindowClass = "DedalSvc-Main";
inline constexpr const char* kMainWindowTitle = "FingerPrint sensor server";

class CMainWnd : public platform::CWindow {
 public:
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam,
                            platform::LPARAM lParam) override;
};

// The icon's menu and the exit confirmation; on "Terminar DedalSvc" answered Yes the main
// window is closed.
void RunIconMenu(platform::HWND hWnd);
