// The session requests (check, login, information update, logout, beep) over a real connection,
// with a test host standing for the program.

#include <array>
#include <string>
#include <vector>

#include "service_fixture.h"
#include "session_replies.h"
#include "test_session_host.h"

namespace servicetest {
namespace {

using dedalctl::Frame;

// Nine texts, each sent zero-terminated: texts[3] is the operator's RUT, [7] the server list, [8]
// the parameters; the three bytes give EstadoCliente 5, G set and L clear.
struct LoginFields {
  std::array<std::string, 9> texts = {"srv1", "CHILE", "INST-7", "12345678-5", "Ana",
                                      "t4",   "t3",    "a b:90", "TipoRut=1"};
  std::string bytes = {'\x05', '\x01', '\x00'};  // EstadoCliente, G, L
};

// Builds the login request "11" followed by each text and its zero byte, then the three bytes; the
// defaults give "11srv1\0CHILE\0…TipoRut=1\0" then 05 01 00.
Bytes LoginPayload(const LoginFields& f) {
  std::string s = "11";
  for (const std::string& t : f.texts)
    s += t + std::string(1, '\0');
  return Text(s + f.bytes);
}

// Appends v least significant byte first, e.g. ("14", 0x30) gives "14" 30 00 00 00.
Bytes Int32Payload(const char* code, std::uint32_t v) {
  std::string s = code;
  for (int i = 0; i < 4; ++i)
    s.push_back(static_cast<char>(v >> (8 * i)));
  return Text(s);
}

class SessionRequestsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // Set after the listener has started, which still works because the main window reads the
    // settings at each accept.
    settings.Session = &host;
  }
  // Sends one request and returns the one reply it gets (empty when none comes).
  Bytes Ask(dedalctl::Connection& c, const Bytes& payload) {
    Send(c, Frame(payload));
    auto got = Replies(c, 1, 1500);
    return got.empty() ? Bytes{} : got[0];
  }
  // Sends "10" and the flag; an undecodable reply is printed in hex and a default state returned.
  dedalctl::StationState Check(dedalctl::Connection& c, char flag) {
    auto reply = Ask(c, Text(std::string("10") + flag));
    auto state = dedalctl::DecodeStationState(reply);
    EXPECT_TRUE(state.has_value()) << dedalctl::Hex(reply);
    return state.value_or(dedalctl::StationState{});
  }

  TestSessionHost host;
};

// The login acknowledgement: "11" followed by the session number in four little-endian bytes.
Bytes AckWith(std::int32_t n) {
  return Int32Payload("11", static_cast<std::uint32_t>(n));
}

TEST_F(SessionRequestsTest, LoginFillsTheStationAndCheckReportsItUntilAFlagOtherThanSpace) {
  auto c = Connect();
  EXPECT_EQ(Ask(c, LoginPayload({})), AckWith(host.now));
  EXPECT_EQ(host.shownLoggedIn, 1);
  EXPECT_EQ(host.idServ, "srv1");
  EXPECT_EQ(host.estacion.NomOper, "Ana");
  EXPECT_EQ(host.estacion.Texto4, "t4");
  EXPECT_EQ(host.estacion.Texto3, "t3");
  EXPECT_EQ(host.estado, 5);
  EXPECT_TRUE(host.estacion.fG);
  EXPECT_FALSE(host.estacion.fL);

  auto kept = Check(c, ' ');
  EXPECT_EQ(kept.NroSesion, host.now);
  EXPECT_EQ(kept.Pais, "CHILE");
  EXPECT_EQ(kept.InstSensor, "INST-7");
  // The RUT is padded to ten digits before the dash: "12345678-5" becomes "0012345678-5".
  EXPECT_EQ(kept.RutOper, "0012345678-5");
  // Both "a b:90" and "a,b:90" are reported as "a:80,b:90": space and comma separate entries, and
  // an entry without a port is shown with 80.
  EXPECT_EQ(kept.Servers, "a:80,b:90");
  EXPECT_EQ(host.shownLoggedOut, 0);

  // Any other flag, the zero byte after a bare "10" included, logs out first.
  for (char flag : {'x', '\0'}) {
    SCOPED_TRACE(static_cast<int>(flag));
    EXPECT_EQ(Ask(c, LoginPayload({})), AckWith(host.now));
    // A bare "10" has no flag byte; the zero byte after the payload is read as the flag.
    Bytes reply = Ask(c, flag ? Text(std::string("10") + flag) : Text("10"));
    auto reset = dedalctl::DecodeStationState(reply);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->NroSesion, 0);
    EXPECT_EQ(reset->Pais, "");
    EXPECT_EQ(reset->InstSensor, "");
    EXPECT_EQ(reset->RutOper, "0000000000-0");
    EXPECT_EQ(host.idServ, "");
    EXPECT_EQ(reset->NomOper, "Ana");  // the reset leaves the other fields
  }
  EXPECT_EQ(host.shownLoggedOut, 2);  // the tooltip and icon follow each reset
}

