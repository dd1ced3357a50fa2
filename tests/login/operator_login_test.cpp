// The operator login driven through its real dialogs on the offscreen platform, against
// zentrava-sim run as a child process: a script types RUTs, presses buttons and hands the
// verification dialog the reader's samples as the reader posts them. Every login mode, the
// remembered operator, the failure reports, the login stamp, the service's refusal and an
// unknown RUT after a known operator.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dlg_master.h"
#include "dlg_verifica_ids.h"
#include "dlg_verifica_view.h"
#include "driver.h"
#include "fp_notify_message.h"
#include "fpreader/rdr.h"
#include "loopback_port.h"
#include "operator_login.h"
#include "platform/user_prompt.h"
#include "rut_form.h"
#include "synthetic_print.h"
#include "template_key.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Made up for the tests; real passphrases are deployment secrets.
constexpr const char* kTestPass = "login test base passphrase";
constexpr const char* kTemplatePass = "login template passphrase";

constexpr const char* kAna = "0012345678-5";    // enrolled finger 2
constexpr const char* kBruno = "0011111111-1";  // enrolled finger 6
constexpr const char* kNobody = "22222222-2";   // a valid RUT the service does not know
constexpr const char* kNotRegistered = "Ud no est\xE1 registrado en la base Zentrava!";

// The impressions of a synthetic finger: four enrol it, the second also serves as the probe.
const fptest::Pose kPoses[] = {{0, 0, 0}, {12, 20, 0}, {-10, -15, 10}, {5, 0, -25}};
constexpr std::uint64_t kAnaSeed = 41;
constexpr std::uint64_t kBrunoSeed = 57;
constexpr std::uint64_t kStrangerSeed = 73;

Bytes Probe(std::uint64_t seed) {
  fptest::PrintSpec spec;
  spec.seed = seed;
  return fptest::PrintSample(spec, kPoses[1]);
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), 0600);
}

// The four impressions as PGM files in `dir`; their names, comma-separated.
std::string WriteImpressions(const std::filesystem::path& dir, std::uint64_t seed) {
  fptest::PrintSpec spec;
  spec.seed = seed;
  std::string names;
  for (int i = 0; i < 4; ++i) {
    const auto pixels = fptest::DrawPrint(spec, kPoses[i]);
    std::string pgm =
        "P5\n" + std::to_string(spec.width) + " " + std::to_string(spec.height) + "\n255\n";
    pgm.append(pixels.begin(), pixels.end());
    const std::string name = std::to_string(seed) + "_" + std::to_string(i) + ".pgm";
    WriteFile(dir / name, pgm);
    names += (i ? "," : "") + name;
  }
  return names;
}

// The service's persons: Ana and Bruno with one enrolled finger each, and one whose "Login"
// the service refuses.
std::string SimConfig(const std::filesystem::path& dir) {
  return "[Person]\nPais=CHILE\nRut=12.345.678-5\nNombre=Ana Perez\nSexo=Femenino\n"
         "[Finger]\nDedo=2\nImages=" +
         WriteImpressions(dir, kAnaSeed) +
         "\n[Person]\nPais=chile\nRut=11111111-1\nNombre=Bruno Diaz\n"
         "[Finger]\nDedo=6\nImages=" +
         WriteImpressions(dir, kBrunoSeed) +
         "\n[Person]\nPais=CHILE\nRut=9999999-3\nNombre=Vetado\nRefusal=operador bloqueado\n";
}

// For the whole test program: zentrava-sim as a child process with its files in a temporary
// folder; the engine (no readers: samples are posted to the dialog); the template passphrase in
// its first step, as start-up leaves it.
class LoginEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    TemplateKey().Begin(kTemplatePass);
    Driver().Configure(RdrSettings{});
    Driver().Begin();

    char folder[] = "/tmp/dedal-login.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dir_ = folder;
    log_ = dir_ / "requests.log";
    WriteFile(dir_ / "secrets.ini", std::string("[Passphrases]\nTest=") + kTestPass +
                                        "\nTemplate=" + kTemplatePass + "\n");
    WriteFile(dir_ / "sim.ini", SimConfig(dir_));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(ZENTRAVA_SIM_PROGRAM, "zentrava-sim", "--listen", "127.0.0.1:0", "--config",
              (dir_ / "sim.ini").c_str(), "--secrets", (dir_ / "secrets.ini").c_str(), "--log",
              log_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::FILE* in = ::fdopen(out[0], "r");
    char line[128] = {};
    const bool said = std::fgets(line, sizeof line, in) != nullptr;
    std::fclose(in);
    unsigned port = 0;
    ASSERT_TRUE(said && std::sscanf(line, "listening on 127.0.0.1:%u", &port) == 1) << line;
    port_ = static_cast<std::uint16_t>(port);
  }
  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGTERM);
      ::waitpid(child_, nullptr, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    Driver().End();
  }

  static inline std::uint16_t port_ = 0;
  static inline std::filesystem::path log_;

 private:
  std::filesystem::path dir_;
  pid_t child_ = -1;
};
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LoginEnvironment);

