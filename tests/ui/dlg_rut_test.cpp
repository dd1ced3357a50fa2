// The keyboard RUT entry: what it accepts and stores for each identifier type, what it refuses
// and how it says so, the switch of the check-character field, the ten-digit number field, and
// its ways to end.

#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "dlg_rut.h"
#include "platform/window.h"
#include "rut_dialog_fixture.h"
#include "rut_form.h"

namespace {

// Written in CP1252 bytes; U() converts such text for comparison with a control's UTF-8 text.
constexpr const char* kPromptRut = "Ingrese su RUT y D\xEDgito Verificador";
// The refusal text for the label "RUT". Tests that use another label build their own expected
// text.
constexpr const char* kInvalidRut =
    "Su n\xFAmero de "
    "RUT"
    " no es v\xE1lido\nCorrija y reintente";

std::string U(const char* cp1252) {
  return platform::Cp1252ToUtf8(cp1252);
}

class DlgRutTest : public RutDialogFixture {
 protected:
  // A dialog of type `tipo` made and shown.
  void Open(int tipo, const char* idRut = "RUT") {
    dlg.TipoRut = tipo;
    dlg.idRut = idRut;
    ASSERT_TRUE(dlg.Create("DdLogin"));
  }
  // Types into both fields and clicks Aceptar; an empty check string types nothing, so the check
  // field keeps what it held.
  void Enter(const char* number, const char* check) {
    Type(dlg, ui::kIdNumber, number);
    Type(dlg, ui::kIdCheck, check);
    Click(dlg, ui::kIdAceptar);
  }

  CDlgRut dlg;
};

// One row of the entry table; `stored` is the expected RUT text, or nullptr when the entry is
// refused.
struct EntryCase {
  const char* name;
  int tipo;
  const char* number;
  const char* check;
  const char* stored;  // nullptr: refused
};

// Lets gtest print a row by its name instead of its raw bytes.
void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

class DlgRutEntryTest : public DlgRutTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(DlgRutEntryTest, AcceptsOrRefuses) {
  const EntryCase& c = GetParam();
  Open(c.tipo);
  Enter(c.number, c.check);
  // Accepted: the dialog has ended, its window handle has become 0, and no box was shown.
  if (c.stored) {
    EXPECT_TRUE(dlg.Ended());
    EXPECT_EQ(dlg.Result(), CDlgRut::kAceptado);
    EXPECT_EQ(dlg.Rut().Text(), c.stored);
    EXPECT_EQ(Boxes(), 0);
    EXPECT_EQ(dlg.Window(), 0u);
  } else {
    EXPECT_FALSE(dlg.Ended());
    EXPECT_EQ(dlg.Result(), CDlgRut::kTerminado);
    EXPECT_TRUE(dlg.Rut().IsEmpty());
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].kind, platform::UserPrompt::Kind::kBeep);
    EXPECT_EQ(prompts[0].flags, platform::MB_ICONERROR);
    EXPECT_EQ(prompts[1].text, kInvalidRut);
    EXPECT_EQ(prompts[1].caption, "Error");
    EXPECT_EQ(prompts[1].flags, platform::MB_ICONERROR);
    EXPECT_EQ(prompts[1].owner, dlg.Window());
    EXPECT_EQ(dlg.Widget()->focusWidget(), Control(dlg, ui::kIdNumber));
  }
}

// The name generator uses each row's name, so every name must be unique and valid as a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DlgRutEntryTest,
    ::testing::Values(EntryCase{"Valid", 0, "12345678", "5", "0012345678-5"},
                      EntryCase{"WrongCheck", 0, "12345678", "4", nullptr},
                      EntryCase{"NumberZero", 0, "0", "0", nullptr},
                      EntryCase{"LeadingZerosOnly", 0, "000", "0", nullptr},
                      EntryCase{"NoCheckCharacter", 0, "12345678", "", nullptr},
                      EntryCase{"LowerK", 0, "6", "k", "0000000006-K"},
                      EntryCase{"LeadingZerosDropped", 0, "012345678", "5", "0012345678-5"},
                      // Other types take what was typed; a missing check character is a blank.
                      EntryCase{"OtherTypeWrongCheck", 2, "12345678", "4", "0012345678-4"},
                      EntryCase{"OtherTypeNoCheck", 3, "99", "", "0000000099- "},
                      EntryCase{"OtherTypeZero", 2, "0", "7", "0000000000-7"}),
    [](const ::testing::TestParamInfo<EntryCase>& row) { return std::string(row.param.name); });

