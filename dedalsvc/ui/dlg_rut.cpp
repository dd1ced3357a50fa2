/*
 * Builds the keyboard RUT dialog's form and handles its commands. MakeWidget lays out a
 * digits-only number field and a one-character check field and chains the tab order through both
 * buttons. OnInitDialog fills the fields from a RUT already held. WndProc routes Aceptar and
 * Terminar, and OnAceptar turns the field texts into the number and check character that CRutEntry
 * judges.
 */
#include "dlg_rut.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <string>

#include "rut_form.h"
#include "trace.h"

namespace {

QLineEdit* MakeEdit(ui::CRutForm* form, int id, const QRect& where, int maxLength) {
  auto* edit = new QLineEdit(form);  // owned by the form
  // The control id becomes the field's name in decimal; an id of 1001 gives "1001".
  edit->setObjectName(QString::number(id));
  edit->setGeometry(where);
  edit->setMaxLength(maxLength);
  return edit;
}

}  // namespace

std::unique_ptr<QWidget> CDlgRut::MakeWidget(platform::HWND hDlg) {
  auto form =
      std::make_unique<ui::CRutForm>(hDlg, 180, 125, ui::Dlu(0, 0, 413, 52),
                                     ui::Dlu(17, 58, 144, 10), QPoint(33, 99), QPoint(95, 99));
  QLineEdit* number = MakeEdit(form.get(), ui::kIdNumber, ui::Dlu(42, 73, 60, 12), kMaxDigits);
  number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The pattern accepts only digits and also the empty text, so the empty-number toggle of
  // OnAceptar stays reachable.
  number->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")),
                                                       number));  // owned by the field
  QLineEdit* check = MakeEdit(form.get(), ui::kIdCheck, ui::Dlu(120, 73, 16, 12), 1);
  QWidget* aceptar = form->Control(ui::kIdAceptar);
  QWidget::setTabOrder(number, check);
  QWidget::setTabOrder(check, aceptar);
  QWidget::setTabOrder(aceptar, form->Control(ui::kIdTerminar));
  return form;
}

void CDlgRut::OnInitDialog() {
  LogMsg("CDlgRut::OnInitDialog");
  InitCommon();
  if (!Rut().IsEmpty()) {
    // The held text has the number in its first kRutDigits characters and the check character at
    // kRutDigits + 1; the character at kRutDigits is skipped.
    Form()->SetText(ui::kIdNumber, std::string(Rut().Text().substr(0, kRutDigits)));
    Form()->SetText(ui::kIdCheck, std::string(1, Rut().Text()[kRutDigits + 1]));
  }
  Form()->Control(ui::kIdNumber)->setFocus();
}

platform::LRESULT CDlgRut::WndProc(platform::UINT msg, platform::WPARAM wParam,
                                   platform::LPARAM lParam) {
  if (msg == platform::WM_COMMAND) {
    switch (platform::LoWord(wParam)) {
      case ui::kIdAceptar:
        OnAceptar();
        return 0;
      case ui::kIdTerminar:
        EndDialog(kTerminado);
        return 0;
      // Any other command is consumed here and never reaches CRutEntry.
      default:
        return 0;
    }
  }
  return CRutEntry::WndProc(msg, wParam, lParam);
}

void CDlgRut::OnAceptar() {
  const std::string number = Form()->Text(ui::kIdNumber);
  // An empty number is not rejected; it switches the check-character field off or on.
  if (number.empty()) {
    ToggleNoCheckDigit();
    return;
  }
  char check = ' ';
  // With the check field switched off, a space stands for the check character; a blank check field
  // passes '\0' for Acceptable to judge.
  if (!fNoCheckDigit_) {
    const std::string typed = Form()->Text(ui::kIdCheck);
    check = typed.empty() ? '\0' : typed[0];
  }
  if (Acceptable(number, check)) {
    Accept(number, check);
    return;
  }
  ShowInvalid();
  // Focus returns to the number field so the user can correct it.
  if (Form()) Form()->Control(ui::kIdNumber)->setFocus();
}
