#pragma once
// What the person sees of the verification dialog: the banner, the identity and name lines,
// the instructions, the fingerprint and hands pictures, the three lights, the mismatch message,
// the exchange time and the Cancelar button, built in code. Controls are found by their id
// (dlg_verifica_ids.h) as object name. The Cancelar button, Escape and closing the window each
// send the dialog window `hDlg` the cancel command (WM_COMMAND 2).

#include <QFont>
#include <QImage>
#include <QWidget>

#include <string>

#include "platform/messages.h"

namespace verifica {

class CDlgVerificaView : public QWidget {
 public:
  explicit CDlgVerificaView(platform::HWND hDlg);

  // The dialog's window, to which the widget sends its commands.
  platform::HWND Dialog() const { return hDlg_; }

  // Texts are Windows-1252; an unknown id is ignored (or gives the empty text).
  void SetText(int id, const std::string& cp1252);
  std::string Text(int id) const;
  void SetControlFont(int id, const QFont& font);
  QFont ControlFont(int id) const;
  // Shows `picture` in a picture control; a null image leaves the control empty.
  void SetPicture(int id, const QImage& picture);
  // The picture a control shows; null when it shows none.
  QImage Picture(int id) const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void Cancel();

  platform::HWND hDlg_;
};

// A bold font of `family` whose characters are `height` pixels high and on average about
// `width` pixels wide (the stretch that brings the family's average width there).
QFont DialogFont(const char* family, int height, int width);

// The three bold fonts of the operator login's dialogs: "MS Sans Serif" 16 x 9 (identity and
// name), "MS Sans Serif" 9 x 6 (the mismatch message), "Arial" 24 x 10 (the instructions).
// Start-up makes them for the login and drops them after it.
struct CLoginFonts {
  QFont Large = DialogFont("MS Sans Serif", 16, 9);
  QFont Small = DialogFont("MS Sans Serif", 9, 6);
  QFont Arial = DialogFont("Arial", 24, 10);
};

}  // namespace verifica
