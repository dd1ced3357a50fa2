// The keypad RUT entry: the keys and their flash, the two fields and which one the keys write
// to, the number's ten-digit limit and the beeps, and the same acceptance rules as the keyboard
// dialog.

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <string>

#include "dlg_rut2.h"
#include "platform/window.h"
#include "rut_dialog_fixture.h"
#include "rut_form.h"

namespace {

// Fixture for the keypad dialog: each test drives its own `dlg`, and the base class records every
// beep and box the dialog raises in `prompts`.
class DlgRut2Test : public RutDialogFixture {
 protected:
  // TipoRut and idRut are set before Create because the prompt text and whether the check field
  // shows both follow them. ASSERT_TRUE inside a void helper returns only from the helper, so a
  // failed Create is reported but the test body still runs.
  void Open(int tipo = 0, const char* idRut = "RUT") {
    dlg.TipoRut = tipo;
    dlg.idRut = idRut;
    ASSERT_TRUE(dlg.Create("DdLogin"));
  }
  // Maps a key character to its control: 'K' and '<' have their own ids, and digits are offsets
  // from kIdKey0, e.g. '7' gives kIdKey0 + 7.
  static int KeyId(char c) {
    if (c == 'K') return CDlgRut2::kIdKeyK;
    if (c == '<') return CDlgRut2::kIdKeyErase;
    return CDlgRut2::kIdKey0 + (c - '0');
  }
  // A press whose flash has ended (the flash timer's message, as the timer sends it).
  void Press(char c) {
    // The flash must end after each click because a click while a key is flashed is dropped;
    // without EndFlash, every press after the first in Keys would be lost.
    Click(dlg, KeyId(c));
    EndFlash();
  }
  // Presses the characters in order up to the terminating NUL; an empty string presses nothing.
  void Keys(const char* keys) {
    for (const char* k = keys; *k; ++k)
      Press(*k);
  }
  void EndFlash() {
    // Delivers the timer message at once with the flash timer's id as wParam, so the tests do not
    // wait for the real timer.
    platform::SendMessage(dlg.Window(), platform::WM_TIMER, CDlgRut2::kFlashTimer, 0);
  }
  // The tests read the active field as white (255) and the inactive one as grey (192) from the
  // Window role of its palette.
  QColor FieldColour(int id) { return Control(dlg, id)->palette().color(QPalette::Window); }
  // The key face as an image, so it can be compared pixel for pixel before, during and after a
  // flash.
  QImage Face(int id) { return qobject_cast<QLabel*>(Control(dlg, id))->pixmap().toImage(); }

