#pragma once
// The small "talking to the service" dialog layout shared by the server exchange and the large
// transfer: two centred lines, a cancel button and a bordered counter, built in code. The
// control ids are the object names of the controls.

#include <QWidget>

#include <climits>
#include <cstdint>
#include <string>

#include "dialog225_ids.h"
#include "platform/messages.h"

namespace dialogs {

// What the person sees. The cancel button, Escape and closing the window each send the dialog
// window `hDlg` a WM_COMMAND (1045 for the button, IDCANCEL for the others).
class CDialog225 : public QWidget {
 public:
  explicit CDialog225(platform::HWND hDlg);

  // Texts are Windows-1252.
  void SetText(int id, const std::string& cp1252);
  std::string Text(int id) const;  // Windows-1252; empty for an unknown id
  void FocusControl(int id);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  platform::HWND hDlg_;
};

}  // namespace dialogs
