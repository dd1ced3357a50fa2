#pragma once
// CDlgRut: the RUT entry for a keyboard. Two edit fields, the number (digits only, right-aligned,
// at most ten digits: a RUT holds no more) and the check character, under the prompt. "Aceptar"
// with an empty number switches the check-character field off and on again (for identifiers
// without one); otherwise it closes with the entered RUT when it is acceptable (see CRutEntry),
// or beeps and says the number is not valid. "Terminar" closes with kTerminado.

#include <memory>

#include "platform/messages.h"
#include "rut.h"
#include "rut_entry.h"

class CDlgRut : public ui::CRutEntry {
 public:
  // The number field's limit.
  static constexpr int kMaxDigits = static_cast<int>(kRutDigits);

  CDlgRut() = default;

 private:
  std::unique_ptr<QWidget> MakeWidget(platform::HWND hDlg) override;
  void OnInitDialog() override;
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam,
                            platform::LPARAM lParam) override;
  void OnAceptar();
};
