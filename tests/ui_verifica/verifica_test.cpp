// The verification dialog driven on the offscreen platform: its set-up texts and hands picture
// for several persons, samples handed to its window as the reader posts them (a match, three
// mismatches, equal scores, a template entry that cannot be read), the ways to cancel, and
// screenshots.

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dlg_verifica.h"
#include "dlg_verifica_ids.h"
#include "dlg_verifica_view.h"
#include "engine_fixture.h"
#include "fp_notify_message.h"
#include "hands_picture.h"
#include "platform/user_prompt.h"
#include "trace_capture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using verifica::CDlgVerifica;
using namespace verifica;

// The two colours OrangeEntries accepts in the hands picture's finger entries.
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kOrange = qRgb(255, 128, 64);
// The flags carried by the beep of each mismatching sample, while a match beeps with MB_OK.
constexpr unsigned kErrorBeep = 0x10;

// A finger entry: its number text and, when it carries one, its wire template.
struct Entry {
  std::string number;
  // With no value the entry has no template; the set-up rows show such entries are neither
  // highlighted nor named.
  std::optional<Bytes> wire;
};

// A wire template's bytes as a finger entry keeps them: the wire form and a zero byte.
Bytes EntryTemplate(const Bytes& wire) {
  Bytes t = wire;
  t.push_back(0);
  return t;
}

// A wire template that decrypts to nothing: enough for the texts and pictures.
Bytes UnreadableWire() {
  Bytes wire = {16, 0, 0, 0};
  wire.resize(20, 0x5A);
  return wire;
}

// Gives every person the same RUT, name, sex and msExchange of 2345. nDedos is the entry count,
// but at most kMaxDedos slots are filled.
CPersona MakePerson(const std::vector<Entry>& entries) {
  CPersona person;
  person.Rut.Set("12345678-5");
  person.Nombre = "Juan Soto";
  person.Sexo = "Masculino";
  person.msExchange = 2345;
  person.nDedos = static_cast<int>(entries.size());
  for (std::size_t i = 0; i < entries.size() && i < kMaxDedos; ++i) {
    person.Dedos[i].Dedo = entries[i].number;
    if (entries[i].wire) person.Dedos[i].Template = EntryTemplate(*entries[i].wire);
  }
  return person;
}

// The colour entries 4 to 13 of the hands picture that are orange.
std::vector<int> OrangeEntries(const QImage& hands) {
  std::vector<int> orange;
  // Every finger entry that is not orange must be white, so any other colour fails; the orange
  // ones are returned in ascending order.
  for (int e = artwork::kFirstFingerEntry; e < artwork::kFirstFingerEntry + artwork::kFingerEntries;
       ++e) {
    if (hands.color(e) == kOrange)
      orange.push_back(e);
    else
      EXPECT_EQ(hands.color(e), kWhite) << "entry " << e;
  }
  return orange;
}

// Hands a sample to the dialog's window as the reader does, now (SendMessage) or through the
// loop (PostMessage).
void SendSample(CDlgVerifica& dlg, const Bytes& sample) {
  // The record comes from the reader's allocator and is handled before SendMessage returns; the
  // later RdrBuffersOutstanding checks expect the dialog to release it.
  CSampleRecord* record =
      RdrAllocSampleRecord(sample.data(), static_cast<std::uint32_t>(sample.size()));
  platform::SendMessage(dlg.Window(), WM_FPNOTIFY, RDR_WN_COMPLETED,
                        reinterpret_cast<platform::LPARAM>(record));
}
void PostSample(CDlgVerifica& dlg, const Bytes& sample) {
  CSampleRecord* record =
      RdrAllocSampleRecord(sample.data(), static_cast<std::uint32_t>(sample.size()));
  // Passes a function with the posted message that frees the record through RdrBufferFree.
  platform::PostMessage(dlg.Window(), WM_FPNOTIFY, RDR_WN_COMPLETED,
                        reinterpret_cast<platform::LPARAM>(record),
                        [](platform::LPARAM p) { RdrBufferFree(reinterpret_cast<void*>(p)); });
}

Bytes SampleBytes(const CSample& sample) {
  // Copies the sample's bytes so they outlive the CSample.
  return Bytes(sample.Data->Data(), sample.Data->Data() + sample.Data->Size());
}