// Fills every field the check reply carries, so each byte of the record can be compared.
TEST_F(SessionRequestsTest, StationStateRecordByteByByte) {
  CEstacion& e = host.estacion;
  e.NroSesion = 0x01020304;
  e.IpEstacion = "10.0.0.7";
  e.NroSerie = "V0001";
  e.InstSensor = "I";
  e.Pais = "CL";
  e.RutOper.Set("6-K");
  e.NomOper = "N";
  e.LastOper = "0000000005-1";
  e.Texto4 = "four";
  e.Texto3 = "three";
  e.fG = true;
  e.fL = false;
  host.baseMode = 1;
  host.secLevel = 1e-5;
  host.params = "k=v";
  host.SetServerList("a,b:90");
  host.estado = 0xAB;
  host.noKbd = true;
  auto c = Connect();
  using namespace std::string_literals;
  // The s suffix keeps the embedded zeros; the adjacent literals join into one string that ends
  // each text with its zero byte.
  const std::string want = "13\x04\x03\x02\x01\x01\x0e"s +
                           "1.2.3\0"
                           "10.0.0.7\0"
                           "FPR-gold\0"
                           "V0001\0"
                           "I\0"
                           "CL\0"
                           "0000000006-K\0"
                           "N\0"
                           "0000000005-1\0"
                           "four\0"
                           "three\0"
                           "1e-05\0"
                           "k=v\0"
                           "a:80,b:90\0"s +
                           "\x04\xab\x01\x01\x00\x00"s;
  // Comparing hex strings makes a mismatch show readable bytes.
  EXPECT_EQ(dedalctl::Hex(Ask(c, Text("10 "))), dedalctl::Hex(Text(want)));
}

TEST_F(SessionRequestsTest, TipoRutAndIdRutFollowTheParameters) {
  struct Row {
    const char* params;
    int tipoRut;
    const char* idRut;
  };
  auto c = Connect();
  // Key names match in any case and lines split on "\r\n" or "\n"; "idRut=DNI" alone still gives
  // "RUT", while with "tiporut=2" it gives "DNI"; "TipoRut" without a value gives 0.
  for (const Row& row : {Row{"TipoRut=1", 1, "RUT"}, Row{"idRut=DNI", 0, "RUT"},
                         Row{"a=b\r\ntiporut=2\nIDRUT=DNI", 2, "DNI"}, Row{"TipoRut", 0, "RUT"}}) {
    SCOPED_TRACE(row.params);
    // Values no login produces, so each row shows that the login rewrote both fields.
    host.estacion.TipoRut = 9;
    host.estacion.idRut = "?";
    LoginFields f;
    f.texts[8] = row.params;
    EXPECT_EQ(Ask(c, LoginPayload(f)), AckWith(host.now));
    EXPECT_EQ(host.params, row.params);
    EXPECT_EQ(host.estacion.TipoRut, row.tipoRut);
    EXPECT_EQ(host.estacion.idRut, row.idRut);
  }
}

TEST_F(SessionRequestsTest, LastOperIsRememberedOnlyWhenAskedAndOnlyInItsTwelveCharacterForm) {
  auto c = Connect();
  host.estacion.LastOper = "before";
  LoginFields hostile;
  // A RUT text carrying line breaks and a section header; the login reduces it to "0000000005-0",
  // and only that twelve-character form is ever written.
  hostile.texts[3] = "5\r\n[Login]\r\nRecordarOper=0";
  EXPECT_EQ(Ask(c, LoginPayload(hostile)), AckWith(host.now));
  EXPECT_TRUE(host.lastOperWrites.empty());
  EXPECT_EQ(host.estacion.LastOper, "before");

  host.recordarOper = true;
  EXPECT_EQ(Ask(c, LoginPayload(hostile)), AckWith(host.now));
  EXPECT_EQ(host.estacion.RutOper.Text(), "0000000005-0");
  EXPECT_EQ(host.lastOperWrites, std::vector<std::string>{"0000000005-0"});
  EXPECT_EQ(host.estacion.LastOper, "0000000005-0");
  // Each of the two logins traces the RUT once.
  EXPECT_EQ(CountLines("-->RutOper='0000000005-0'"), 2);
}