// Type 0 shows the check field and puts focus on the number field.
TEST_F(DlgRutTest, PromptNamesTheLabel) {
  Open(0);
  EXPECT_EQ(Text(dlg, ui::kIdPrompt), U(kPromptRut));
  EXPECT_TRUE(Control(dlg, ui::kIdCheck)->isVisible());
  EXPECT_EQ(dlg.Widget()->focusWidget(), Control(dlg, ui::kIdNumber));
  Type(dlg, ui::kIdNumber, "12345678");
  Type(dlg, ui::kIdCheck, "5");
  SaveScreenshot(dlg, "dlg_rut_tipo0.png");
}

TEST_F(DlgRutTest, OwnLabelInPromptAndMessage) {
  Open(0, "RUN");
  EXPECT_EQ(Text(dlg, ui::kIdPrompt), U("Ingrese su RUN y D\xEDgito Verificador"));
  Enter("12345678", "4");
  ASSERT_EQ(Boxes(), 1);
  EXPECT_EQ(prompts.back().text,
            std::string("Su n\xFAmero de ") + "RUN" + " no es v\xE1lido\nCorrija y reintente");
}

// Type 1 starts in no-check mode with the check part dropped from the prompt, and it stores 4711
// as "0000004711- ".
TEST_F(DlgRutTest, TypeOneHasNoCheckField) {
  Open(1, "Pasaporte");
  EXPECT_EQ(Text(dlg, ui::kIdPrompt), U("Ingrese su Pasaporte"));
  EXPECT_FALSE(Control(dlg, ui::kIdCheck)->isVisible());
  EXPECT_TRUE(dlg.NoCheckDigit());
  Type(dlg, ui::kIdNumber, "4711");
  SaveScreenshot(dlg, "dlg_rut_tipo1.png");
  Click(dlg, ui::kIdAceptar);
  EXPECT_EQ(dlg.Result(), CDlgRut::kAceptado);
  EXPECT_EQ(dlg.Rut().Text(), "0000004711- ");
}

// Unlike a refused entry, toggling the check field with an empty number raises no beep and no box.
TEST_F(DlgRutTest, EmptyAceptarSwitchesTheCheckField) {
  Open(0);
  Type(dlg, ui::kIdCheck, "5");
  Click(dlg, ui::kIdAceptar);
  EXPECT_FALSE(dlg.Ended());
  EXPECT_TRUE(dlg.NoCheckDigit());
  EXPECT_FALSE(Control(dlg, ui::kIdCheck)->isVisible());
  EXPECT_EQ(Text(dlg, ui::kIdCheck), "");
  Click(dlg, ui::kIdAceptar);
  EXPECT_FALSE(dlg.NoCheckDigit());
  EXPECT_TRUE(Control(dlg, ui::kIdCheck)->isVisible());
  EXPECT_TRUE(prompts.empty());
}

// In no-check mode the type 0 check character is a blank, and the entry is refused with one box.
TEST_F(DlgRutTest, NoCheckModeRefusesEveryTypeZeroRut) {
  Open(0);
  Click(dlg, ui::kIdAceptar);  // check field off: the check character is a blank
  Enter("12345678", "");
  EXPECT_FALSE(dlg.Ended());
  EXPECT_EQ(Boxes(), 1);
}