void SaveScreenshot(QWidget& view, const char* name) {
  QDir().mkpath(QStringLiteral(DEDAL_SCREENSHOT_DIR));
  const QString path = QStringLiteral(DEDAL_SCREENSHOT_DIR "/") + QString::fromLatin1(name);
  EXPECT_TRUE(view.grab().save(path)) << path.toStdString();
}

// The colour at the centre of a control in a grab of the dialog.
QRgb CentreOf(QWidget& view, int id) {
  auto* control = view.findChild<QWidget*>(QString::number(id));
  // Returns 0 when the control is absent, which fails the red and green checks that follow.
  if (!control) return 0;
  // Grabs the whole view on each call, so the colour reflects the current light state.
  return view.grab().toImage().pixel(control->geometry().center());
}

class VerificaTest : public ::testing::Test {
 protected:
  // Registrations of two fingers, made once: their wire templates and a later impression.
  static void SetUpTestSuite() {
    // Without the driver the vectors stay empty, so Enrolled() is false and the tests that need it
    // skip.
    if (!enginetest::DriverReady()) return;
    for (std::uint64_t seed : {41u, 57u}) {
      auto impressions = enginetest::FourImpressions(seed);
      auto patron = enginetest::Enrol(impressions);
      // For seeds 41 and 57, the exported wire template of the enrolment, plus the second
      // impression of that same enrolment as its probe.
      wires_.push_back(patron->Export(0));
      probes_.push_back(SampleBytes(*impressions[1]));
    }
    // A print from a third seed, used as a finger that matches neither template.
    stranger_ = SampleBytes(*enginetest::SyntheticSample(73));
  }
  static void TearDownTestSuite() {
    wires_.clear();
    probes_.clear();
  }

  void SetUp() override {
    // Only beep flags are kept, and every prompt, boxes included, is answered with 0.
    previous_ = platform::SetUserPromptHandler([this](const platform::UserPrompt& p) {
      if (p.kind == platform::UserPrompt::Kind::kBeep) beeps_.push_back(p.flags);
      return 0;
    });
  }
  void TearDown() override { platform::SetUserPromptHandler(previous_); }

  // Requires the registrations (the engine's driver started).
  bool Enrolled() const { return wires_.size() == 2 && !wires_[0].empty() && !wires_[1].empty(); }

  static inline std::vector<Bytes> wires_;
  static inline std::vector<Bytes> probes_;
  static inline Bytes stranger_;
  std::vector<unsigned> beeps_;
  platform::UserPromptHandler previous_;
};

#define REQUIRE_ENROLLED() \
  if (!Enrolled()) GTEST_SKIP() << "the engine did not start or did not register the prints"

// ---- set-up ----

struct SetUpCase {
  const char* name;
  std::vector<Entry> entries;
  const char* place;
  const char* whichFinger;
  std::vector<int> orange;
};

class VerificaSetUpTest : public VerificaTest, public ::testing::WithParamInterface<SetUpCase> {};

TEST_P(VerificaSetUpTest, InstructionsAndHighlightedFingers) {
  const SetUpCase& c = GetParam();
  CPersona person = MakePerson(c.entries);
  CDlgVerifica dlg(person, 0.0);
  ASSERT_TRUE(dlg.Create("DedalSvc"));
  // The rows fit entry 9 + n for numbers 0 to 4 and 13 − n for 5 to 9, e.g. "3" gives 12 and "6"
  // gives 7, and {"0", "9"} gives {9, 4}, listed as {4, 9}.
  ASSERT_NE(dlg.View(), nullptr);
  EXPECT_EQ(dlg.View()->Text(kIdPlace), c.place);
  EXPECT_EQ(dlg.View()->Text(kIdWhichFinger), c.whichFinger);
  EXPECT_EQ(dlg.View()->Text(kIdOnReader), "sobre el lector");
  // The test compares the highlighted entries with the row and then checks that the control shows
  // the same recoloured picture.
  EXPECT_EQ(OrangeEntries(dlg.HandsPicture()), c.orange);
  // The control shows the recoloured picture.
  EXPECT_EQ(dlg.View()->Picture(kIdHands).convertToFormat(QImage::Format_RGB32),
            dlg.HandsPicture().convertToFormat(QImage::Format_RGB32));
}