// The simulator's request log from `offset` on.
std::string LogFrom(std::streamoff offset) {
  std::ifstream in(LoginEnvironment::log_, std::ios::binary);
  in.seekg(offset);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
std::streamoff LogSize() {
  std::error_code ec;
  const auto size = std::filesystem::file_size(LoginEnvironment::log_, ec);
  return ec ? 0 : static_cast<std::streamoff>(size);
}

// What the person at the screen does, one step at a time: each step waits for its dialog, then
// acts. A dialog that appears when the script has run out is closed (and the test fails), so a
// wrong path ends instead of waiting.
class Script {
 public:
  using Step = std::function<bool()>;  // true once it has acted

  explicit Script(std::deque<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(5);
  }
  bool Done() const { return steps_.empty(); }

  static ui::CRutForm* RutForm() { return Visible<ui::CRutForm>(); }
  static verifica::CDlgVerificaView* Verifica() { return Visible<verifica::CDlgVerificaView>(); }

  // Types `rut` (number, then the check character after the dash) and presses "Aceptar".
  static Step TypeRut(std::string rut) {
    return [rut] {
      ui::CRutForm* form = RutForm();
      if (!form || !form->findChild<QLineEdit*>("1000")) return false;
      const auto dash = rut.find('-');
      form->findChild<QLineEdit*>("1000")->setText(QString::fromStdString(rut.substr(0, dash)));
      form->findChild<QLineEdit*>("1001")->setText(QString::fromStdString(rut.substr(dash + 1)));
      form->findChild<QPushButton*>("1")->click();
      return true;
    };
  }
  // Presses "Terminar" of a RUT dialog; `keypad`: only in the keypad dialog.
  static Step Terminar(bool keypad = false) {
    return [keypad] {
      ui::CRutForm* form = RutForm();
      if (!form || (keypad && !form->findChild<QLabel*>("1057"))) return false;
      form->findChild<QPushButton*>("2")->click();
      return true;
    };
  }
  // A finger on the reader: the sample posted to the verification dialog.
  static Step Place(Bytes sample) {
    return [sample] {
      verifica::CDlgVerificaView* view = Verifica();
      if (!view) return false;
      CSampleRecord* record =
          RdrAllocSampleRecord(sample.data(), static_cast<std::uint32_t>(sample.size()));
      platform::PostMessage(view->Dialog(), WM_FPNOTIFY, RDR_WN_COMPLETED,
                            reinterpret_cast<platform::LPARAM>(record),
                            [](platform::LPARAM p) { RdrBufferFree(reinterpret_cast<void*>(p)); });
      return true;
    };
  }
  // "Cancelar" of the verification dialog; `afterMismatch`: once a mismatch is shown.
  static Step Cancel(bool afterMismatch = false) {
    return [afterMismatch] {
      verifica::CDlgVerificaView* view = Verifica();
      if (!view || (afterMismatch && view->Text(verifica::kIdMismatch).empty())) return false;
      view->findChild<QPushButton*>("2")->click();
      return true;
    };
  }

 private:
  template <class W>
  static W* Visible() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<W*>(w); d && d->isVisible()) return d;
    return nullptr;
  }

  void Tick() {
    if (!steps_.empty()) {
      if (steps_.front()()) steps_.pop_front();
      return;
    }
    if (ui::CRutForm* form = RutForm()) {
      ADD_FAILURE() << "a RUT dialog the script did not expect";
      form->findChild<QPushButton*>("2")->click();
    } else if (verifica::CDlgVerificaView* view = Verifica()) {
      ADD_FAILURE() << "a verification dialog the script did not expect";
      view->findChild<QPushButton*>("2")->click();
    }
  }

  std::deque<Step> steps_;
  QTimer timer_;
};

struct Box {
  std::string caption;
  std::string text;
  bool operator==(const Box&) const = default;
};

class OperatorLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(LoginEnvironment::port_, 0) << "zentrava-sim did not start";
    logStart_ = LogSize();
    servers_.Parse("127.0.0.1:" + std::to_string(LoginEnvironment::port_));
    est_.Pais = "CHILE";
    est_.InstSensor = "Z-Ode";
    est_.NroSerie = "SN4";
    previous_ = platform::SetUserPromptHandler([this](const platform::UserPrompt& p) {
      if (p.kind == platform::UserPrompt::Kind::kMessageBox) boxes_.push_back({p.caption, p.text});
      return platform::IDOK;
    });
  }
  void TearDown() override { platform::SetUserPromptHandler(previous_); }

  // Runs the login with the script; the result. The script must have been played out.
  int Login(std::deque<Script::Step> steps, int noKbd = 0) {
    CTxContext ctx{est_, params_, servers_};
    ctx.CgiName = "dbtest3";
    ctx.Passphrase = kTestPass;
    ctx.TimeOut = 5;
    ctx.SecLevel = 1e-5;
    const RunExchangeFn exchange = MakeRunExchange({servers_, nullptr, 5});
    ctx.RunExchange = [&](CMensaje& msg, int timeout, const char* title) {
      stampsDuring_.push_back(ctx.LoginStamp);
      stampsSent_.push_back(msg.Stamp());
      return exchange(msg, timeout, title);
    };
    ui::CLoginSettings settings;
    settings.NoKbd = noKbd;
    settings.SecLevel = Driver().DefSecLevel;
    settings.WriteLastOper = [this](const std::string& rut) { written_.push_back(rut); };
    settings.CompletePassphrase = [] { TemplateKey().Complete(); };
    ui::COperatorLogin login(est_, persona_, ctx, settings);
    Script script(std::move(steps));
    const int result = login.DoLogin();
    EXPECT_TRUE(script.Done()) << "the login ended before the script";
    stampAfter_ = ctx.LoginStamp;
    return result;
  }

  // The simulator's log: how many "Login" requests, and the reported events in order.
  int LoginRequests() {
    const std::string log = LogFrom(logStart_);
    int n = 0;
    for (auto at = log.find("name=Login"); at != std::string::npos;
         at = log.find("name=Login", at + 1))
      ++n;
    return n;
  }
  std::vector<std::string> Reports() {
    const std::string log = LogFrom(logStart_);
    std::vector<std::string> events;
    for (auto at = log.find("WSCONSULTA2|"); at != std::string::npos;
         at = log.find("WSCONSULTA2|", at + 1))
      events.push_back(log.substr(at + 12, 9));
    return events;
  }

  std::streamoff logStart_ = 0;
  CEstacion est_{"DedalSvc", "3.3.0"};
  std::string params_;
  CServList servers_;
  CPersona persona_;
  std::vector<Box> boxes_;
  std::vector<std::string> written_;  // LastOper writes
  std::vector<std::uint32_t> stampsDuring_, stampsSent_;
  std::uint32_t stampAfter_ = 0;
  platform::UserPromptHandler previous_;
};

// ---- the login modes ----