// The field keeps ten digits, so the number validated is the number stored.
TEST_F(DlgRutTest, NumberFieldTakesTenDigitsOnly) {
  Open(0);
  // The field drops the non-digit and everything past ten digits: "12a34567890123" leaves
  // "1234567890".
  Type(dlg, ui::kIdNumber, "12a34567890123");
  EXPECT_EQ(Text(dlg, ui::kIdNumber), "1234567890");
  // A one-character, NUL-terminated string holding the check character that DigitoVerificador
  // computes for the ten digits.
  const char check[] = {DigitoVerificador("1234567890"), 0};
  Type(dlg, ui::kIdCheck, check);
  Click(dlg, ui::kIdAceptar);
  EXPECT_EQ(dlg.Result(), CDlgRut::kAceptado);
  // A full ten-digit number is stored without padding.
  EXPECT_EQ(dlg.Rut().Text(), std::string("1234567890-") + check);
}

TEST_F(DlgRutTest, CheckFieldTakesOneCharacter) {
  Open(0);
  // The check field keeps only its first character.
  Type(dlg, ui::kIdCheck, "54");
  EXPECT_EQ(Text(dlg, ui::kIdCheck), "5");
}

TEST_F(DlgRutTest, PresetRutFillsTheFields) {
  CRut preset;
  preset.Set("12345678-5");
  dlg.PresetRut(preset);
  Open(0);
  // The keyboard field shows the padded number with no trailing blank, unlike the keypad field.
  EXPECT_EQ(Text(dlg, ui::kIdNumber), "0012345678");
  EXPECT_EQ(Text(dlg, ui::kIdCheck), "5");
  Click(dlg, ui::kIdAceptar);
  EXPECT_EQ(dlg.Rut().Text(), "0012345678-5");
}

TEST_F(DlgRutTest, ReturnAccepts) {
  Open(0);
  Type(dlg, ui::kIdNumber, "12345678");
  Type(dlg, ui::kIdCheck, "5");
  // Return in the check field accepts just as the Aceptar button does.
  QTest::keyClick(Control(dlg, ui::kIdCheck), Qt::Key_Return);
  EXPECT_EQ(dlg.Result(), CDlgRut::kAceptado);
}

// Terminar, Escape and closing the window end with 5 and leave the RUT empty.
TEST_F(DlgRutTest, WaysToTerminar) {
  // Each pass uses a fresh dialog, so the three ways of ending do not share any state.
  for (int way = 0; way < 3; ++way) {
    CDlgRut d;
    ASSERT_TRUE(d.Create("DdLogin"));
    Type(d, ui::kIdNumber, "12345678");
    Type(d, ui::kIdCheck, "5");
    if (way == 0) Click(d, ui::kIdTerminar);
    if (way == 1) QTest::keyClick(Control(d, ui::kIdNumber), Qt::Key_Escape);
    if (way == 2) d.Widget()->close();
    // Streaming `way` marks which way failed.
    EXPECT_TRUE(d.Ended()) << way;
    EXPECT_EQ(d.Result(), CDlgRut::kTerminado) << way;
    EXPECT_TRUE(d.Rut().IsEmpty()) << way;
    EXPECT_FALSE(d.Widget()->isVisible()) << way;
  }
}

TEST_F(DlgRutTest, LoopEndsWithTheDialog) {
  Open(0);
  // A zero-delay timer fires only once RunLoop is running, so the entry happens inside the
  // dialog's loop.
  QTimer::singleShot(0, [this] { Enter("12345678", "5"); });
  EXPECT_EQ(dlg.RunLoop(), CDlgRut::kAceptado);
  // A depth of 0 shows that the dialog's loop has left the message-loop stack.
  EXPECT_EQ(platform::MessageLoopDepth(), 0);
}

// A quit of the program ends the dialog as Terminar and still reaches the loop below.
TEST_F(DlgRutTest, QuitWhileOpenEndsItAndGoesOn) {
  // The outer loop is RunMessageLoop. Inside it the dialog runs its own loop, and a quit with code
  // 9 is posted from within; the dialog ends as kTerminado and the outer loop then returns 9.
  int inner = -1;
  QTimer::singleShot(0, [&] {
    Open(0);
    QTimer::singleShot(0, [] { platform::PostQuitMessage(9); });
    inner = dlg.RunLoop();
  });
  EXPECT_EQ(platform::RunMessageLoop(), 9);
  EXPECT_EQ(inner, CDlgRut::kTerminado);
}

}  // namespace