// A template that is present but unreadable, enough for the rows where only its presence matters.
const Bytes kAny = UnreadableWire();
INSTANTIATE_TEST_SUITE_P(
    Persons, VerificaSetUpTest,
    ::testing::Values(SetUpCase{"OneFingerNumber6",
                                {{"6", kAny}},
                                "Por favor, coloque su dedo",
                                "INDICE de la mano IZQUIERDA",
                                {7}},
                      SetUpCase{"TwoOfThreeTemplated",
                                {{"0", kAny}, {"4", {}}, {"9", kAny}},
                                "Por favor, coloque alguno",
                                "de los dedos destacados",
                                {4, 9}},
                      // Several entries but one template: the one finger is named.
                      SetUpCase{"ThreeEntriesOneTemplate",
                                {{"2", {}}, {"4", kAny}, {"7", {}}},
                                "Por favor, coloque su dedo",
                                "ME\xD1IQUE de la mano DERECHA",
                                {13}},
                      // Numbers the hands do not have are left off the picture and unnamed.
                      SetUpCase{
                          "NumberOutOfRange", {{"12", kAny}}, "Por favor, coloque su dedo", "", {}},
                      SetUpCase{"NegativeAndValid",
                                {{"-1", kAny}, {"3", kAny}},
                                "Por favor, coloque alguno",
                                "de los dedos destacados",
                                {12}},
                      SetUpCase{"HugeNumber",
                                {{"99999999999999999999", kAny}, {"5", kAny}},
                                "Por favor, coloque alguno",
                                "de los dedos destacados",
                                {8}}),
    [](const auto& row) { return std::string(row.param.name); });

// One row: sex text, exchange time in ms, label, and the expected identity, name and timing lines.
struct LinesCase {
  const char* sexo;
  std::int32_t ms;
  const char* idRut;
  const char* identity;
  const char* name;
  const char* timing;
};

class VerificaLinesTest : public VerificaTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(VerificaLinesTest, IdentityNameAndTiming) {
  const LinesCase& c = GetParam();
  CPersona person = MakePerson({{"1", kAny}});
  person.Sexo = c.sexo;
  person.msExchange = c.ms;
  CDlgVerifica dlg(person, 0.0, CVerificaSettings{c.idRut});
  ASSERT_TRUE(dlg.Create("DedalSvc"));
  EXPECT_EQ(dlg.View()->Text(kIdIdentity), c.identity);
  EXPECT_EQ(dlg.View()->Text(kIdName), c.name);
  EXPECT_EQ(dlg.View()->Text(kIdTiming), c.timing);
  EXPECT_EQ(dlg.View()->Text(kIdMismatch), "");
}

// Only "Femenino" gives "Sr(it)a", and "femenino" gives "Sr". An empty label shows "RUT", the RUT
// is shown with dots, and the ms are shown as seconds with three decimals, e.g. 50 as "T=0.050".
INSTANTIATE_TEST_SUITE_P(Persons, VerificaLinesTest,
                         ::testing::Values(LinesCase{"Femenino", 2345, "", "RUT:  12.345.678-5",
                                                     "Sr(it)a:  Juan Soto", "T=2.345 secs"},
                                           LinesCase{"Masculino", 50, "DNI", "DNI:  12.345.678-5",
                                                     "Sr:  Juan Soto", "T=0.050 secs"},
                                           LinesCase{"femenino", 0, "RUT", "RUT:  12.345.678-5",
                                                     "Sr:  Juan Soto", "T=0.000 secs"}));

// With no template the texts stay empty, the init trace line never appears, and only the cancel
// button, named "2", ends the loop, with close code 1.
TEST_F(VerificaTest, PersonWithoutTemplatesLeavesTheTextsEmptyAndOnlyCancelEnds) {
  TraceCapture trace;
  CPersona person = MakePerson({{"1", {}}, {"2", {}}});
  CDlgVerifica dlg(person, 0.0);
  ASSERT_TRUE(dlg.Create("DedalSvc"));
  for (int id : {kIdIdentity, kIdName, kIdPlace, kIdWhichFinger, kIdOnReader, kIdTiming})
    EXPECT_EQ(dlg.View()->Text(id), "") << id;
  EXPECT_EQ(dlg.Templates().nTemps, 0);
  // The zero-delay timer clicks inside RunLoop, after the loop has started.
  QTimer::singleShot(0, [&] { dlg.View()->findChild<QPushButton*>("2")->click(); });
  EXPECT_EQ(dlg.RunLoop(), CDlgVerifica::kCancelled);
  const std::string text = trace.Text();
  EXPECT_EQ(text.find("[CDlgVerifica.OnInitDialog] listo"), std::string::npos);
  EXPECT_NE(text.find("-->CDlgVerifica::CloseDialog (1)"), std::string::npos);
}