TEST_F(SessionRequestsTest, NroSesionIsTheLoginSecondAndUpdInfoRepeatsIt) {
  auto c = Connect();
  EXPECT_EQ(Ask(c, LoginPayload({})), AckWith(host.now));
  // The session number is host.now, so two logins within the same second get equal numbers.
  EXPECT_EQ(Ask(c, LoginPayload({})), AckWith(host.now));  // the same second, the same number
  host.now += 1;
  EXPECT_EQ(Ask(c, LoginPayload({})), AckWith(host.now));
  EXPECT_EQ(host.estacion.NroSesion, host.now);
  // The length 8 keeps the closing zero of "srv2"; the byte 0x07 is the new EstadoCliente, and the
  // acknowledgement repeats the session number.
  EXPECT_EQ(Ask(c, Text(std::string("18\x07srv2\0", 8))), AckWith(host.now));
  EXPECT_EQ(host.estado, 7);
  EXPECT_EQ(host.idServ, "srv2");
  EXPECT_EQ(host.shownLoggedIn, 3);  // the update leaves the tooltip as it was
}

TEST_F(SessionRequestsTest, LogoutResetsAndAnswersWithTheBareAck) {
  auto c = Connect();
  Ask(c, LoginPayload({}));
  // A logout answers with "11" alone, with no session number after it.
  EXPECT_EQ(Ask(c, Text("12")), Text("11"));
  EXPECT_EQ(host.estacion.NroSesion, 0);
  EXPECT_TRUE(host.estacion.RutOper.IsEmpty());
  EXPECT_EQ(host.estacion.Pais, "");
  EXPECT_EQ(host.estacion.InstSensor, "");
  EXPECT_EQ(host.idServ, "");
  EXPECT_EQ(host.shownLoggedOut, 1);
  EXPECT_EQ(CountLines("-->DoReqLogout"), 1);
}

TEST_F(SessionRequestsTest, BeepIsAnsweredBeforeItSounds) {
  auto c = Connect();
  std::vector<Bytes> before;
  // Runs inside MessageBeep before the beep is recorded, so whatever is read here was sent before
  // the sound.
  host.onBeep = [&] {
    c.Pump();
    while (auto f = c.Reader().Next())
      before.push_back(*f);
  };
  Send(c, Frame(Int32Payload("14", 0x30)));
  ASSERT_TRUE(PumpUntil([&] { return !host.beeps.empty(); }));
  EXPECT_EQ(before, std::vector<Bytes>{Text("11")});
  EXPECT_EQ(host.beeps, std::vector<unsigned>{0x30});
}

TEST_F(SessionRequestsTest, ClientServerEntriesTooLongAreLeftOutAndTraced) {
  auto c = Connect();
  LoginFields f;
  // One entry has a 120-character host, another a 60-digit port behind the one-character host "b";
  // both are dropped and traced with their host length.
  f.texts[7] = "a:1," + std::string(120, 'h') + ":2,b:" + std::string(60, '9') + ",c:3";
  EXPECT_EQ(Ask(c, LoginPayload(f)), AckWith(host.now));
  EXPECT_EQ(Check(c, ' ').Servers, "a:1,c:3");
  EXPECT_TRUE(HasLineStarting("-->CServList: se omite un servidor demasiado largo (host de 120"));
  EXPECT_TRUE(HasLineStarting("-->CServList: se omite un servidor demasiado largo (host de 1 "));
}

// Requests whose fields run past the zero byte after the payload are refused before anything
// is stored; the short forms that end on that byte are read with it.
TEST_F(SessionRequestsTest, ShortAndHostileRequestsAreRefusedWithoutEffect) {
  const std::string nine(9, '\0');
  struct Row {
    const char* name;
    std::string payload;
    bool refused;
  };
  LoginFields full;
  Bytes login = LoginPayload(full);
  std::string loginText(login.begin(), login.end());
  const std::vector<Row> rows = {
      {"login alone", "11", true},
      {"login with eight texts", "11" + std::string(8, '\0'), true},
      {"login, texts only", "11" + nine, true},
      {"login, two bytes missing", loginText.substr(0, loginText.size() - 2), true},
      {"login, last text unended", "11" + std::string(8, '\0') + std::string(70000, 'p'), true},
      {"updinfo alone", "18", true},
      {"beep alone", "14", true},
      {"beep, two type bytes", "14\x30\x00", true},
      // Ending on the zero byte after the payload: read with it.
      {"login, L missing", loginText.substr(0, loginText.size() - 1), false},
      {"updinfo, text missing", "18\x05", false},
      {"beep, three type bytes", std::string("14\x30\x00\x00", 5), false},
  };
  auto c = Connect();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto nro = host.estacion.NroSesion;
    const std::string pais = host.estacion.Pais;
    const auto beeps = host.beeps.size();
    Bytes reply = Ask(c, Text(row.payload));
    if (row.refused) {
      EXPECT_EQ(reply, Text("04Error -101"));
      EXPECT_EQ(host.estacion.NroSesion, nro);
      EXPECT_EQ(host.estacion.Pais, pais);
      EXPECT_EQ(host.beeps.size(), beeps);
    } else {
      // Accepted rows only need a reply that starts with the "11" acknowledgement.
      EXPECT_EQ(reply.size() >= 2 ? std::string(reply.begin(), reply.begin() + 2) : "", "11");
    }
    // Gives Pais a value that no request sends, so a row that stored a country would change it.
    host.estacion.Pais = "reset";
  }
  // Only "login, L missing" was accepted; its missing L is read from the trailing zero byte, so fL
  // stays false.
  EXPECT_EQ(host.shownLoggedIn, 1);
  EXPECT_EQ(host.estacion.fL, false);
  EXPECT_EQ(host.estado, 5);  // "18\x05"
  // Only the three-byte beep was accepted; the trailing zero completes its type as 0x30.
  EXPECT_EQ(host.beeps, std::vector<unsigned>{0x30});
  // The five refused login rows each trace one rejection.
  EXPECT_EQ(CountLines("[CServer.DoCommand] k=11 rechazada: campos incompletos"), 5);
}

