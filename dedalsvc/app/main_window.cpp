/*
 * Handles the main window's messages and its notification-icon menu. The CProgram is found through
 * the window's user data, so close reasons and accepted connections reach it only once it has been
 * attached there. Destroying the window posts quit, which ends the message loop. After a yes, the
 * menu's Terminar entry sends WM_CLOSE back through this same procedure.
 */
#include "main_window.h"

#include <string>

#include "config.h"
#include "platform/user_prompt.h"
#include "program.h"
#include "window_messages.h"

namespace {
constexpr unsigned kCmdTerminar = 2;
constexpr unsigned kCmdCancelar = 3;
}  // namespace

platform::LRESULT CMainWnd::WndProc(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam) {
  switch (msg) {
    case platform::WM_CLOSE:
      // The close reason is noted first, and then the message still goes on to the default handler
      // below.
      if (auto* program = reinterpret_cast<CProgram*>(UserData()))
        program->NoteCloseReason(wParam, lParam);
      break;
    case platform::WM_DESTROY:
      platform::PostQuitMessage(0);
      break;
    case WM_SOCKACCEPT:
      // Handled here only, with 0 returned; accepted connections never reach the default handler.
      if (auto* program = reinterpret_cast<CProgram*>(UserData())) program->OnSockAccept();
      return 0;
    case WM_TRAYNOTIFY:
      // Pressing either mouse button on the icon opens the menu.
      if (lParam == platform::WM_LBUTTONDOWN || lParam == platform::WM_RBUTTONDOWN) {
        RunIconMenu(Handle());
      }
      return 0;
    default:
      break;
  }
  return CWindow::WndProc(msg, wParam, lParam);
}

void RunIconMenu(platform::HWND hWnd) {
  const std::vector<platform::MenuItem> items = {
      {0, "Zentrava " + Cfg.Version, false},
      {0, "", true},
      {kCmdTerminar, "Terminar DedalSvc", true},
      {kCmdCancelar, "Cancelar", true},
  };
  unsigned choice = platform::TrackPopupMenu(hWnd, items, true);
  // Any choice other than Terminar, including Cancelar, the title entry or dismissing the menu,
  // ends here with nothing done.
  if (choice != kCmdTerminar) return;
  int answer =
      platform::MessageBox(hWnd, "Realmente desea terminar DedalSvc?", "Por si acaso",
                           platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_TOPMOST);
  // Only a yes closes the window, and it goes through the same WM_CLOSE path as any other close.
  if (answer == platform::IDYES) platform::SendMessage(hWnd, platform::WM_CLOSE, 0, 0);
}