// The frame is centred on the whole screen geometry by integer division and then shifted: a
// 1024-wide screen and a 400-wide frame give x = 312 + 30 = 342.
TEST_F(VerificaTest, ConfiguredOffsetMovesTheDialogFromTheScreensCentre) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) GTEST_SKIP() << "no screen";
  CPersona person = MakePerson({{"1", UnreadableWire()}});
  CVerificaSettings settings;
  settings.xDelta = 30;
  settings.yDelta = -25;
  CDlgVerifica dlg(person, 0.0, settings);
  ASSERT_TRUE(dlg.Create("DedalSvc"));
  const QRect whole = screen->geometry();
  const QRect frame = dlg.View()->frameGeometry();
  EXPECT_EQ(frame.x(), (whole.width() - frame.width()) / 2 + 30);
  EXPECT_EQ(frame.y(), (whole.height() - frame.height()) / 2 - 25);
}

// ---- cancel ----

TEST_F(VerificaTest, EveryWayToCancelEndsWithOne) {
  CPersona person = MakePerson({{"1", UnreadableWire()}});
  // Four ways to cancel, each applied to a fresh dialog: the button, Escape, the close box and a
  // posted WM_CLOSE.
  const std::vector<std::pair<const char*, std::function<void(CDlgVerifica&)>>> ways = {
      {"button", [](CDlgVerifica& d) { d.View()->findChild<QPushButton*>("2")->click(); }},
      {"escape",
       [](CDlgVerifica& d) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(d.View(), &escape);
       }},
      {"close box", [](CDlgVerifica& d) { d.View()->close(); }},
      {"WM_CLOSE",
       [](CDlgVerifica& d) { platform::PostMessage(d.Window(), platform::WM_CLOSE, 0, 0); }},
  };
  for (const auto& [name, cancel] : ways) {
    CDlgVerifica dlg(person, 0.0);
    ASSERT_TRUE(dlg.Create("DedalSvc"));
    // Captures by reference are safe to use here because RunLoop returns before the iteration's
    // dialog and function go out of scope.
    QTimer::singleShot(0, [&dlg, &cancel] { cancel(dlg); });
    EXPECT_EQ(dlg.RunLoop(), CDlgVerifica::kCancelled) << name;
    EXPECT_TRUE(dlg.Ended()) << name;
    // After cancelling, the window handle no longer names a window and the view is hidden.
    EXPECT_FALSE(platform::IsWindow(dlg.Window())) << name;
    EXPECT_TRUE(dlg.View()->isHidden()) << name;
  }
}

TEST_F(VerificaTest, QuitOfTheProgramEndsTheDialogCancelledAndGoesOnBelow) {
  CPersona person = MakePerson({{"1", UnreadableWire()}});
  CDlgVerifica dlg(person, 0.0);
  ASSERT_TRUE(dlg.Create("DedalSvc"));
  // The posted quit ends the dialog's loop as kCancelled, and its code 7 is then returned by the
  // next RunMessageLoop.
  QTimer::singleShot(0, [] { platform::PostQuitMessage(7); });
  EXPECT_EQ(dlg.RunLoop(), CDlgVerifica::kCancelled);
  // The quit waits for the loop below.
  EXPECT_EQ(platform::RunMessageLoop(), 7);
}

// ---- verification ----

