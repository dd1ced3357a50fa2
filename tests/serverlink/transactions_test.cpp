/*
 * Tests the server-link transactions: the request each message builds, and how each answer fills
 * the station or person record. Plain writes answer fields little-endian. Body and Response seal
 * those fields and wrap them in an HTTP response. Feed hands the response to ParseResp, and
 * PlainRequest opens a message body in the reverse order. The Tx fixture builds a CTxContext whose
 * RunExchange records the timeout, the title and the opened request. It then returns a canned exit
 * code, or feeds answer_ and reports whether it was accepted. User prompts are captured and
 * answered with IDOK until the fixture's destructor clears the handler.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmensaje/cipher.h"
#include "cmensaje/yenc.h"
#include "cmensaje/zstream.h"
#include "msg_check.h"
#include "msg_consulta.h"
#include "msg_login.h"
#include "platform/user_prompt.h"
#include "trace_capture.h"
#include "transactions.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

// Used both to seal the canned answers and to open the requests, through ctx.Passphrase and each
// Route; both sides must share it or PlainRequest and ParseResp fail.
constexpr std::string_view kPass = "frase de prueba para el sobre";

// Literals with the sv suffix keep their embedded zeros, so "a\0b"sv gives three bytes; a plain
// const char* would stop at the first zero.
Bytes B(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// A plain answer, field by field.
class Plain {
 public:
  // Goes through the unsigned form so negatives come out as two's complement: -1 gives FF FF FF
  // FF, and 300 gives 2C 01 00 00.
  Plain& Int32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
      b_.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    return *this;
  }
  // Each text ends in a zero byte, so an empty text is a single zero.
  Plain& Text(std::string_view s) {
    b_.insert(b_.end(), s.begin(), s.end());
    b_.push_back(0);
    return *this;
  }
  Plain& Byte(std::uint8_t v) {
    b_.push_back(v);
    return *this;
  }
  // Length prefix first, then the raw bytes; a 300-byte blob takes 304 bytes.
  Plain& Blob(const Bytes& data) {
    Int32(static_cast<std::int32_t>(data.size()));
    b_.insert(b_.end(), data.begin(), data.end());
    return *this;
  }
  const Bytes& Get() const { return b_; }

 private:
  Bytes b_;
};

// The response body the service sends: the tag, then the plain answer compressed, encrypted and
// mapped to text, as the envelope seals it.
std::string Body(const Bytes& plain) {
  // Compress, encrypt, then map to text: PlainRequest undoes these steps in the opposite order.
  auto z = Comprime({std::span<const std::uint8_t>(plain)});
  EXPECT_TRUE(z.has_value());
  CBuffer c = Encripta(z->Data(), z->Size(), kPass);
  CBuffer t = yEncode(c.Data(), c.Size());
  return std::string(kResponseTag) + std::string(t.View());
}

std::string Response(const Bytes& plain, std::string_view info = {},
                     std::string_view status = "200 OK") {
  const std::string body = Body(plain);
  std::string r = "HTTP/1.1 " + std::string(status) + "\r\n";
  // The info header is written only when info is non-empty, so answers built without it leave fG
  // and fL false.
  if (!info.empty()) r += "Zentrava-Info: " + std::string(info) + "\r\n";
  // Content-Length counts the sealed body, response tag included.
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return r;
}

// Hands one complete response to the message, as the exchange does.
bool Feed(CMensaje& msg, const std::string& response) {
  // The bytes must form a whole page (PageReady) before ParseResp sees them; the result of
  // ParseResp is the acceptance.
  CHttp received;
  EXPECT_TRUE(received.AppendReceived(reinterpret_cast<const std::uint8_t*>(response.data()),
                                      response.size()));
  EXPECT_TRUE(received.PageReady());
  return msg.ParseResp(received);
}

// The plain request record inside a message's body.
Bytes PlainRequest(const CMensaje& msg) {
  // The body starts at BodyStart in the message text and runs BodyLength bytes. A failed decrypt
  // or expand is recorded and yields an empty record.
  const std::uint8_t* body = msg.Text().Data() + msg.BodyStart();
  CBuffer cipher = yDecode(body, msg.BodyLength());
  auto z = Decripta(cipher.Data(), cipher.Size(), kPass);
  EXPECT_TRUE(z.has_value());
  if (!z) return {};
  auto plain = Expande(z->Data(), z->Size());
  EXPECT_TRUE(plain.has_value());
  if (!plain) return {};
  return Bytes(plain->Data(), plain->Data() + plain->Size());
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  // The top byte is widened before the shift so it stays out of int's sign bit; bytes 04 03 02 01
  // give 0x01020304.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

Bytes PayloadOf(const Bytes& plainRequest) {
  // The 32-bit value at byte 8 of the plain request is the payload's offset; the payload runs from
  // there to the end.
  return Bytes(plainRequest.begin() + Le32(plainRequest, 8), plainRequest.end());
}

// A station, its parameter text, a route and an exchange that answers with a canned response.
class Tx : public ::testing::Test {
 protected:
  Tx() {
    servers_.Parse("zentrava.example:8080");
    est_.NroSerie = "SN-0042";
    est_.IpEstacion = "10.1.2.3";
    // Every prompt is recorded and answered IDOK, so tests can count error boxes without blocking.
    platform::SetUserPromptHandler([this](const platform::UserPrompt& p) {
      prompts_.push_back(p);
      return platform::IDOK;
    });
  }
  // Resets the handler so no later test calls into this destroyed fixture.
  ~Tx() override { platform::SetUserPromptHandler({}); }

  CTxContext Context() {
    CTxContext ctx{.Estacion = est_, .Params = params_, .Servers = servers_};
    ctx.CgiName = "dbtest3";
    ctx.Passphrase = std::string(kPass);
    // TimeOut 17 and LoginStamp 0x01020304 are the values the tests later find in the exchange
    // call and the request; SecLevel 1e-5 shows up as "SecLevel=1e-05".
    ctx.TimeOut = 17;
    ctx.SecLevel = 1e-5;
    ctx.LoginStamp = 0x01020304;
    // With exitCode_ set, the code is returned before any answer is fed, so the message stays
    // unfilled. Otherwise msExchange is set to 1234, which FetchPatron reports, and the result is
    // 0 if ParseResp accepted the answer and 2 if not.
    ctx.RunExchange = [this](CMensaje& msg, int timeout, const char* title) {
      ++runs_;
      timeout_ = timeout;
      title_ = title;
      request_ = PlainRequest(msg);
      if (exitCode_ != 0) return exitCode_;
      msg.msExchange = 1234;
      accepted_ = Feed(msg, answer_);
      return accepted_ ? 0 : 2;
    };
    return ctx;
  }

  CMsgRoute Route(std::uint32_t stamp = 0) {
    // "zentrava3" is the name that appears in the POST line as /cgi-bin/zentrava3.fcgi.
    return {"zentrava3", servers_, nullptr, kPass, stamp};
  }

  CServList servers_;
  // "DedalSvc" is the title handed to the exchange.
  CEstacion est_{"DedalSvc", "1.2.3"};
  std::string params_;
  std::vector<platform::UserPrompt> prompts_;
  // The exchange: what it answers and returns, and what it saw.
  std::string answer_;
  int exitCode_ = 0;
  int runs_ = 0;
  int timeout_ = 0;
  std::string title_;
  Bytes request_;
  // Lets the report test see that its answer was parsed even though the report ignores it.
  bool accepted_ = false;
};

// ---- Requests ----

TEST(Payloads, ByteByByte) {
  // Empty fields still take their terminators; SecLevel is printed in shortest form: 1e-5 as
  // "1e-05", 0.25 as "0.25".
  EXPECT_EQ(CheckPayload("FPR-gold", "SN1", 1e-5), B("FPR-gold\0SN1\0\0\0\0SecLevel=1e-05\0"sv));
  EXPECT_EQ(CheckPayload("", "", 0.25), B("\0\0\0\0\0SecLevel=0.25\0"sv));

  CRut rut;
  rut.Set("12345678-5");
  // The RUT is zero-padded to ten digits before the dash: "12345678-5" becomes "0012345678-5", and
  // an empty CRut "0000000000-0"; a null role gives an empty field.
  EXPECT_EQ(LoginPayload("CHILE", rut, "Z-Ode", kRoleOper), B("CHILE\0"
                                                              "0012345678-5\0"
                                                              "Z-Ode\0"
                                                              "Oper\0"sv));
  EXPECT_EQ(LoginPayload("", CRut(), "", nullptr), B("\0"
                                                     "0000000000-0\0"
                                                     "\0"
                                                     "\0"sv));
  EXPECT_EQ(ConsultaPayload("PERU", rut, "inst", "0001-0204"), B("PERU\0"
                                                                 "0012345678-5\0"
                                                                 "inst\0"
                                                                 "\0"
                                                                 "WSCONSULTA2\0"
                                                                 "0001-0204\0"
                                                                 "\0"sv));
}

// 1 and 4 have codes of their own; the other values shown become "0001-" plus the value in four
// digits, e.g. 2 gives "0001-0002".
TEST(Payloads, EventCodes) {
  const struct {
    int r;
    const char* code;
  } cases[] = {{1, "0005-0000"}, {4, "0001-0204"}, {2, "0001-0002"},
               {0, "0001-0000"}, {3, "0001-0003"}, {1234, "0001-1234"}};
  for (const auto& c : cases)
    EXPECT_EQ(LoginFailureCode(c.r), c.code) << c.r;
}

// Plain request layout: "ZvR3" in bytes 0-3, the payload offset at 8, the kind at 12 (2, 4 or 6),
// the zero-terminated name from 13, and the stamp right after that terminator at 14 plus the
// name's length.
TEST_F(Tx, EachMessageCarriesItsKindNameAndPayloadUnderTheHttpHead) {
  CPersona persona;
  persona.Pais = "CHILE";
  persona.Rut.Set("6-K");
  CMsgCheck check(Route(), est_, 0.5);
  CMsgLogin login(Route(), est_, persona);
  CMsgConsulta report(Route(), est_, persona, 4);
  const struct {
    const CMensaje& msg;
    std::uint8_t kind;
    std::string_view name;
    Bytes payload;
  } cases[] = {
      {check, 2, "Check", CheckPayload("FPR-gold", "SN-0042", 0.5)},
      {login, 4, "Login", LoginPayload("CHILE", persona.Rut, "", kRoleOper)},
      {report, 6, "", ConsultaPayload("CHILE", persona.Rut, "", "0001-0204")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ASSERT_TRUE(c.msg.Ready());
    const std::string_view text = c.msg.Text().View();
    // 39 characters cover the request line with its "\n" and the first letter of the next header.
    EXPECT_EQ(text.substr(0, 39), "POST /cgi-bin/zentrava3.fcgi HTTP/1.1\nH");
    EXPECT_NE(text.find("\r\nCONTENT-LENGTH: "), std::string_view::npos);
    // The body runs to the very end of the message text.
    EXPECT_EQ(c.msg.BodyStart() + c.msg.BodyLength(), text.size());
    const Bytes plain = PlainRequest(c.msg);
    ASSERT_GT(plain.size(), 14u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(plain.data()), 4), "ZvR3");
    EXPECT_EQ(plain[12], c.kind);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(plain.data()) + 13), c.name);
    EXPECT_EQ(PayloadOf(plain), c.payload);
    EXPECT_EQ(Le32(plain, 14 + c.name.size()), c.msg.Stamp());
  }
}

// ---- The sensor check ----

Plain CheckAnswer(std::string_view inst = "inst", std::uint8_t tipo = 1) {
  Plain p;
  // Status 0, a message, country, institution, two texts, the parameter text, use, the mode byte
  // and the RUT, in the order the parser reads them.
  p.Int32(0).Text("ok").Text("ARGENTINA").Text(inst).Text("t3").Text("t4");
  p.Text("TipoRut=7\nidRut=DNI").Text("uso").Byte(tipo).Text("11111111-1");
  return p;
}

TEST_F(Tx, CheckStoresTheAnswerAndTracesIt) {
  est_.LastOper = "0012345678-5";
  answer_ = Response(CheckAnswer().Get(), "GL");
  CTxContext ctx = Context();
  TraceCapture trace;
  EXPECT_EQ(DoCheckSensor(ctx), 0);
  const auto lines = trace.Lines();
  EXPECT_EQ(timeout_, 17);
  EXPECT_EQ(title_, "DedalSvc");
  EXPECT_EQ(PayloadOf(request_), CheckPayload("FPR-gold", "SN-0042", 1e-5));
  // 19 is 14 plus the five letters of "Check".
  EXPECT_EQ(Le32(request_, 19), 0x01020304u);  // the login stamp, after "Check" and its zero
  EXPECT_EQ(est_.Pais, "ARGENTINA");
  EXPECT_EQ(est_.InstSensor, "inst");
  EXPECT_EQ(est_.Texto3, "t3");
  EXPECT_EQ(est_.Texto4, "t4");
  // The parameter text is stored whole; TipoRut and idRut come from its key=value lines.
  EXPECT_EQ(params_, "TipoRut=7\nidRut=DNI");
  EXPECT_EQ(est_.Uso, "uso");
  EXPECT_EQ(est_.Tipo, 1);  // only mode 0 turns into 2
  EXPECT_EQ(est_.Rut, "11111111-1");
  EXPECT_TRUE(est_.fG);
  EXPECT_TRUE(est_.fL);
  EXPECT_EQ(est_.TipoRut, 7);
  EXPECT_EQ(est_.idRut, "DNI");
  EXPECT_TRUE(prompts_.empty());
  const std::vector<std::string> want = {
      "-->DoCheckSensor: erc=0",
      "-->SensorCheck RespData='TipoRut=7",  // the trace line holds the text's line break
      "idRut=DNI'",
      "-->SensorCheck Req.Pais='ARGENTINA'",
      "-->TipoRut=7, idRut='DNI'",
      "-->Tipo=1, Rut='11111111-1', Uso='uso'",
  };
  std::vector<std::string> ours;
  for (const auto& l : lines)
    if (l.rfind("-->end ", 0) != 0 && l.rfind("--->", 0) != 0) ours.push_back(l);
  EXPECT_EQ(ours, want);
}

// "z-ode" in any case becomes "Z-Ode", while "z-oder" is kept as sent. Mode 0 becomes 2 only when
// LastOper is non-empty, and modes 3 and 200 are kept.
TEST_F(Tx, CheckInstitutionAndLoginMode) {
  const struct {
    const char* inst;
    std::uint8_t tipo;
    const char* lastOper;
    const char* wantInst;
    int wantTipo;
  } cases[] = {
      {"z-ode", 0, "", "Z-Ode", 0},
      {"Z-ODE", 3, "", "Z-Ode", 3},
      {"z-oder", 0, "x", "z-oder", 2},
      {"inst", 0, "0012345678-5", "inst", 2},
      {"inst", 200, "0012345678-5", "inst", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inst);
    est_.LastOper = c.lastOper;
    answer_ = Response(CheckAnswer(c.inst, c.tipo).Get());
    CTxContext ctx = Context();
    ASSERT_EQ(DoCheckSensor(ctx), 0);
    EXPECT_EQ(est_.InstSensor, c.wantInst);
    EXPECT_EQ(est_.Tipo, c.wantTipo);
    EXPECT_FALSE(est_.fG);  // no Zentrava-Info header
    EXPECT_FALSE(est_.fL);
  }
}

// G counts only as the first character, and L as the first or second: "LG" gives L alone and "GxL"
// gives G alone; lowercase letters count for nothing.
TEST(CheckFlags, FromTheInfoValue) {
  const struct {
    const char* info;
    bool g, l;
  } cases[] = {{"GL", true, true},  {"GLx", true, true}, {"L", false, true},
               {"LG", false, true}, {"Gx", true, false}, {"GxL", true, false},
               {"G", true, false},  {"", false, false},  {"gl", false, false}};
  for (const auto& c : cases) {
    bool g = false, l = false;
    InfoFlags(c.info, g, l);
    EXPECT_EQ(g, c.g) << c.info;
    EXPECT_EQ(l, c.l) << c.info;
  }
}

TEST_F(Tx, CheckFlagsComeFromTheResponseHeader) {
  // "LG" sets fL only and "Gz" sets fG only, so each flag matches a test on the first character.
  for (const char* info : {"LG", "Gz"}) {
    answer_ = Response(CheckAnswer().Get(), info);
    CTxContext ctx = Context();
    ASSERT_EQ(DoCheckSensor(ctx), 0);
    EXPECT_EQ(est_.fG, info[0] == 'G') << info;
    EXPECT_EQ(est_.fL, info[0] == 'L') << info;
  }
}

TEST_F(Tx, CheckRefusedShowsTheServiceMessage) {
  Plain refusal;
  // A non-zero status makes a refusal whose text is the message shown; kRefused is returned, and
  // the station and parameters keep their earlier values.
  refusal.Int32(17).Text("Sensor no registrado");
  answer_ = Response(refusal.Get());
  CTxContext ctx = Context();
  EXPECT_EQ(DoCheckSensor(ctx), kRefused);
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(prompts_[0].text, "Sensor no registrado");
  EXPECT_EQ(prompts_[0].caption, "Error");
  EXPECT_EQ(prompts_[0].flags & platform::MB_ICONERROR, platform::MB_ICONERROR);
  EXPECT_EQ(prompts_[0].flags & platform::MB_TOPMOST, platform::MB_TOPMOST);
  EXPECT_EQ(est_.Pais, "CHILE");
  EXPECT_EQ(params_, "");
}

TEST_F(Tx, ExchangeExitCodesPassThroughUntouched) {
  for (int code : {1, 2, 3}) {
    exitCode_ = code;
    CTxContext ctx = Context();
    EXPECT_EQ(DoCheckSensor(ctx), code);
    CPersona persona;
    EXPECT_EQ(FetchPatron(ctx, persona).Code, code);
    ReportLoginFailure(ctx, persona, 2);
  }
  // Three codes times three transactions: nine calls, each ending at the canned exit code.
  EXPECT_EQ(runs_, 9);
  // Without an exchange nothing is sent: as if no server could be reached.
  CTxContext none = Context();
  none.RunExchange = nullptr;
  EXPECT_EQ(DoCheckSensor(none), 3);
  EXPECT_TRUE(prompts_.empty());
  EXPECT_EQ(est_.Pais, "CHILE");
  EXPECT_EQ(est_.Tipo, 0);
}

// Every cut of an answer short of its end is rejected and leaves what it would fill as it was.
TEST_F(Tx, CheckAnswerCutAnywhereIsRejected) {
  const Bytes full = CheckAnswer().Get();
  // Every prefix, from empty to one byte short, must be rejected.
  for (std::size_t n = 0; n < full.size(); ++n) {
    CMsgCheck msg(Route(), est_, 1);
    ASSERT_FALSE(Feed(msg, Response(Bytes(full.begin(), full.begin() + n), "GL"))) << n;
    EXPECT_EQ(msg.Answer().Pais, "") << n;
    EXPECT_FALSE(msg.Answer().fG) << n;
  }
  CMsgCheck msg(Route(), est_, 1);
  EXPECT_TRUE(Feed(msg, Response(full)));
  EXPECT_EQ(msg.Answer().Rut, "11111111-1");
}

TEST_F(Tx, EnvelopeRefusalsAreRejections) {
  const Bytes full = CheckAnswer().Get();
  CMsgCheck msg(Route(), est_, 1);
  // The status line is split into code and reason even though the answer is rejected.
  EXPECT_FALSE(Feed(msg, Response(full, {}, "500 Internal Server Error")));
  EXPECT_EQ(msg.StatusCode, "500");
  EXPECT_EQ(msg.Reason, "Internal Server Error");
  // A 200 whose body lacks the response tag and sealing is still rejected.
  EXPECT_FALSE(Feed(msg, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd"));
  CHttp incomplete;  // a body not all there yet is no answer
  EXPECT_FALSE(msg.ParseResp(incomplete));
  EXPECT_TRUE(Feed(msg, Response(full)));
}

// ---- The operator pattern fetch ----

Bytes Template(std::uint8_t seed, std::size_t n) {
  Bytes t(n);
  for (std::size_t i = 0; i < n; ++i)
    t[i] = static_cast<std::uint8_t>(seed + i * 7);
  return t;
}

Plain LoginAnswer(std::uint8_t announced, int written) {
  Plain p;
  // Status 0, an empty message, then 1, which marks the person as found.
  p.Int32(0).Text("").Int32(1);
  p.Text("CHILE").Text("12345678-k").Text("inst").Text("Juana Soto").Text("t1");
  p.Text("Femenino").Text("t2").Text("t3").Byte(announced);
  for (int i = 0; i < written; ++i) {
    p.Text(std::to_string(i + 1)).Text("d1").Text("0012345678K").Text("d2").Text("d3");
    // Records at index 1, 4, 7 and so on carry an empty blob, so some entries have no template.
    p.Text("d4").Text("d5").Blob(i % 3 == 1 ? Bytes()
                                            : Template(static_cast<std::uint8_t>(i), 300));
  }
  return p;
}

// Every field holds a value the login answer would change, or one it must leave alone.
CPersona SomeOperator() {
  CPersona p;
  p.Pais = "CHILE";
  p.Rut.Set("12345678-K");
  p.InstSensor = "antes";
  p.Nombre = "antes";
  p.nDedos = 1;
  p.Dedos[0].Dedo = "9";
  p.Dedos[0].Template = {1, 0, 0, 0, 5, 0};
  p.fError = 1;
  p.msExchange = 77;
  return p;
}

TEST_F(Tx, LoginFillsThePersonRecord) {
  CPersona persona = SomeOperator();
  CMsgLogin msg(Route(), est_, persona);
  ASSERT_TRUE(Feed(msg, Response(LoginAnswer(3, 3).Get())));
  EXPECT_EQ(persona.Pais, "CHILE");
  EXPECT_EQ(persona.Rut.Text(), "0012345678-K");
  EXPECT_EQ(persona.InstSensor, "inst");
  EXPECT_EQ(persona.Nombre, "Juana Soto");
  EXPECT_EQ(persona.Texto1, "t1");
  EXPECT_EQ(persona.Sexo, "Femenino");
  EXPECT_EQ(persona.Texto2, "t2");
  EXPECT_EQ(persona.Texto3, "t3");
  ASSERT_EQ(persona.nDedos, 3);
  const CDedo& d = persona.Dedos[2];
  EXPECT_EQ(d.Dedo, "3");
  EXPECT_EQ(d.DedoTexto1, "d1");
  EXPECT_EQ(d.Rut.Text(), "0012345678-K");
  EXPECT_EQ(d.DedoTexto2, "d2");
  EXPECT_EQ(d.DedoTexto5, "d5");
  // The stored template keeps the length prefix and adds a zero: 4 + 300 + 1 = 305 bytes, from
  // seed 2 for the third record.
  Bytes want = {44, 1, 0, 0};  // 300, little-endian
  const Bytes t = Template(2, 300);
  want.insert(want.end(), t.begin(), t.end());
  want.push_back(0);
  EXPECT_EQ(d.Template, want);
  EXPECT_TRUE(persona.Dedos[0].HasTemplate());
  EXPECT_FALSE(persona.Dedos[1].HasTemplate());  // length 0
  EXPECT_EQ(persona.Dedos[3], CDedo());          // the old entries beyond the count are gone
  // What the exchange and the login set stays.
  EXPECT_EQ(persona.fError, 1);
  EXPECT_EQ(persona.msExchange, 77);
}

TEST_F(Tx, LoginCountsAboveTenReadTen) {
  // Counts above ten are read as ten; the two extra records of twelve are left unread.
  for (std::uint8_t announced : {12, 128, 255}) {
    CPersona persona;
    CMsgLogin msg(Route(), est_, persona);
    ASSERT_TRUE(Feed(msg, Response(LoginAnswer(announced, 12).Get()))) << int(announced);
    EXPECT_EQ(persona.nDedos, 10);
    EXPECT_EQ(persona.Dedos[9].Dedo, "10");
  }
  // Announcing more than ten but carrying fewer is a short answer.
  CPersona persona;
  CMsgLogin msg(Route(), est_, persona);
  // 200 is capped to ten, but only nine records follow, so the answer is cut short and the person
  // stays default.
  EXPECT_FALSE(Feed(msg, Response(LoginAnswer(200, 9).Get())));
  EXPECT_EQ(persona, CPersona());
}

TEST_F(Tx, LoginNotFoundOrRefusedLeavesThePersonAsItWas) {
  const CPersona before = SomeOperator();
  Plain notFound;
  // A found flag of 0 is accepted without reading further, so the trailing text is ignored.
  notFound.Int32(0).Text("").Int32(0).Text("trailing bytes not read");
  Plain refused;
  refused.Int32(3).Text("RUT no registrado");
  for (const Plain* answer : {&notFound, &refused}) {
    CPersona persona = before;
    CMsgLogin msg(Route(), est_, persona);
    EXPECT_TRUE(Feed(msg, Response(answer->Get())));
    EXPECT_EQ(persona, before);
  }
}

TEST_F(Tx, LoginAnswerCutAnywhereIsRejected) {
  const Bytes full = LoginAnswer(3, 3).Get();
  const CPersona before = SomeOperator();
  for (std::size_t n = 0; n < full.size(); ++n) {
    CPersona persona = before;
    CMsgLogin msg(Route(), est_, persona);
    // Since no prefix changes the person, its fields are written only after the whole answer has
    // been read.
    ASSERT_FALSE(Feed(msg, Response(Bytes(full.begin(), full.begin() + n)))) << n;
    ASSERT_EQ(persona, before) << n;
  }
}

TEST_F(Tx, LoginBlobWithANegativeLengthIsRejected) {
  // Announces one record but writes none; the record added below carries a blob length of -1.
  Plain p = LoginAnswer(1, 0);
  p.Text("1").Text("").Text("").Text("").Text("").Text("").Text("").Int32(-1).Byte(0);
  CPersona persona;
  CMsgLogin msg(Route(), est_, persona);
  EXPECT_FALSE(Feed(msg, Response(p.Get())));
  EXPECT_EQ(persona, CPersona());
}

TEST_F(Tx, FetchPatronRunsTheLoginExchange) {
  est_.InstSensor = "Z-Ode";
  CPersona persona;
  persona.Pais = "CHILE";
  persona.Rut.Set("12345678-K");
  answer_ = Response(LoginAnswer(2, 2).Get());
  CTxContext ctx = Context();
  TraceCapture trace;
  const CPatronFetch r = FetchPatron(ctx, persona);
  const auto lines = trace.Lines();
  EXPECT_EQ(r.Code, 0);
  // Code is the exchange's result, while Erc and Message come from the answer's status and text.
  EXPECT_EQ(r.Erc, 0);
  EXPECT_EQ(r.msExchange, 1234);
  EXPECT_EQ(title_, "DedalSvc");
  EXPECT_EQ(timeout_, 17);
  EXPECT_EQ(PayloadOf(request_), LoginPayload("CHILE", persona.Rut, "Z-Ode", kRoleOper));
  // The request carries the current time, not the login stamp in force, and reports it.
  EXPECT_NE(r.Stamp, 0x01020304u);
  // 19 is 14 plus the five letters of "Login".
  EXPECT_EQ(Le32(request_, 19), r.Stamp);
  EXPECT_EQ(persona.Nombre, "Juana Soto");
  EXPECT_EQ(persona.nDedos, 2);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "-->DoGetPatron: erc=0"), lines.end());

  Plain refused;
  refused.Int32(9).Text("RUT no registrado");
  answer_ = Response(refused.Get());
  const CPatronFetch no = FetchPatron(ctx, persona);
  EXPECT_EQ(no.Code, 0);
  EXPECT_EQ(no.Erc, 9);
  EXPECT_EQ(no.Message, "RUT no registrado");
  EXPECT_TRUE(prompts_.empty());  // the login shows it
}

// ---- The failed-login report ----

TEST_F(Tx, ReportSendsTheEventCodeAndIgnoresTheAnswer) {
  CPersona persona = SomeOperator();
  Plain refused;
  refused.Int32(5).Text("no");
  answer_ = Response(refused.Get());
  CTxContext ctx = Context();
  // Failure 2 becomes event "0001-0002", and the institution "antes" is taken from the person.
  ReportLoginFailure(ctx, persona, 2);
  EXPECT_TRUE(accepted_);
  EXPECT_TRUE(prompts_.empty());
  EXPECT_EQ(request_[12], 6);
  EXPECT_EQ(request_[13], 0);                  // no name
  // With no name, the stamp sits right after the zero at 13.
  EXPECT_EQ(Le32(request_, 14), 0x01020304u);  // the login stamp
  EXPECT_EQ(PayloadOf(request_), ConsultaPayload("CHILE", persona.Rut, "antes", "0001-0002"));
}

}  // namespace
