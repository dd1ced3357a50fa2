#pragma once
// The notification-area icon of the program: its picture (normal or busy) and its tooltip.

#include <QIcon>

#include <string>

#include "platform/notify_icon.h"

class CEstacion;

inline constexpr platform::UINT kTrayIconId = 300;
inline constexpr std::size_t kMaxTooltip = 63;

// The tooltip text: "Zentrava <version>" while no server is chosen, else the server (with
// " (P)" in the test base), a line break, the operator label and the sensor installation.
// The operator label is Uso when the login mode is 4 and Uso is set, else the operator's RUT
// in display form. Cut at 63 bytes.
std::string TooltipText(const std::string& idServ, int baseMode, const std::string& version,
                        const CEstacion& station);

class CTrayIcon {
 public:
  // Shows the icon with the normal picture; mouse events reach hWnd as WM_TRAYNOTIFY.
  bool Add(platform::HWND hWnd, const QIcon& normal, const QIcon& busy, const std::string& tip);
  bool Remove();
  bool UpdateTip(const std::string& tip);
  // Stores and shows a new normal picture.
  void SetNormalIcon(const QIcon& icon);
  // The busy picture during a large transfer, the normal one after it.
  void ShowBusy(bool busy);

  const platform::NotifyIcon& Icon() const { return icon_; }
  const QIcon& NormalIcon() const { return normal_; }

 private:
  platform::NotifyIcon icon_;
  QIcon normal_;
  QIcon busy_;
  bool showingBusy_ = false;
};
