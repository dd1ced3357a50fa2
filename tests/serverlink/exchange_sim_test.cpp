// The transactions carried by the real exchange dialog to zentrava-sim served in-process: the
// sensor check, the operator pattern fetch and the failed-login report, with the simulator's
// failure switches standing for a service that answers badly.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dlg_master.h"
#include "estacion.h"
#include "loopback_port.h"
#include "persona.h"
#include "platform/user_prompt.h"
#include "sim_fixture.h"
#include "trace_capture.h"
#include "transactions.h"

namespace {

using namespace simtest;

const char* const kConfig = R"([Station]
Serial=SN4
Pais=PERU
InstSensor=z-ode
Text3=tres
Text4=cuatro
Params=TipoRut=1
Uso=Operador de prueba
Tipo=0
Rut=12345678-5
Info=GL

[Station]
Serial=SNCHUNK
Pais=CHILE
Chunked=1
Continue=1

[Station]
Serial=SNSLOW
Delay=600000

[Station]
Serial=SN404
Status=404

[Station]
Serial=SN503
Status=503

[Station]
Serial=SNCLOSE
Close=1

[Station]
Serial=SNBAD
BadEnvelope=1

[Station]
Serial=SN999
Status=999

[Person]
Pais=PERU
Rut=12.345.678-5
InstSensor=Z-Ode
Nombre=Ana Perez
Sexo=Femenino

[Finger]
Dedo=2
Texto1=indice derecho
Template=finger2.tpl

[Finger]
Dedo=7
)";

const char* const kNoAnswer = "No hay comunicaci\xF3n con servidor Zentrava";

// A message box as the person at the screen would see it.
struct Box {
  std::string caption;
  std::string text;
  bool operator==(const Box&) const = default;
};

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The simulator, the station record and the context the transactions run in, with the exchange
// dialog as their exchange; message boxes are collected.
class ExchangeSim : public SimFixture {
 protected:
  void SetUp() override {
    dir_.Write("finger2.tpl", std::string(540, '\x5A'));
    ASSERT_NO_FATAL_FAILURE(Start(kConfig));
    platform::SetUserPromptHandler([this](const platform::UserPrompt& p) {
      if (p.kind == platform::UserPrompt::Kind::kMessageBox) boxes_.push_back({p.caption, p.text});
      return platform::IDOK;
    });
    est_.NroSerie = "SN4";
  }
  void TearDown() override {
    platform::SetUserPromptHandler({});
    SimFixture::TearDown();
  }

  std::string Sim() const { return "127.0.0.1:" + std::to_string(port_); }
  // The context with `timeOut` seconds for the answer and the link's attempt limit.
  CTxContext Context(int timeOut, int attemptSeconds = 10) {
    CTxContext ctx{est_, params_, servers_};
    ctx.CgiName = "dbtest3";
    ctx.Passphrase = kTestPass;
    ctx.TimeOut = timeOut;
    ctx.SecLevel = 1e-5;
    ctx.RunExchange = MakeRunExchange({servers_, nullptr, attemptSeconds});
    return ctx;
  }
  // Presses the exchange window's "Cancelar" once it has run for a while.
  static void CancelSoon() {
    QTimer::singleShot(300, [] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (auto* b = w->findChild<QPushButton*>(QStringLiteral("1045"))) b->click();
      }
    });
  }
  static Box Exchange(const std::string& text) { return {"ZENTRAVA32", text}; }

  CEstacion est_{"DedalSvc", "3.3.0"};
  std::string params_ = "antes";
  CServList servers_;
  std::vector<Box> boxes_;
};

// A check the service accepts stores every field of its answer; the operator's record and
// templates come back through the same exchange, and a failed verification reaches the service.
TEST_F(ExchangeSim, CheckLoginAndReportGoThroughAndStoreTheAnswers) {
  servers_.Parse(Sim());
  est_.LastOper = "0011111111-1";
  CTxContext ctx = Context(5);
  ASSERT_EQ(DoCheckSensor(ctx), 0);
  EXPECT_EQ(est_.Pais, "PERU");
  EXPECT_EQ(est_.InstSensor, "Z-Ode");
  EXPECT_EQ(est_.Texto3, "tres");
  EXPECT_EQ(est_.Texto4, "cuatro");
  EXPECT_EQ(params_, "TipoRut=1");
  EXPECT_EQ(est_.TipoRut, 1);
  EXPECT_EQ(est_.idRut, "RUT");
  EXPECT_EQ(est_.Uso, "Operador de prueba");
  EXPECT_EQ(est_.Rut, "12345678-5");
  EXPECT_EQ(est_.Tipo, 2);  // 0 with a remembered operator
  EXPECT_TRUE(est_.fG);
  EXPECT_TRUE(est_.fL);

  CPersona persona;
  persona.Pais = "PERU";
  persona.Rut.Set("12345678-5");
  const CPatronFetch fetch = FetchPatron(ctx, persona);
  ASSERT_EQ(fetch.Code, 0);
  EXPECT_EQ(fetch.Erc, 0);
  EXPECT_GE(fetch.msExchange, 0);
  EXPECT_EQ(persona.Nombre, "Ana Perez");
  EXPECT_EQ(persona.Sexo, "Femenino");
  ASSERT_EQ(persona.nDedos, 2);
  EXPECT_EQ(persona.Dedos[0].Dedo, "2");
  EXPECT_EQ(persona.Dedos[0].DedoTexto1, "indice derecho");
  EXPECT_TRUE(persona.Dedos[0].HasTemplate());
  EXPECT_FALSE(persona.Dedos[1].HasTemplate());

  ReportLoginFailure(ctx, persona, 4);
  const std::string log = LogText();
  EXPECT_NE(log.find("WSCONSULTA2|0001-0204|]"), std::string::npos) << log;
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ExchangeSim, RefusedCheckShowsTheServiceMessageAndGivesFour) {
  servers_.Parse(Sim());
  est_.NroSerie = "NOPE";
  CTxContext ctx = Context(5);
  EXPECT_EQ(DoCheckSensor(ctx), kRefused);
  EXPECT_EQ(boxes_, (std::vector<Box>{{"Error", "sensor no registrado: NOPE"}}));
  EXPECT_EQ(params_, "antes");
}