  CDlgRut2 dlg;
};

TEST_F(DlgRut2Test, KeysEnterNumberAndCheck) {
  Open();
  EXPECT_EQ(Text(dlg, ui::kIdPrompt),
            platform::Cp1252ToUtf8("Ingrese su RUT y D\xEDgito Verificador"));
  // The number field shows the digits followed by a blank, while Number() returns the digits
  // alone.
  Keys("12345678");
  EXPECT_EQ(Text(dlg, ui::kIdNumber), "12345678 ");
  EXPECT_EQ(FieldColour(ui::kIdNumber), QColor(255, 255, 255));
  EXPECT_EQ(FieldColour(ui::kIdCheck), QColor(192, 192, 192));
  // Clicking a field makes it the one the keys write to and swaps the two fields' colours.
  Click(dlg, ui::kIdCheck);
  EXPECT_TRUE(dlg.CheckActive());
  EXPECT_EQ(FieldColour(ui::kIdNumber), QColor(192, 192, 192));
  EXPECT_EQ(FieldColour(ui::kIdCheck), QColor(255, 255, 255));
  // In the check field '<' removes the 4, leaving only the 5.
  Keys("4<5");
  EXPECT_EQ(Text(dlg, ui::kIdCheck), "5");
  SaveScreenshot(dlg, "dlg_rut2_keypad.png");
  Click(dlg, ui::kIdAceptar);
  EXPECT_EQ(dlg.Result(), CDlgRut2::kAceptado);
  // Eight digits are stored padded with zeros on the left to ten: 12345678 becomes 0012345678.
  EXPECT_EQ(dlg.Rut().Text(), "0012345678-5");
  // A valid entry raises neither a beep nor a box.
  EXPECT_TRUE(prompts.empty());
}

// Beeps() is cumulative: erasing an empty field gives 1, an eleventh digit 2 and 'K' in the number
// 3, while a plain erase adds none.
TEST_F(DlgRut2Test, NumberFieldBeepsAndKeepsItsRules) {
  Open();
  Press('<');  // nothing to erase
  EXPECT_EQ(Beeps(), 1);
  Keys("1234567890");
  Press('1');  // an eleventh digit
  EXPECT_EQ(Beeps(), 2);
  EXPECT_EQ(dlg.Number(), "1234567890");
  Press('K');  // "K" belongs to the check character
  EXPECT_EQ(Beeps(), 3);
  EXPECT_EQ(dlg.Number(), "1234567890");
  Press('<');
  EXPECT_EQ(Text(dlg, ui::kIdNumber), "123456789 ");
  EXPECT_EQ(Beeps(), 3);
  // All three refusals here are beeps carrying MB_ICONERROR flags, and none of them opens a box.
  for (const auto& p : prompts)
    EXPECT_EQ(p.flags, platform::MB_ICONERROR);
  EXPECT_EQ(Boxes(), 0);
}

// The check field takes 'K', and '<' erases only in whichever field is active.
TEST_F(DlgRut2Test, CheckFieldTakesKAndIsErased) {
  Open();
  Keys("6");
  Click(dlg, ui::kIdCheck);
  Keys("K");
  EXPECT_EQ(Text(dlg, ui::kIdCheck), "K");
  Keys("<");
  EXPECT_EQ(Text(dlg, ui::kIdCheck), "");
  Keys("K");
  Click(dlg, ui::kIdNumber);
  EXPECT_FALSE(dlg.CheckActive());
  Keys("<");  // erases in the number, not the check character
  EXPECT_EQ(dlg.Number(), "");
  EXPECT_EQ(dlg.Check(), "K");
  Keys("6");
  Click(dlg, ui::kIdAceptar);
  // The single digit 6 is stored padded to ten digits with the 'K' after the dash.
  EXPECT_EQ(dlg.Rut().Text(), "0000000006-K");
}

// A press while a key is flashed is dropped; the face is inverted during the flash only.
TEST_F(DlgRut2Test, PressDuringFlashIsDropped) {
  Open();
  const QImage normal = Face(CDlgRut2::kIdKey0 + 7);
  Click(dlg, CDlgRut2::kIdKey0 + 7);
  EXPECT_EQ(dlg.FlashedKey(), CDlgRut2::kIdKey0 + 7);
  QImage inverted = normal;
  inverted.invertPixels();
  EXPECT_EQ(Face(CDlgRut2::kIdKey0 + 7), inverted);
  // Both clicks land during the flash and are dropped, whether they are on the same key or on
  // another one.
  Click(dlg, CDlgRut2::kIdKey0 + 7);
  Click(dlg, CDlgRut2::kIdKey0 + 3);
  EXPECT_EQ(dlg.Number(), "7");
  EndFlash();
  // FlashedKey() returns 0 when no key is flashed.
  EXPECT_EQ(dlg.FlashedKey(), 0);
  EXPECT_EQ(Face(CDlgRut2::kIdKey0 + 7), normal);
  Press('3');
  EXPECT_EQ(dlg.Number(), "73");
}

// The flash ends by itself through the dialog's timer.
TEST_F(DlgRut2Test, FlashTimerEndsTheFlash) {
  Open();
  Click(dlg, CDlgRut2::kIdKey0 + 1);
  ASSERT_EQ(dlg.FlashedKey(), CDlgRut2::kIdKey0 + 1);
  // Processes events for up to 10000 ms until the dialog's own timer clears the flash, and fails
  // if that never happens.
  EXPECT_TRUE(QTest::qWaitFor([this] { return dlg.FlashedKey() == 0; }, 10000));
  Click(dlg, CDlgRut2::kIdKey0 + 2);
  EXPECT_EQ(dlg.Number(), "12");
}

// The label "RUN" is used in the error text. A refused Aceptar gives a beep, then a box captioned
// "Error" owned by the dialog's window, and leaves the check field active (white).
TEST_F(DlgRut2Test, InvalidRutIsRefused) {
  Open(0, "RUN");
  Keys("12345678");
  Click(dlg, ui::kIdCheck);
  Keys("4");
  Click(dlg, ui::kIdAceptar);
  EXPECT_FALSE(dlg.Ended());
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].kind, platform::UserPrompt::Kind::kBeep);
  EXPECT_EQ(prompts[1].text,
            std::string("Su n\xFAmero de ") + "RUN" + " no es v\xE1lido\nCorrija y reintente");
  EXPECT_EQ(prompts[1].caption, "Error");
  EXPECT_EQ(prompts[1].owner, dlg.Window());
  EXPECT_EQ(FieldColour(ui::kIdCheck), QColor(255, 255, 255));
  // Number 0 is refused whatever the check character.
  Click(dlg, ui::kIdNumber);
  // Eight erases clear all eight digits before the 0 is entered, which leaves the number 0.
  Keys("<<<<<<<<0");
  Click(dlg, ui::kIdCheck);
  Keys("0");
  Click(dlg, ui::kIdAceptar);
  EXPECT_FALSE(dlg.Ended());
  // Boxes() counts both refusals so far, one box per refused Aceptar.
  EXPECT_EQ(Boxes(), 2);
}

