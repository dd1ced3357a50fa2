/*
 * Implements what both RUT dialogs share on top of their form. InitCommon sets the prompt and
 * whether the check field is shown, from TipoRut and idRut, and needs the form to exist. The
 * subclass passes the entered input to Acceptable, then calls Accept or ShowInvalid.
 */
#include "rut_entry.h"

#include "platform/user_prompt.h"
#include "rut_form.h"

namespace ui {
namespace {

constexpr const char* kPromptStart = "Ingrese su ";
constexpr const char* kPromptCheck = " y D\xEDgito Verificador";
constexpr const char* kInvalidStart = "Su n\xFAmero de ";
constexpr const char* kInvalidEnd = " no es v\xE1lido\nCorrija y reintente";
constexpr const char* kErrorCaption = "Error";

}  // namespace

CRutEntry::CRutEntry() : CModalDialogOf(kTerminado, platform::IDCANCEL, Unseen::kRefused) {}

std::string CRutEntry::Prompt(int tipoRut, std::string_view idRut) {
  std::string prompt = kPromptStart;
  prompt += idRut;
  // For example Prompt(1, "RUT") gives "Ingrese su RUT" alone; any other type gets the check-digit
  // phrase appended.
  if (tipoRut != 1) prompt += kPromptCheck;
  return prompt;
}

void CRutEntry::SetBanner(const QPixmap& picture) {
  banner_ = picture;
  // Before Create there is no form, so the picture is only kept, and InitCommon applies it later.
  if (Form()) Form()->SetBanner(banner_);
}

void CRutEntry::InitCommon() {
  if (!banner_.isNull()) Form()->SetBanner(banner_);
  Form()->SetText(kIdPrompt, Prompt(TipoRut, idRut));
  if (TipoRut == 1) {
    Form()->ShowControl(kIdCheck, false);
    // Type 1 starts in no-check-digit mode with the field hidden.
    fNoCheckDigit_ = true;
  }
}

void CRutEntry::ToggleNoCheckDigit() {
  fNoCheckDigit_ = !fNoCheckDigit_;
  // Clearing the field keeps a digit typed earlier from staying hidden in it.
  Form()->SetText(kIdCheck, "");
  Form()->ShowControl(kIdCheck, !fNoCheckDigit_);
}

bool CRutEntry::Acceptable(std::string_view number, char check) const {
  // Only type 0 is validated; type 2, for example, accepts "123" with no check character.
  return TipoRut != 0 || !RutInvalido(number, check);
}

void CRutEntry::ShowInvalid() {
  platform::MessageBeep(platform::MB_ICONERROR);  // the hand
  // idRut names the identifier in the message, as it does in the prompt.
  platform::MessageBox(Window(), kInvalidStart + idRut + kInvalidEnd, kErrorCaption,
                       platform::MB_ICONERROR);
}

void CRutEntry::Accept(std::string_view number, char check) {
  // The RUT is stored before EndDialog, so Rut() holds it once DoModal returns kAceptado.
  rut_.SetParts(number, check);
  EndDialog(kAceptado);
}

}  // namespace ui