// The first server refuses: the exchange moves on silently and succeeds at the second, and the
// following exchange starts there.
TEST_F(ExchangeSim, RefusingFirstServerFailsOverAndTheNextExchangeStartsAtTheSecond) {
  LoopbackPort refusing(false);
  const std::string first = "127.0.0.1:" + std::to_string(refusing.Port());
  servers_.Parse(first + "," + Sim());
  CTxContext ctx = Context(5);
  EXPECT_EQ(DoCheckSensor(ctx), 0);
  EXPECT_EQ(est_.Pais, "PERU");
  EXPECT_EQ(servers_.CurrentIndex(), 1u);
  EXPECT_TRUE(boxes_.empty());

  CPersona persona;
  persona.Pais = "PERU";
  persona.Rut.Set("12345678-5");
  TraceCapture trace;
  EXPECT_EQ(FetchPatron(ctx, persona).Code, 0);
  const auto lines = trace.Lines();
  EXPECT_TRUE(HasLine(lines, "onStart: contactando a " + Sim() + " ..."));
  EXPECT_FALSE(HasLine(lines, "onStart: contactando a " + first + " ..."));
  EXPECT_EQ(servers_.CurrentIndex(), 1u);
  EXPECT_EQ(persona.Nombre, "Ana Perez");
}

// Once a direct connection is made, what the service answers decides alone: a second server in
// the list is never tried, and anything but an accepted answer ends by the answer limit (one
// second here), except status 999, which ends at once without a box.
TEST_F(ExchangeSim, DirectAnswersDecideWithoutTryingTheNextServer) {
  struct Case {
    const char* serial;
    int code;
    std::vector<Box> boxes;
  };
  const Case cases[] = {
      {"SNCHUNK", 0, {}},  // interim answer, then a chunked body
      {"SNSLOW", 2, {Exchange(kNoAnswer)}},
      {"SN404", 2, {Exchange(kNoAnswer)}},
      {"SN503", 2, {Exchange(kNoAnswer)}},  // a 5xx moves on only through a proxy
      {"SNCLOSE", 2, {Exchange(kNoAnswer)}},
      {"SNBAD", 2, {Exchange(kNoAnswer)}},
      {"SN999", 2, {}},
  };
  const std::string second = "localhost:" + std::to_string(port_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    boxes_.clear();
    servers_.Parse(Sim() + "," + second);
    est_.NroSerie = c.serial;
    CTxContext ctx = Context(1);
    TraceCapture trace;
    EXPECT_EQ(DoCheckSensor(ctx), c.code);
    const auto lines = trace.Lines();
    EXPECT_EQ(boxes_, c.boxes);
    EXPECT_FALSE(HasLine(lines, "onStart: contactando a " + second + " ..."));
    EXPECT_EQ(servers_.CurrentIndex(), 0u);
  }
}

// A host or port that does not resolve: the resolver's box, then the exchange's, and three,
// without trying the other servers.
TEST_F(ExchangeSim, UnresolvableServerShowsTwoBoxesAndTriesNoOtherServer) {
  struct Case {
    const char* server;
    const char* first;  // how the resolver's box begins
    const char* second;
  };
  const Case cases[] = {
      {"nohost.invalid:8080", "IP de host 'nohost.invalid' no encontrada: ",
       "Host no encontrado: 'nohost.invalid', port='8080'"},
      {"127.0.0.1:nosuchsvc", "puerta 'nosuchsvc' no encontrada en SERVICES: ",
       "Host no encontrado: '127.0.0.1', port='nosuchsvc'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    boxes_.clear();
    servers_.Parse(std::string(c.server) + "," + Sim());
    CTxContext ctx = Context(5);
    TraceCapture trace;
    EXPECT_EQ(DoCheckSensor(ctx), 3);
    const auto lines = trace.Lines();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].caption, "Error");
    EXPECT_EQ(boxes_[0].text.rfind(c.first, 0), 0u) << boxes_[0].text;
    EXPECT_EQ(boxes_[1], Exchange(c.second));
    EXPECT_FALSE(HasLine(lines, "onStart: contactando a " + Sim() + " ..."));
    EXPECT_EQ(params_, "antes");
  }
}

TEST_F(ExchangeSim, CancelWhileWaitingGivesOneAndStoresNothing) {
  servers_.Parse(Sim());
  est_.NroSerie = "SNSLOW";
  CTxContext ctx = Context(30);
  CancelSoon();
  EXPECT_EQ(DoCheckSensor(ctx), 1);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(params_, "antes");
  EXPECT_EQ(est_.Pais, "CHILE");
}

}  // namespace