// Type 1 drops the check part of the prompt and hides the check field; the number is stored padded
// with a blank as its check character.
TEST_F(DlgRut2Test, TypeOneAcceptsWithoutCheck) {
  Open(1);
  EXPECT_EQ(Text(dlg, ui::kIdPrompt), "Ingrese su RUT");
  EXPECT_FALSE(Control(dlg, ui::kIdCheck)->isVisible());
  Keys("42");
  Click(dlg, ui::kIdAceptar);
  EXPECT_EQ(dlg.Result(), CDlgRut2::kAceptado);
  EXPECT_EQ(dlg.Rut().Text(), "0000000042- ");
}

// Type 7 is accepted without any check character, and a blank is stored in its place.
TEST_F(DlgRut2Test, OtherTypesAreNotValidated) {
  Open(7);
  Keys("12345678");
  Click(dlg, ui::kIdAceptar);  // no check character: a blank
  EXPECT_EQ(dlg.Result(), CDlgRut2::kAceptado);
  EXPECT_EQ(dlg.Rut().Text(), "0012345678- ");
}

// Aceptar with an empty number toggles no-check mode. The first press hides and clears the check
// field and makes the number field active; the second press shows the field again, and neither
// press ends the dialog.
TEST_F(DlgRut2Test, EmptyAceptarSwitchesTheCheckField) {
  Open();
  Click(dlg, ui::kIdCheck);
  Keys("5");
  Click(dlg, ui::kIdAceptar);
  EXPECT_TRUE(dlg.NoCheckDigit());
  EXPECT_FALSE(Control(dlg, ui::kIdCheck)->isVisible());
  EXPECT_FALSE(dlg.CheckActive());
  EXPECT_EQ(Text(dlg, ui::kIdCheck), "");
  Click(dlg, ui::kIdAceptar);
  EXPECT_FALSE(dlg.NoCheckDigit());
  EXPECT_TRUE(Control(dlg, ui::kIdCheck)->isVisible());
  EXPECT_FALSE(dlg.Ended());
}

// The preset must be given before Open. The field shows the lower-case k as "K" and the number
// padded to ten digits with a trailing blank.
TEST_F(DlgRut2Test, PresetRutFillsTheFields) {
  CRut preset;
  preset.Set("6-k");
  dlg.PresetRut(preset);
  Open();
  EXPECT_EQ(Text(dlg, ui::kIdNumber), "0000000006 ");
  EXPECT_EQ(Text(dlg, ui::kIdCheck), "K");
  Click(dlg, ui::kIdAceptar);
  EXPECT_EQ(dlg.Rut().Text(), "0000000006-K");
}

// Terminar ends the dialog while key 2 is still flashed, and the RUT stays empty although the
// digit 1 was entered.
TEST_F(DlgRut2Test, TerminarDuringFlashEnds) {
  Open();
  Keys("1");
  Click(dlg, CDlgRut2::kIdKey0 + 2);
  Click(dlg, ui::kIdTerminar);
  EXPECT_EQ(dlg.Result(), CDlgRut2::kTerminado);
  EXPECT_TRUE(dlg.Rut().IsEmpty());
}

}  // namespace