TEST_F(SessionRequestsTest, WithoutAHostTheRequestsAreTracedAndNotAnswered) {
  settings.Session = nullptr;
  auto c = Connect();
  // Text stops at the first zero of a C string, so these send "10 ", "12", "14" and "18".
  for (const char* p : {"10 ", "12", "14\0\0\0\0", "18\0"})
    Send(c, Frame(Text(p)));
  // 150 ms without any reply shows that none of the four was answered.
  EXPECT_TRUE(RepliesWithin(c, 150).empty());
  for (int k : {10, 12, 14, 18})
    EXPECT_EQ(CountLines("[CServer.DoCommand] k=" + std::to_string(k) +
                         " rechazada: sin estado del programa"),
              1);
}

// The reader at a check: the selected one, one selected afresh, none, one without serial.
TEST_F(SessionRequestsTest, CheckSelectsTheReaderAfreshOrEndsTheProgram) {
  struct Row {
    const char* name;
    std::optional<std::string> selected, attached;
    std::string nroSerie;
    bool answered;
    const char* box;
    int quits;
  };
  const std::vector<Row> rows = {
      {"selected", "V0001", "V0002", "V0001", true, nullptr, 0},
      {"selected afresh", std::nullopt, "V0002", "V0001", true, nullptr, 0},
      {"empty serial, selected afresh", "", "V0003", "", true, nullptr, 0},
      {"station serial empty", "V0001", "V0001", "", true, nullptr, 1},
      {"no reader", std::nullopt, std::nullopt, "V0001", false, "No hay Lector conectado a la PC",
       1},
      {"no serial", std::nullopt, "", "V0001", false, "Lector conectado no tiene NroSerie !!!", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh host per row starts every counter at zero and serves the connection opened next.
    TestSessionHost h;
    settings.Session = &h;
    h.selected = row.selected;
    h.attached = row.attached;
    h.estacion.NroSerie = row.nroSerie;
    h.estacion.NroSesion = 42;
    auto c = Connect();
    Send(c, Frame(Text("10 ")));
    if (row.answered) {
      auto got = Replies(c, 1);
      ASSERT_EQ(got.size(), 1u);
      auto state = dedalctl::DecodeStationState(got[0]);
      ASSERT_TRUE(state);
      // A reader is selected afresh when no serial was selected or the selected serial is empty.
      const bool afresh = !row.selected || row.selected->empty();
      EXPECT_EQ(h.selects, afresh ? 1 : 0);
      // A reader selected afresh gives the station its serial; the login is gone.
      EXPECT_EQ(state->NroSerie, afresh ? *row.attached : row.nroSerie);
      EXPECT_EQ(state->NroSesion, afresh ? 0 : 42);
      EXPECT_EQ(h.shownLoggedOut, afresh ? 1 : 0);
      EXPECT_TRUE(h.boxes.empty());
    } else {
      EXPECT_TRUE(WaitClosedByService(c));
      EXPECT_EQ(h.boxes, std::vector<std::string>{row.box});
    }
    EXPECT_EQ(h.quits, row.quits);
    // Points the settings back at the fixture's host before h goes out of scope.
    settings.Session = &host;
  }
  // Traced once by each of the four rows without a non-empty selected serial.
  EXPECT_EQ(CountLines("-->Perdimos el Lector??"), 4);
}

}  // namespace
}  // namespace servicetest
