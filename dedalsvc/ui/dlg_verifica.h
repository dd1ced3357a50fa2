#pragma once
// CDlgVerifica: the window in which a person proves who they are with a finger. It shows who is
// expected, which fingers are enrolled (on the hands picture), the live fingerprint and three
// attempt lights, and verifies every sample the selected reader delivers against all the
// person's templates: a match closes it with kVerified, the third mismatch with kNoMatch, the
// Cancelar button (or Escape, or closing the window) with kCancelled.
//
// Use: construct, Create (window, widget and set-up, acquisition started), then RunLoop, which
// runs the dialog's own message loop until the dialog closes and returns the result (or DoModal).
// The caller holds the driver's extraction and matching contexts around it. A quit of the program
// that arrives while the dialog runs closes it as cancelled, and the quit goes on to the loop
// below.

#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "artwork.h"
#include "dlg_verifica_view.h"
#include "finger_names.h"
#include "fpreader/rdr.h"
#include "modal_dialog.h"
#include "persona.h"
#include "platform/window.h"
#include "templates.h"

class CSample;

namespace verifica {

// What the dialog takes from the program's settings.
struct CVerificaSettings {
  std::string idRut;  // label of the identity number (Windows-1252); "RUT" when empty
  int xDelta = 0;     // offset of the dialog from the screen's centre, pixels
  int yDelta = 0;
  std::array<int, 10> FingerOrder = kFingerOrder;  // finger number -> place in the hands
  const CLoginFonts* Fonts = nullptr;  // the login's fonts; null: the dialog makes its own
};

class CDlgVerifica : public dialogs::CModalDialogOf<CDlgVerificaView> {
 public:
  static constexpr int kVerified = 0;
  static constexpr int kCancelled = 1;
  static constexpr int kNoMatch = 4;
  static constexpr int kMaxAttempts = 3;
  static constexpr int kPictureWidth = 192;
  static constexpr int kPictureHeight = 208;

  // Loads the templates of the person's finger entries (the first nDedos) that carry one, in
  // order, and the pictures. `person` must outlive the dialog.
  CDlgVerifica(const CPersona& person, double SecLevel, CVerificaSettings settings = {});
  // Stops the acquisition the dialog started (when it is still bound to the dialog's window).
  ~CDlgVerifica() override;
  CDlgVerifica(const CDlgVerifica&) = delete;
  CDlgVerifica& operator=(const CDlgVerifica&) = delete;

  // Create (the frame's) makes the window and, with a QApplication, the widget, sets the dialog
  // up, shows it and starts the selected reader's acquisition. The window's messages:
  // WM_FPNOTIFY, WM_COMMAND 2, WM_CLOSE.

  // Ends the dialog with `result` (the frame's EndDialog), traced. Only the first close counts.
  void CloseDialog(int result);

  // The widget (hidden once the dialog has closed); null without a QApplication.
  CDlgVerificaView* View() const { return Widget(); }
  // Failed attempts so far.
  int Attempt() const { return attempt_; }
  // The first finger entry with a template; after a match, the matching slot.
  int Finger() const { return finger_; }
  // The number of the first finger entry with a template (as its text reads).
  int FingerNumber() const { return fingerNumber_; }
  // Finger entries that carry a template.
  int TemplatedCount() const { return nTemplated_; }
  const CTemplates& Templates() const { return templates_; }
  // The hands picture with its colour table as set up.
  const QImage& HandsPicture() const { return hands_; }
  // What each light shows.
  artwork::Light LightState(int n) const { return lights_.at(static_cast<std::size_t>(n)); }

 private:
  std::unique_ptr<QWidget> MakeWidget(platform::HWND hDlg) override;
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam,
                            platform::LPARAM lParam) override;
  void OnInitDialog() override;
  void OnShown() override;
  void OnEnd() override;
  void OnTouch();
  void OnSample(const CSampleRecord& record);
  void ShowPic(CSample& sample);
  void DoVerifyDone(int quality, int matches);
  void OnDevConnected(const RdrGuid* uid);
  void OnDevDisconnected(const RdrGuid* uid);
  void SetLight(int n, artwork::Light light);
  void SetText(int id, const std::string& cp1252);

  const CPersona& person_;
  const double SecLevel_;
  const CVerificaSettings settings_;
  CTemplates templates_;
  int attempt_ = 0;
  int finger_ = 0;
  int fingerNumber_ = 0;
  int nTemplated_ = 0;
  platform::HWND capturing_ = 0;  // the window the dialog started the reader's acquisition on
  std::array<artwork::Light, kMaxAttempts> lights_ = {artwork::Light::kYellow, artwork::Light::kOff,
                                                      artwork::Light::kOff};
  QImage hands_;        // palette picture: its finger entries are recoloured
  QImage yellowLight_;  // the lights of the attempt in progress and of a failed one
  QImage redLight_;
};

}  // namespace verifica