TEST_F(VerificaTest, MatchEndsWithZeroAndTheMatchingSlot) {
  REQUIRE_DRIVER();
  REQUIRE_ENROLLED();
  TraceCapture trace;
  // Only the first and third entries carry templates, so the probe for wires_[1] in the third
  // entry gives Finger() 1: slots count templated entries only.
  CPersona person = MakePerson({{"1", wires_[0]}, {"3", {}}, {"6", wires_[1]}});
  CDlgVerifica dlg(person, Driver().DefSecLevel);
  ASSERT_TRUE(dlg.Create("DedalSvc"));
  EXPECT_EQ(dlg.Finger(), 0);
  PostSample(dlg, probes_[1]);
  EXPECT_EQ(dlg.RunLoop(), CDlgVerifica::kVerified);
  EXPECT_EQ(dlg.Finger(), 1);  // the second template slot
  EXPECT_EQ(dlg.Attempt(), 0);
  // A match raises a single beep with MB_OK and counts no failed attempt.
  EXPECT_EQ(beeps_, std::vector<unsigned>{platform::MB_OK});
  const std::string text = trace.Text();
  EXPECT_NE(text.find("[CDlgVerifica.DoVerifyDone] fOk=true"), std::string::npos);
  EXPECT_NE(text.find("-->CDlgVerifica::CloseDialog (0)"), std::string::npos);
  EXPECT_EQ(RdrBuffersOutstanding(), 0u);
}

TEST_F(VerificaTest, EqualScoresChooseTheEarlierSlot) {
  REQUIRE_DRIVER();
  REQUIRE_ENROLLED();
  // Both entries hold the same template, so the probe scores equally on both and the first slot is
  // chosen.
  CPersona person = MakePerson({{"2", wires_[0]}, {"7", wires_[0]}});
  CDlgVerifica dlg(person, Driver().DefSecLevel);
  ASSERT_TRUE(dlg.Create("DedalSvc"));
  PostSample(dlg, probes_[0]);
  EXPECT_EQ(dlg.RunLoop(), CDlgVerifica::kVerified);
  ASSERT_TRUE(dlg.Templates().Temps[0].fOk && dlg.Templates().Temps[1].fOk);
  EXPECT_EQ(dlg.Templates().Temps[0].Score, dlg.Templates().Temps[1].Score);
  EXPECT_EQ(dlg.Finger(), 0);
}

TEST_F(VerificaTest, TemplateWhoseLengthRunsPastItsEntryKeepsItsSlot) {
  REQUIRE_DRIVER();
  REQUIRE_ENROLLED();
  // Both malformed templates give slots of their own, so nTemps is 3 and the good template stays
  // in slot 1; Templates() is filled in the constructor, before Create.
  Bytes overlong = {0xE8, 0x03, 0, 0, 1, 2, 3};  // announces 1000 bytes
  CPersona person = MakePerson({{"1", overlong}, {"2", wires_[1]}});
  person.Dedos[2].Dedo = "3";
  person.Dedos[2].Template = {9, 9};  // shorter than its length field
  person.nDedos = 3;
  CDlgVerifica dlg(person, Driver().DefSecLevel);
  EXPECT_EQ(dlg.Templates().nTemps, 3);
  EXPECT_EQ(dlg.Templates().Temps[0].Temp, nullptr);
  ASSERT_TRUE(dlg.Create("DedalSvc"));
  PostSample(dlg, probes_[1]);
  EXPECT_EQ(dlg.RunLoop(), CDlgVerifica::kVerified);
  EXPECT_EQ(dlg.Finger(), 1);
}