struct ModeCase {
  const char* name;
  int tipo;
  const char* lastOper;
  std::function<std::deque<Script::Step>()> script;
  int result;
  const char* rutOper;
  int logins;                        // "Login" requests
  std::vector<std::string> reports;  // events reported, in order
  std::vector<std::string> written;  // LastOper writes
  const char* lastOperAfter;
  const char* nomOper;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class LoginModeTest : public OperatorLoginTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(LoginModeTest, Mode) {
  const ModeCase& c = GetParam();
  est_.Tipo = c.tipo;
  est_.LastOper = c.lastOper;
  est_.Rut = "12345678-5";  // the station's operator (modes 3 and 4)
  est_.Uso = "Cajero";
  EXPECT_EQ(Login(c.script()), c.result);
  EXPECT_EQ(est_.RutOper.Text(), c.rutOper);
  EXPECT_EQ(LoginRequests(), c.logins);
  EXPECT_EQ(Reports(), c.reports);
  EXPECT_EQ(written_, c.written);
  EXPECT_EQ(est_.LastOper, c.lastOperAfter);
  EXPECT_EQ(est_.NomOper, c.nomOper);
  const bool failed = c.result == 4 && c.logins > 0;
  const std::vector<Box> boxes =
      failed ? std::vector<Box>{{"Error", kNotRegistered}} : std::vector<Box>{};
  EXPECT_EQ(boxes_, boxes);
}

const char* const kEmpty = "0000000000-0";
using S = Script;

INSTANTIATE_TEST_SUITE_P(
    OperatorLogin, LoginModeTest,
    ::testing::Values(
        ModeCase{"mode0_verified",
                 0,
                 "0099999999-9",
                 [] {
                   return std::deque{S::TypeRut("12345678-5"), S::Place(Probe(kAnaSeed))};
                 },
                 0,
                 kAna,
                 1,
                 {},
                 {},
                 "0099999999-9",
                 "Ana Perez"},
        ModeCase{"mode1_three_mismatches",
                 1,
                 "",
                 [] {
                   return std::deque{S::TypeRut("11111111-1"), S::Place(Probe(kStrangerSeed)),
                                     S::Place(Probe(kStrangerSeed)),
                                     S::Place(Probe(kStrangerSeed))};
                 },
                 4,
                 kBruno,
                 1,
                 {"0001-0204"},
                 {},
                 "",
                 "Bruno Diaz"},
        ModeCase{"mode0_cancelled",
                 0,
                 "",
                 [] {
                   return std::deque{S::TypeRut("12345678-5"), S::Cancel()};
                 },
                 1,
                 kAna,
                 1,
                 {"0005-0000"},
                 {},
                 "",
                 "Ana Perez"},
        ModeCase{"mode0_terminar",
                 0,
                 "",
                 [] { return std::deque{S::Terminar()}; },
                 5,
                 kEmpty,
                 0,
                 {},
                 {},
                 "",
                 ""},
        ModeCase{"mode2_remembered_verified",
                 2,
                 kAna,
                 [] { return std::deque{S::Place(Probe(kAnaSeed))}; },
                 0,
                 kAna,
                 1,
                 {},
                 {},
                 kAna,
                 "Ana Perez"},
        ModeCase{"mode2_empty_goes_to_the_dialog",
                 2,
                 "",
                 [] {
                   return std::deque{S::TypeRut("11111111-1"), S::Place(Probe(kBrunoSeed))};
                 },
                 0,
                 kBruno,
                 1,
                 {},
                 {kBruno},
                 kBruno,
                 "Bruno Diaz"},
        ModeCase{"mode2_zeros_go_to_the_dialog",
                 2,
                 "0000000000-0",
                 [] { return std::deque{S::Terminar()}; },
                 5,
                 kEmpty,
                 0,
                 {},
                 {},
                 "0000000000-0",
                 ""},
        ModeCase{
            "mode2_remembered_cancels_then_another_logs_in",
            2,
            kAna,
            [] {
              return std::deque{S::Cancel(), S::TypeRut("11111111-1"), S::Place(Probe(kBrunoSeed))};
            },
            0,
            kBruno,
            2,
            {"0005-0000"},
            {kBruno},
            kBruno,
            "Bruno Diaz"},
        ModeCase{"mode2_remembered_mismatches_ends",
                 2,
                 kAna,
                 [] {
                   return std::deque{S::Place(Probe(kStrangerSeed)), S::Place(Probe(kStrangerSeed)),
                                     S::Place(Probe(kStrangerSeed))};
                 },
                 4,
                 kAna,
                 1,
                 {"0001-0204"},
                 {},
                 kAna,
                 "Ana Perez"},
        ModeCase{"mode3_verified_forgets_the_remembered",
                 3,
                 kBruno,
                 [] { return std::deque{S::Place(Probe(kAnaSeed))}; },
                 0,
                 kAna,
                 1,
                 {},
                 {""},
                 "",
                 "Ana Perez"},
        ModeCase{"mode3_cancelled_is_reported",
                 3,
                 "",
                 [] { return std::deque{S::Cancel()}; },
                 1,
                 kAna,
                 1,
                 {"0005-0000"},
                 {},
                 "",
                 "Ana Perez"},
        ModeCase{"mode4_no_verification",
                 4,
                 kBruno,
                 [] { return std::deque<S::Step>{}; },
                 0,
                 kAna,
                 0,
                 {},
                 {""},
                 "",
                 "Cajero"},
        ModeCase{"mode4_nothing_to_forget",
                 4,
                 "",
                 [] { return std::deque<S::Step>{}; },
                 0,
                 kAna,
                 0,
                 {},
                 {},
                 "",
                 "Cajero"},
        ModeCase{"mode5_no_login",
                 5,
                 kBruno,
                 [] { return std::deque<S::Step>{}; },
                 0,
                 kEmpty,
                 0,
                 {},
                 {},
                 kBruno,
                 ""},
        ModeCase{"negative_mode_no_login",
                 -1,
                 kBruno,
                 [] { return std::deque<S::Step>{}; },
                 0,
                 kEmpty,
                 0,
                 {},
                 {},
                 kBruno,
                 ""}),
    [](const ::testing::TestParamInfo<ModeCase>& param) { return std::string(param.param.name); });

// ---- around the modes ----

// The keypad dialog stands in for the keyboard one when NoKbd is set.
TEST_F(OperatorLoginTest, NoKbdShowsTheKeypadDialog) {
  est_.Tipo = 0;
  EXPECT_EQ(Login({Script::Terminar(true)}, 1), ui::COperatorLogin::kTerminado);
  EXPECT_EQ(LoginRequests(), 0);
}

// Mode 4 names the operator from the station without any exchange.
TEST_F(OperatorLoginTest, ModeFourFillsThePersonFromTheStation) {
  est_.Tipo = 4;
  est_.Rut = "12.345.678-5";  // CRut::Set keeps the digits before the first point
  est_.Uso = "Cajero";
  EXPECT_EQ(Login({}), 0);
  EXPECT_TRUE(stampsDuring_.empty());
  EXPECT_EQ(persona_.Rut.Text(), "0000000012-5");
  EXPECT_EQ(persona_.Pais, "CHILE");
  EXPECT_EQ(persona_.InstSensor, "Z-Ode");
}

// The login stamp is 0 while "Login" runs and the stamp that request carried afterwards; the
// failure report after it carries that stamp too.
TEST_F(OperatorLoginTest, LoginStampIsZeroDuringTheRequestAndItsStampAfter) {
  est_.Tipo = 3;
  est_.Rut = "12345678-5";
  EXPECT_EQ(Login({Script::Cancel()}), 1);
  ASSERT_EQ(stampsDuring_.size(), 2u);  // the "Login" request, then the report
  EXPECT_EQ(stampsDuring_[0], 0u);
  EXPECT_NE(stampsSent_[0], 0u);  // the current time
  EXPECT_EQ(stampAfter_, stampsSent_[0]);
  EXPECT_EQ(stampsDuring_[1], stampsSent_[0]);
  EXPECT_EQ(stampsSent_[1], stampsSent_[0]);
}

// A refusal of the service: its message under "Error", 4, nothing reported, no verification.
TEST_F(OperatorLoginTest, RefusedLoginShowsTheServiceMessage) {
  est_.Tipo = 0;
  EXPECT_EQ(Login({Script::TypeRut("9999999-3")}), ui::COperatorLogin::kRefused);
  EXPECT_EQ(boxes_, (std::vector<Box>{{"Error", "operador bloqueado"}}));
  EXPECT_EQ(persona_.fError, 1);
  EXPECT_EQ(persona_.ErrorText, "operador bloqueado");
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(stampAfter_, 0u);
}

// No service: the exchange's code ends a typed login; the remembered operator's failed fetch
// goes on to the RUT dialog.
TEST_F(OperatorLoginTest, ExchangeFailureEndsOrFallsThroughToTheDialog) {
  LoopbackPort nobody(false);
  servers_.Parse("127.0.0.1:" + std::to_string(nobody.Port()));
  est_.Tipo = 0;
  EXPECT_EQ(Login({Script::TypeRut("12345678-5")}), 3);
  est_.Tipo = 2;
  est_.LastOper = kAna;
  EXPECT_EQ(Login({Script::Terminar()}), ui::COperatorLogin::kTerminado);
  EXPECT_TRUE(written_.empty());
}

// A typed RUT the service does not know (found 0) after a known operator's record: the record
// keeps no fingers of the earlier operator, so that operator's finger does not log the typed
// RUT in. The dialog offers no finger; a sample counts as a mismatch, and only Cancelar ends it.
TEST_F(OperatorLoginTest, UnknownRutIsNotVerifiedAgainstThePreviousOperatorsFingers) {
  est_.Tipo = 2;
  est_.LastOper = kAna;
  EXPECT_EQ(Login({Script::Cancel(), Script::TypeRut(kNobody), Script::Place(Probe(kAnaSeed)),
                   Script::Cancel(true)}),
            1);
  EXPECT_EQ(est_.RutOper.Text(), "0022222222-2");
  EXPECT_EQ(persona_.nDedos, 0);
  EXPECT_EQ(persona_.Nombre, "");
  EXPECT_EQ(est_.NomOper, "");
  EXPECT_EQ(Reports(), (std::vector<std::string>{"0005-0000", "0005-0000"}));
  EXPECT_TRUE(written_.empty());
}

}  // namespace
