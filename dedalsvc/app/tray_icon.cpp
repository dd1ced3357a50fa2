/*
 * Builds the tray tooltip text and keeps the tray icon's two pictures. showingBusy_ records which
 * one is shown, so SetNormalIcon stores a new normal picture without replacing a busy one that is
 * on screen.
 */
#include "tray_icon.h"

#include "estacion.h"
#include "window_messages.h"

std::string TooltipText(const std::string& idServ, int baseMode, const std::string& version,
                        const CEstacion& station) {
  std::string tip;
  if (idServ.empty()) {
    tip = "Zentrava " + version;
  } else {
    // Login mode 4 with a non-empty Uso shows Uso; every other case shows the RUT in display form.
    std::string oper =
        station.Tipo == 4 && !station.Uso.empty() ? station.Uso : station.RutOper.Display();
    tip = idServ + (baseMode == 1 ? " (P)" : "") + "\n" + oper + " " + station.InstSensor;
  }
  // The cut happens on the finished text, so a long installation name loses its tail first.
  if (tip.size() > kMaxTooltip) tip.resize(kMaxTooltip);
  return tip;
}

bool CTrayIcon::Add(platform::HWND hWnd, const QIcon& normal, const QIcon& busy,
                    const std::string& tip) {
  normal_ = normal;
  busy_ = busy;
  // Adding always starts with the normal picture.
  showingBusy_ = false;
  return icon_.Add(hWnd, kTrayIconId, WM_TRAYNOTIFY, normal_, tip);
}

bool CTrayIcon::Remove() {
  return icon_.Delete();
}

bool CTrayIcon::UpdateTip(const std::string& tip) {
  return icon_.SetTip(tip);
}

void CTrayIcon::SetNormalIcon(const QIcon& icon) {
  normal_ = icon;
  if (!showingBusy_) icon_.SetIcon(normal_);
}

void CTrayIcon::ShowBusy(bool busy) {
  showingBusy_ = busy;
  icon_.SetIcon(busy ? busy_ : normal_);
}