// After n mismatches light n − 1 is red, light n is yellow and the rest are off, and the text
// names the next try. The third mismatch ends the dialog as kNoMatch with no loop running, and
// RunLoop then returns that result at once.
TEST_F(VerificaTest, ThreeMismatchesMoveTheLightsAndEndWithFour) {
  REQUIRE_DRIVER();
  REQUIRE_ENROLLED();
  CPersona person = MakePerson({{"1", wires_[0]}, {"6", wires_[1]}});
  CDlgVerifica dlg(person, Driver().DefSecLevel);
  ASSERT_TRUE(dlg.Create("DedalSvc"));
  CDlgVerificaView& view = *dlg.View();
  using artwork::Light;
  SaveScreenshot(view, "verifica_dos_dedos.png");

  // Another finger.
  SendSample(dlg, stranger_);
  EXPECT_EQ(dlg.Attempt(), 1);
  EXPECT_EQ(dlg.LightState(0), Light::kRed);
  EXPECT_EQ(dlg.LightState(1), Light::kYellow);
  EXPECT_EQ(dlg.LightState(2), Light::kOff);
  EXPECT_EQ(view.Text(kIdMismatch),
            "Su huella no corresponde a la registrada\nPor favor, intente por segunda vez");
  EXPECT_FALSE(view.Picture(kIdFingerprint).isNull());
  const QRgb first = CentreOf(view, kIdLight1);
  const QRgb second = CentreOf(view, kIdLight2);
  // A red light grabs with high red and low green, and a yellow one with high red and high green.
  EXPECT_GT(qRed(first), 150);
  EXPECT_LT(qGreen(first), 120);
  EXPECT_GT(qRed(second), 150);
  EXPECT_GT(qGreen(second), 150);
  SaveScreenshot(view, "verifica_segunda.png");

  // Bytes that are no sample: no picture, no feature set, still an attempt.
  SendSample(dlg, Bytes{1, 2, 3, 4, 5});
  EXPECT_EQ(dlg.Attempt(), 2);
  EXPECT_EQ(dlg.LightState(1), Light::kRed);
  EXPECT_EQ(dlg.LightState(2), Light::kYellow);
  EXPECT_EQ(view.Text(kIdMismatch),
            "Su huella no corresponde a la registrada\nPor favor, intente por tercera vez");

  // A blank image: no feature set.
  auto blank = enginetest::MakeSample(fptest::MakeSample(320, 360, 500, Bytes(320 * 360, 255)));
  SendSample(dlg, SampleBytes(*blank));
  EXPECT_TRUE(dlg.Ended());
  EXPECT_EQ(dlg.Result(), CDlgVerifica::kNoMatch);
  EXPECT_EQ(dlg.RunLoop(), CDlgVerifica::kNoMatch);
  // Each of the three mismatches beeps with the error flags.
  EXPECT_EQ(beeps_, (std::vector<unsigned>{kErrorBeep, kErrorBeep, kErrorBeep}));
  EXPECT_EQ(RdrBuffersOutstanding(), 0u);
}

TEST_F(VerificaTest, TouchRemovesTheOldFingerprint) {
  REQUIRE_DRIVER();
  REQUIRE_ENROLLED();
  CPersona person = MakePerson({{"1", wires_[0]}});
  CDlgVerifica dlg(person, Driver().DefSecLevel);
  ASSERT_TRUE(dlg.Create("DedalSvc"));
  const QImage blank = dlg.View()->Picture(kIdFingerprint);
  ASSERT_FALSE(blank.isNull());
  // Before any sample the fingerprint control shows a 192 × 208 picture that is white at its
  // centre.
  EXPECT_EQ(blank.size(), QSize(192, 208));
  EXPECT_EQ(blank.pixel(96, 104), kWhite);
  SendSample(dlg, stranger_);
  const QImage shown = dlg.View()->Picture(kIdFingerprint);
  ASSERT_FALSE(shown.isNull());
  EXPECT_NE(shown, blank);
  // A touch clears the shown fingerprint to a null picture and leaves the dialog running.
  platform::SendMessage(dlg.Window(), WM_FPNOTIFY, RDR_WN_FINGER_TOUCHED, 0);
  EXPECT_TRUE(dlg.View()->Picture(kIdFingerprint).isNull());
  EXPECT_FALSE(dlg.Ended());
}

TEST_F(VerificaTest, ReaderComingAndGoingChangesNothing) {
  TraceCapture trace;
  CPersona person = MakePerson({{"1", UnreadableWire()}});
  CDlgVerifica dlg(person, 0.0);
  ASSERT_TRUE(dlg.Create("DedalSvc"));
  const RdrGuid uid{};
  // Disconnect and reconnect are only traced; a reconnect with a null lParam and a finger-gone
  // message also neither end the dialog nor count an attempt.
  platform::SendMessage(dlg.Window(), WM_FPNOTIFY, RDR_WN_DISCONNECT,
                        reinterpret_cast<platform::LPARAM>(&uid));
  platform::SendMessage(dlg.Window(), WM_FPNOTIFY, RDR_WN_RECONNECT,
                        reinterpret_cast<platform::LPARAM>(&uid));
  platform::SendMessage(dlg.Window(), WM_FPNOTIFY, RDR_WN_RECONNECT, 0);
  platform::SendMessage(dlg.Window(), WM_FPNOTIFY, RDR_WN_FINGER_GONE, 0);
  EXPECT_FALSE(dlg.Ended());
  EXPECT_EQ(dlg.Attempt(), 0);
  const std::string text = trace.Text();
  EXPECT_NE(text.find("[CDlgVerifica.OnDevDisconnected] uid="), std::string::npos);
  EXPECT_NE(text.find("[CDlgVerifica.OnDevConnected] uid="), std::string::npos);
}

}  // namespace
