#pragma once
// CDlgRut2: the RUT entry for touch or mouse, with a keypad of picture keys (0 to 9, "K" and
// erase) and two display fields, the number and the check character; a click on a field makes
// it the one the keys write to (white when active, light grey when not). A pressed key is shown
// inverted for 100 ms, and presses meanwhile are dropped. The number takes at most ten digits;
// a digit more, "K" in the number and erasing an empty number beep. "Aceptar" and "Terminar"
// work as in CDlgRut.

#include <QFont>
#include <QPixmap>

#include <map>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "rut.h"
#include "rut_entry.h"

class CDlgRut2 : public ui::CRutEntry {
 public:
  // Key ids: the digit n is kIdKey0 + n; then "K" and erase.
  static constexpr int kIdKey0 = 1046;
  static constexpr int kIdKeyK = 1056;
  static constexpr int kIdKeyErase = 1057;
  static constexpr std::size_t kMaxDigits = kRutDigits;
  static constexpr std::uintptr_t kFlashTimer = 2;
  static constexpr unsigned kFlashMs = 100;

  CDlgRut2();

  // What the fields hold, and which one the keys write to.
  const std::string& Number() const { return number_; }
  const std::string& Check() const { return check_; }
  bool CheckActive() const { return fCheckActive_; }
  // The key shown inverted now, 0 for none.
  int FlashedKey() const { return flashKey_; }

 private:
  std::unique_ptr<QWidget> MakeWidget(platform::HWND hDlg) override;
  void OnInitDialog() override;
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam,
                            platform::LPARAM lParam) override;
  void OnEnd() override;

  void OnKey(int id);
  void OnFlashEnd();
  void OnAceptar();
  void SetActive(bool check);
  void ShowNumber();
  void ShowCheck();
  void PaintFields();
  void ShowKeyFace(int id, bool inverted);

  std::string number_;
  std::string check_;
  bool fCheckActive_ = false;
  int flashKey_ = 0;
  QFont displayFont_;
  std::map<int, QPixmap> keyFaces_;
};
