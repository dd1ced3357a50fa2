#pragma once
// What the two RUT dialogs share: the identifier's type and label they are given, the prompt
// built from them, the no-check-digit mode, the acceptance rule and its error message, and the
// RUT they end with.
//
// Use: construct, set TipoRut and idRut (and PresetRut when a RUT is to be offered), then
// DoModal("DdLogin") (or Create and RunLoop). The result is kAceptado with Rut() holding the
// entered RUT, or kTerminado.

#include <QPixmap>

#include <string>
#include <string_view>

#include "modal_dialog.h"
#include "rut.h"
#include "rut_form.h"

namespace ui {

class CRutEntry : public dialogs::CModalDialogOf<CRutForm> {
 public:
  static constexpr int kAceptado = 0;   // "Aceptar" with acceptable input
  static constexpr int kTerminado = 5;  // "Terminar", Escape, closing the window or a quit

  // 0: a RUT with its check digit, validated. Any other value: accepted as typed; 1 also goes
  // without a check character.
  int TipoRut = 0;
  // The identifier's label, Windows-1252.
  std::string idRut = "RUT";

  // The RUT the fields show at start when it is not the empty RUT. Before Create.
  void PresetRut(const CRut& rut) { rut_ = rut; }
  // The entered RUT once the dialog closed with kAceptado; otherwise the preset one (the empty
  // RUT unless preset).
  const CRut& Rut() const { return rut_; }

  // The banner picture across the top; before or after Create.
  void SetBanner(const QPixmap& picture);

  bool NoCheckDigit() const { return fNoCheckDigit_; }

  // "Ingrese su " idRut, and " y Dígito Verificador" unless TipoRut is 1 (Windows-1252).
  static std::string Prompt(int tipoRut, std::string_view idRut);

 protected:
  CRutEntry();

  CRutForm* Form() const { return Widget(); }
  // Prompt, the check-character field hidden for type 1.
  void InitCommon();
  // Toggles the no-check-digit mode; the check-character field is cleared, and shown when the
  // mode is off.
  void ToggleNoCheckDigit();
  // True when `number` and `check` may close the dialog: any input for a type other than 0,
  // else a valid RUT. `check` is 0 when none was entered.
  bool Acceptable(std::string_view number, char check) const;
  // The error beep and the "not valid" message box, owned by the dialog.
  void ShowInvalid();
  // Keeps the RUT of `number` and `check` and closes with kAceptado.
  void Accept(std::string_view number, char check);

  bool fNoCheckDigit_ = false;

 private:
  CRut rut_;
  QPixmap banner_;
};

}  // namespace ui
