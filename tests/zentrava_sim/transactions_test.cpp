/*
 * Drives the simulator end to end through SimFixture: each test builds a station request with
 * BuildRequest, exchanges it with the served simulator, and unpacks the answer with ReadAnswer
 * under the matching passphrase. SetUp writes a template file into the temporary folder before
 * starting the server on kConfig, so the finger that names it can carry that template. Answers are
 * read field by field in the order the program reads them. Most tests then check that no bytes are
 * left over. Two tests read the request log afterwards to check its one-line-per-request form.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "cmensaje/cipher.h"
#include "sim_fixture.h"
#include "transactions.h"

namespace {

using namespace simtest;

// Two stations and one person. The person's RUT is stored with dots, unlike the station's, and its
// InstSensor differs in case from the first station's. The first finger takes its template from a
// file in the test folder and has no RUT of its own; the second has a RUT and no template.
const char* const kConfig = R"([Station]
Serial=SN4
Pais=CHILE
InstSensor=z-ode
Text3=tres
Text4=cuatro
Params=TipoRut=0;idRut=RUT
Uso=Operador de prueba
Tipo=3
Rut=12345678-5
Info=GL

[Station]
Serial=SN5
Pais=PERU
Tipo=0

[Person]
Pais=CHILE
Rut=12.345.678-5
InstSensor=Z-Ode
Nombre=Ana Perez
Texto1=t1
Sexo=Femenino
Texto2=t2
Texto3=t3

[Finger]
Dedo=2
Texto1=indice derecho
Texto2=d2
Texto3=d3
Texto4=d4
Texto5=d5
Template=finger2.tpl

[Finger]
Dedo=7
Rut=11111111-1
)";

// The fixed seed makes every call return the same 540 bytes, so the file SetUp writes and the
// value the login test expects agree.
std::vector<std::uint8_t> TemplateBytes() {
  std::vector<std::uint8_t> t(540);
  std::mt19937 rng(4);
  for (auto& b : t)
    b = static_cast<std::uint8_t>(rng());
  return t;
}

class Transactions : public SimFixture {
 protected:
  void SetUp() override {
    const auto t = TemplateBytes();
    // Written before Start, because the loaded configuration names this file.
    dir_.Write("finger2.tpl", std::string(t.begin(), t.end()));
    Start(kConfig);
  }
  CReceived Send(std::uint8_t kind, const std::string& name, const std::string& serial,
                 const std::vector<std::string>& payload, bool test = true, bool proxy = false) {
    // The test flag picks both the CGI name and the passphrase, and the answer is unpacked under
    // that same passphrase.
    const std::string request =
        BuildRequest(test ? "dbtest3" : "zentrava3", StationHeader(kind, name, serial),
                     Texts(payload), test ? kTestPass : kProdPass, port_, proxy);
    return ReadAnswer(Exchange(port_, request), test ? kTestPass : kProdPass);
  }
  static std::vector<std::string> CheckPayload(const std::string& serial) {
    // Six texts with the serial second and three empty ones; the log test shows how they are
    // recorded.
    return {"FPR-gold", serial, "", "", "", "SecLevel=1e-05"};
  }
};

// Every base and request form reaches the same answer, read as the program reads it.
TEST_F(Transactions, CheckAnswersTheStationsFieldsInReadingOrder) {
  struct Form {
    bool test;
    bool proxy;
  };
  // All four combinations of base and request form; SCOPED_TRACE names the one that failed.
  for (const Form form :
       {Form{true, false}, Form{false, false}, Form{true, true}, Form{false, true}}) {
    SCOPED_TRACE(std::string(form.test ? "test" : "production") + (form.proxy ? " proxy" : ""));
    CReceived r = Send(kKindCheck, "Check", "SN4", CheckPayload("SN4"), form.test, form.proxy);
    ASSERT_TRUE(r.Complete);
    ASSERT_EQ(r.Error, UnpackError::kNone);
    // A single status means no interim answer came before the final one.
    EXPECT_EQ(r.Statuses, std::vector<std::string>{"200"});
    EXPECT_EQ(r.Resp.Erc, 0);
    EXPECT_EQ(r.Info, "GL");
    std::string text;
    const char* const want[] = {
        "CHILE", "z-ode", "tres", "cuatro", "TipoRut=0;idRut=RUT", "Operador de prueba"};
    for (const char* w : want) {
      ASSERT_TRUE(r.Resp.ReadText(text));
      EXPECT_EQ(text, w);
    }
    // Tipo comes as a byte after the six texts, then the RUT as text, and a Left() of zero proves
    // nothing follows.
    std::uint8_t tipo = 0;
    ASSERT_TRUE(r.Resp.ReadByte(tipo));
    EXPECT_EQ(tipo, 3);
    ASSERT_TRUE(r.Resp.ReadText(text));
    EXPECT_EQ(text, "12345678-5");
    EXPECT_EQ(r.Resp.Left(), 0u);
  }
}

TEST_F(Transactions, StationWithoutInfoSendsNoInfoHeader) {
  CReceived r = Send(kKindCheck, "Check", "SN5", CheckPayload("SN5"));
  ASSERT_EQ(r.Error, UnpackError::kNone);
  EXPECT_EQ(r.Resp.Erc, 0);
  EXPECT_EQ(r.Info, "");
}

TEST_F(Transactions, UnknownStationIsRefusedWithItsSerialInTheMessage) {
  CReceived r = Send(kKindCheck, "Check", "NOPE", CheckPayload("NOPE"));
  ASSERT_EQ(r.Error, UnpackError::kNone);
  EXPECT_EQ(r.Resp.Erc, kErcUnknownStation);
  EXPECT_EQ(r.Resp.Message, "sensor no registrado: NOPE");
  EXPECT_EQ(r.Resp.Left(), 0u);
}

TEST_F(Transactions, CheckWithoutASerialIsRefusedAsIncomplete) {
  // Only one text, so the serial the check needs is missing.
  CReceived r = Send(kKindCheck, "Check", "SN4", {"FPR-gold"});
  ASSERT_EQ(r.Error, UnpackError::kNone);
  EXPECT_EQ(r.Resp.Erc, kErcShortPayload);
}

TEST_F(Transactions, LoginAnswersThePersonAndFingersInReadingOrder) {
  // The program's own RUT text form has leading zeros and no dots.
  CReceived r = Send(kKindLogin, "Login", "SN4", {"CHILE", "0012345678-5", "Z-Ode", "Oper"});
  ASSERT_EQ(r.Error, UnpackError::kNone);
  ASSERT_EQ(r.Resp.Erc, 0);
  std::int32_t found = 0;
  ASSERT_TRUE(r.Resp.ReadInt32(found));
  EXPECT_EQ(found, 1);
  std::string text;
  for (const char* w :
       {"CHILE", "12.345.678-5", "Z-Ode", "Ana Perez", "t1", "Femenino", "t2", "t3"}) {
    ASSERT_TRUE(r.Resp.ReadText(text));
    EXPECT_EQ(text, w);
  }
  std::uint8_t fingers = 0;
  ASSERT_TRUE(r.Resp.ReadByte(fingers));
  // Each finger is seven texts (its number, Texto1, the RUT, which is the person's when the finger
  // has none, then Texto2 to Texto5) followed by a blob.
  ASSERT_EQ(fingers, 2);

  for (const char* w : {"2", "indice derecho", "12.345.678-5", "d2", "d3", "d4", "d5"}) {
    ASSERT_TRUE(r.Resp.ReadText(text));
    EXPECT_EQ(text, w);
  }
  std::vector<std::uint8_t> blob;
  ASSERT_TRUE(r.Resp.ReadBlob(blob));
  ASSERT_GT(blob.size(), 5u);
  // Length, cipher text, and the zero the reader adds.
  const std::size_t n = blob.size() - 5;
  // The cipher text must be whole 16-byte blocks.
  EXPECT_EQ(n % 16, 0u);
  auto plain = Decripta(blob.data() + 4, n, kTemplatePass, Padding::kStrict);
  ASSERT_TRUE(plain);
  std::vector<std::uint8_t> got(plain->Data(), plain->Data() + plain->Size());
  std::vector<std::uint8_t> want = TemplateBytes();
  // The expected plaintext is the file's bytes with the bytes at 211 and 259 replaced by 255 minus
  // their value.
  want[211] = static_cast<std::uint8_t>(255 - want[211]);
  want[259] = static_cast<std::uint8_t>(255 - want[259]);
  EXPECT_EQ(got, want);

  // The second finger has its own RUT and no template.
  for (const char* w : {"7", "", "11111111-1", "", "", "", ""}) {
    ASSERT_TRUE(r.Resp.ReadText(text));
    EXPECT_EQ(text, w);
  }
  ASSERT_TRUE(r.Resp.ReadBlob(blob));
  EXPECT_TRUE(blob.empty());
  EXPECT_EQ(r.Resp.Left(), 0u);
}

TEST_F(Transactions, UnknownPersonIsNotFound) {
  // A RUT not in the base, a country without that person, and an empty RUT each give found = 0 and
  // nothing after it.
  for (const auto& [pais, rut] : std::vector<std::pair<std::string, std::string>>{
           {"CHILE", "0011111111-1"}, {"PERU", "0012345678-5"}, {"CHILE", ""}}) {
    CReceived r = Send(kKindLogin, "Login", "SN4", {pais, rut, "Z-Ode", "Oper"});
    ASSERT_EQ(r.Error, UnpackError::kNone);
    EXPECT_EQ(r.Resp.Erc, 0);
    std::int32_t found = -1;
    ASSERT_TRUE(r.Resp.ReadInt32(found));
    EXPECT_EQ(found, 0);
    EXPECT_EQ(r.Resp.Left(), 0u);
  }
}

TEST_F(Transactions, FailedLoginReportIsLoggedAndAccepted) {
  CReceived r = Send(kKindReport, "", "SN4",
                     {"CHILE", "0012345678-5", "Z-Ode", "", "WSCONSULTA2", "0001-0204", ""});
  ASSERT_EQ(r.Error, UnpackError::kNone);
  EXPECT_EQ(r.Resp.Erc, 0);
  EXPECT_EQ(r.Resp.Left(), 0u);
  const std::string log = LogText();
  // Every text is logged, empty ones included, joined by '|'.
  EXPECT_NE(log.find("kind=6 name= serial=SN4 "
                     "texts=[CHILE|0012345678-5|Z-Ode||WSCONSULTA2|0001-0204|]"),
            std::string::npos)
      << log;
}

TEST_F(Transactions, UnknownKindIsRefused) {
  CReceived r = Send(9, "Otra", "SN4", {});
  ASSERT_EQ(r.Error, UnpackError::kNone);
  EXPECT_EQ(r.Resp.Erc, kErcUnknownKind);
}

TEST_F(Transactions, LogHasOneLinePerRequestWithoutTemplatesOrSecrets) {
  Send(kKindCheck, "Check", "SN4", CheckPayload("SN4"));
  Send(kKindLogin, "Login", "SN4", {"CHILE", "0012345678-5", "Z-Ode", "Oper"});
  const std::string log = LogText();
  // Two requests must give exactly two lines.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_NE(log.find("POST /cgi-bin/dbtest3.fcgi 200 kind=2 name=Check serial=SN4 "
                     "texts=[FPR-gold|SN4||||SecLevel=1e-05] erc=0"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("kind=4 name=Login"), std::string::npos);
  // No passphrase may appear anywhere in the log.
  for (const std::string& secret : {kTestPass, kProdPass, kTemplatePass})
    EXPECT_EQ(log.find(secret), std::string::npos);
}

}  // namespace
