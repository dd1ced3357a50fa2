/*
 * Runs the keypad RUT dialog. MakeWidget builds two clickable display fields and one picture key
 * per kKeys entry, keeping each key's normal picture in keyFaces_. WndProc turns a click on a
 * field into a choice of the active field and a click on a key into OnKey. OnKey edits number_ or
 * check_ according to fCheckActive_, shows the key inverted and starts the flash timer. Until that
 * timer's WM_TIMER runs OnFlashEnd, flashKey_ stays nonzero and further presses are dropped. The
 * display fields only mirror number_ and check_; OnAceptar decides from those strings alone.
 */
#include "dlg_rut2.h"

#include <QImage>
#include <QLabel>
#include <QPalette>

#include "keypad_keys.h"
#include "platform/user_prompt.h"
#include "platform/window.h"
#include "rut_form.h"
#include "trace.h"

namespace {

// Background of the field the keys write to, and of the other field.
const QColor kActiveColour(255, 255, 255);
const QColor kInactiveColour(192, 192, 192);

struct KeyPlace {
  int id;
  int bitmap;
  int x;
  int y;
};

// The keypad in dialog units (32 x 30 each).
constexpr KeyPlace kKeys[] = {
    {CDlgRut2::kIdKey0 + 7, dialogs::kKeyBitmap1 + 6, 29, 113},
    {CDlgRut2::kIdKey0 + 8, dialogs::kKeyBitmap1 + 7, 74, 113},
    {CDlgRut2::kIdKey0 + 9, dialogs::kKeyBitmap1 + 8, 119, 113},
    {CDlgRut2::kIdKey0 + 4, dialogs::kKeyBitmap1 + 3, 29, 151},
    {CDlgRut2::kIdKey0 + 5, dialogs::kKeyBitmap1 + 4, 74, 153},
    {CDlgRut2::kIdKey0 + 6, dialogs::kKeyBitmap1 + 5, 119, 153},
    {CDlgRut2::kIdKey0 + 1, dialogs::kKeyBitmap1 + 0, 29, 190},
    {CDlgRut2::kIdKey0 + 2, dialogs::kKeyBitmap1 + 1, 74, 190},
    {CDlgRut2::kIdKey0 + 3, dialogs::kKeyBitmap1 + 2, 119, 190},
    {CDlgRut2::kIdKey0, dialogs::kKeyBitmap0, 29, 230},
    {CDlgRut2::kIdKeyK, dialogs::kKeyBitmapK, 74, 230},
    {CDlgRut2::kIdKeyErase, dialogs::kKeyBitmapErase, 119, 230},
};

// This relies on contiguous ids: 1046 to 1055 are the digits, 1056 is "K" and 1057 is erase.
bool IsKey(int id) {
  return id >= CDlgRut2::kIdKey0 && id <= CDlgRut2::kIdKeyErase;
}

ui::CClickLabel* MakeDisplay(ui::CRutForm* form, platform::HWND hDlg, int id, const QRect& where,
                             Qt::Alignment align) {
  auto* field = new ui::CClickLabel(form, hDlg, id);  // owned by the form
  field->setGeometry(where);
  field->setAlignment(align | Qt::AlignVCenter);
  field->setFrameShape(QFrame::Box);
  field->setAutoFillBackground(true);
  return field;
}

}  // namespace

CDlgRut2::CDlgRut2() {
  // The display font, applied to both fields in OnInitDialog.
  displayFont_.setFamily(QStringLiteral("MS Sans Serif"));
  displayFont_.setPixelSize(22);
  displayFont_.setWeight(QFont::Bold);
}

std::unique_ptr<QWidget> CDlgRut2::MakeWidget(platform::HWND hDlg) {
  auto form =
      std::make_unique<ui::CRutForm>(hDlg, 180, 289, ui::Dlu(1, 1, 413, 52),
                                     ui::Dlu(18, 62, 144, 10), QPoint(31, 268), QPoint(98, 268));
  MakeDisplay(form.get(), hDlg, ui::kIdNumber, ui::Dlu(28, 79, 93, 20), Qt::AlignRight);
  MakeDisplay(form.get(), hDlg, ui::kIdCheck, ui::Dlu(130, 79, 22, 20), Qt::AlignHCenter);
  for (const KeyPlace& key : kKeys) {
    auto* face = new ui::CClickLabel(form.get(), hDlg, key.id);  // owned by the form
    // The normal picture is kept so that ShowKeyFace can restore it or build an inverted copy from
    // it.
    keyFaces_[key.id] = dialogs::KeypadKeyPicture(key.bitmap);
    face->setPixmap(keyFaces_[key.id]);
    // Only the top-left corner of the 32 x 30 dialog-unit box is used.
    const QRect at = ui::Dlu(key.x, key.y, 32, 30);
    // A picture control takes the size of its picture.
    face->setGeometry(at.x(), at.y(), dialogs::kKeyPictureSize, dialogs::kKeyPictureSize);
  }
  return form;
}

