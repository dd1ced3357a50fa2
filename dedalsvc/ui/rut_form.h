#pragma once
// The widget shared by the two RUT dialogs: the dialog's background colour, controls placed in
// dialog units and named by their ids, and the keys every dialog knows (Return is "Aceptar",
// Escape and closing the window are "Terminar"). Commands go to the dialog's window.

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <string>

#include "platform/messages.h"

namespace ui {

// Dialog units in pixels for the dialog font, "MS Sans Serif" 8 (base units 6 x 13 at 96 dpi).
QRect Dlu(int x, int y, int w, int h);

inline const QColor kDialogColour(61, 93, 165);
inline constexpr int kIdBanner = 128;
inline constexpr int kIdPrompt = 1027;
inline constexpr int kIdNumber = 1000;
inline constexpr int kIdCheck = 1001;
inline constexpr int kIdAceptar = 1;   // IDOK
inline constexpr int kIdTerminar = 2;  // IDCANCEL

// A static control that tells the dialog when it is clicked (its command with code 0).
class CClickLabel : public QLabel {
 public:
  CClickLabel(QWidget* parent, platform::HWND hDlg, int id);

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  platform::HWND hDlg_;
  int id_;
};

class CRutForm : public QWidget {
 public:
  // `w` x `h` dialog units; the banner, the prompt at `prompt` and the two buttons at
  // `aceptarAt` and `terminarAt` (50 x 14 each) are made here.
  CRutForm(platform::HWND hDlg, int w, int h, const QRect& banner, const QRect& prompt,
           QPoint aceptarAt, QPoint terminarAt);

  platform::HWND Dialog() const { return hDlg_; }
  // The control `id`, or null.
  QWidget* Control(int id) const;
  // Texts are Windows-1252. Text is empty for a control without text.
  void SetText(int id, const std::string& cp1252);
  std::string Text(int id) const;
  void ShowControl(int id, bool show);
  void SetBanner(const QPixmap& picture);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  platform::HWND hDlg_;
};

}  // namespace ui