void CDlgRut2::OnInitDialog() {
  LogMsg("CDlgRut2::OnInitDialog");
  Form()->Control(ui::kIdNumber)->setFont(displayFont_);
  Form()->Control(ui::kIdCheck)->setFont(displayFont_);
  // Each opening starts with the number field active.
  fCheckActive_ = false;
  InitCommon();
  if (!Rut().IsEmpty()) {
    number_ = std::string(Rut().Text().substr(0, kRutDigits));
    // The same text layout as CDlgRut reads: the number first, then the check character one
    // position past kRutDigits.
    check_ = std::string(1, Rut().Text()[kRutDigits + 1]);
    ShowNumber();
    ShowCheck();
  }
  PaintFields();
}

platform::LRESULT CDlgRut2::WndProc(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam) {
  if (msg == platform::WM_TIMER) {
    // Timer messages with another id are swallowed too.
    if (wParam == kFlashTimer) OnFlashEnd();
    return 0;
  }
  if (msg == platform::WM_COMMAND) {
    const int id = static_cast<int>(platform::LoWord(wParam));
    if (id == ui::kIdAceptar)
      OnAceptar();
    else if (id == ui::kIdTerminar)
      EndDialog(kTerminado);
    else if (id == ui::kIdNumber || id == ui::kIdCheck)
      SetActive(id == ui::kIdCheck);
    else if (IsKey(id))
      OnKey(id);
    return 0;
  }
  return CRutEntry::WndProc(msg, wParam, lParam);
}

void CDlgRut2::OnEnd() {
  // The timer is pending only while a key is flashed, so it is killed only then.
  if (flashKey_ != 0) platform::KillTimer(Window(), kFlashTimer);
}

void CDlgRut2::OnKey(int id) {
  // flashKey_ doubles as the busy flag; the erase key also flashes, so it is blocked the same way.
  if (flashKey_ != 0) return;  // pressed again before the flash ended
  flashKey_ = id;
  ShowKeyFace(id, true);
  // OnFlashEnd runs when this timer fires, about kFlashMs later.
  platform::SetTimer(Window(), kFlashTimer, kFlashMs);

  if (id == kIdKeyErase) {
    if (fCheckActive_) {
      check_.clear();
      ShowCheck();
    } else if (number_.empty()) {
      platform::MessageBeep(platform::MB_ICONERROR);
    } else {
      number_.pop_back();
      ShowNumber();
    }
    return;
  }
  // A digit comes from its offset from kIdKey0; kIdKey0 + 7 gives '7'.
  const char c = id == kIdKeyK ? 'K' : static_cast<char>('0' + (id - kIdKey0));
  // In the check field any key, digit or "K", replaces the single character.
  if (fCheckActive_) {
    check_.assign(1, c);
    ShowCheck();
  } else if (c == 'K' || number_.size() >= kMaxDigits) {
    platform::MessageBeep(platform::MB_ICONERROR);
  } else {
    number_ += c;
    ShowNumber();
  }
}

void CDlgRut2::OnFlashEnd() {
  platform::KillTimer(Window(), kFlashTimer);
  // The guard covers a timer firing after OnKey was not the one that armed it.
  if (flashKey_ != 0) ShowKeyFace(flashKey_, false);
  flashKey_ = 0;
}

void CDlgRut2::OnAceptar() {
  // As in CDlgRut, an empty number toggles the check-digit mode; here the check is also cleared
  // and the number field made active.
  if (number_.empty()) {
    ToggleNoCheckDigit();
    check_.clear();
    SetActive(false);
    return;
  }
  // A blank check field sends '\0'; with the check-digit mode off a space is sent whatever the
  // field holds.
  char check = '\0';
  if (fNoCheckDigit_)
    check = ' ';
  else if (!check_.empty())
    check = check_[0];
  if (!Acceptable(number_, check)) {
    ShowInvalid();
    // The colours are reapplied after the invalid notice.
    PaintFields();
    return;
  }
  Accept(number_, check);
}

void CDlgRut2::SetActive(bool check) {
  fCheckActive_ = check;
  PaintFields();
}

void CDlgRut2::ShowNumber() {
  // number_ itself never holds the trailing space.
  Form()->SetText(ui::kIdNumber, number_ + " ");
}

void CDlgRut2::ShowCheck() {
  Form()->SetText(ui::kIdCheck, check_);
}

void CDlgRut2::PaintFields() {
  for (int id : {ui::kIdNumber, ui::kIdCheck}) {
    QWidget* field = Form()->Control(id);
    QPalette colours = field->palette();
    // A field is active when its kind matches the flag: the number field while fCheckActive_ is
    // false, the check field while it is true.
    const bool active = (id == ui::kIdCheck) == fCheckActive_;
    colours.setColor(QPalette::Window, active ? kActiveColour : kInactiveColour);
    colours.setColor(QPalette::WindowText, Qt::black);
    field->setPalette(colours);
    field->update();
  }
}

void CDlgRut2::ShowKeyFace(int id, bool inverted) {
  auto* face = qobject_cast<QLabel*>(Form()->Control(id));
  auto it = keyFaces_.find(id);
  // Nothing is drawn when the control is not a QLabel or no picture was stored for the id.
  if (!face || it == keyFaces_.end()) return;
  if (!inverted) {
    face->setPixmap(it->second);
    return;
  }
  // The inverted picture is built anew from the stored one on each press; the stored picture is
  // never changed.
  QImage image = it->second.toImage();
  image.invertPixels();
  face->setPixmap(QPixmap::fromImage(image));
}
