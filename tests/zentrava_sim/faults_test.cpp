/*
 * Checks the simulator's fault switches: those given as CFaults on the command line, those given
 * as keys of a station in the configuration, and which of the two wins. Every request is a Check
 * for a reader serial, built with kTestPass for the dbtest3 path. ReadAnswer records every status
 * line and unpacks the final answer. A serial that no station names is served by the command-line
 * switches alone.
 */
#include <gtest/gtest.h>

#include "sim_fixture.h"
#include "transactions.h"

namespace {

using namespace simtest;

// Each station switches on different keys: PLAIN only sets answer fields, S999 a refusing status,
// SCLOSE a dropped connection, and SCHUNK a chunked body after an interim 100.
const char* const kStations = R"([Station]
Serial=PLAIN
Pais=CHILE
Info=G

[Station]
Serial=S999
Status=999

[Station]
Serial=SCLOSE
Close=1

[Station]
Serial=SCHUNK
Chunked=1
Continue=1
Info=L
)";

// The serial appears both in the header and as the second payload text, which is how the station
// is looked up.
std::string CheckRequest(std::uint16_t port, const std::string& serial) {
  return BuildRequest("dbtest3", StationHeader(kKindCheck, "Check", serial),
                      Texts({"FPR-gold", serial, "", "", "", "SecLevel=1e-05"}), kTestPass, port);
}

class Faults : public SimFixture {};

// Each switch given on the command line, seen through the program's reader and envelope.
TEST_F(Faults, CommandLineSwitches) {
  struct Case {
    const char* what;
    CFaults faults;
    std::vector<std::string> statuses;
    UnpackError error;
    bool chunked;
  };
  // Starts from a default CFaults and applies one setter, so each case changes exactly one switch.
  auto with = [](auto set) {
    CFaults f;
    set(f);
    return f;
  };
  const Case cases[] = {
      {"status 999",
       with([](CFaults& f) { f.Status = 999; }),
       {"999"},
       UnpackError::kStatus,
       false},
      {"status 503",
       with([](CFaults& f) { f.Status = 503; }),
       {"503"},
       UnpackError::kStatus,
       false},
      {"chunked", with([](CFaults& f) { f.Chunked = true; }), {"200"}, UnpackError::kNone, true},
      {"interim 100",
       with([](CFaults& f) { f.Continue = true; }),
       {"100", "200"},
       UnpackError::kNone,
       false},
      {"bad envelope",
       with([](CFaults& f) { f.BadEnvelope = true; }),
       {"200"},
       UnpackError::kCipher,
       false},
      {"delay", with([](CFaults& f) { f.DelayMs = 300; }), {"200"}, UnpackError::kNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The server is restarted for each case, because its faults are fixed when it starts. The
    // fixture's own TearDown still runs once at the end.
    TearDown();
    CSimOptions options;
    options.Faults = c.faults;
    Start("", options);
    // No station is configured, so "ANY" is unknown. The cases that are answered normally must
    // therefore carry kErcUnknownStation.
    CReceived r = ReadAnswer(Exchange(port_, CheckRequest(port_, "ANY")), kTestPass);
    ASSERT_TRUE(r.Complete);
    // The 100 case expects both status lines, because ReadAnswer records the interim response
    // before the final one.
    EXPECT_EQ(r.Statuses, c.statuses);
    EXPECT_EQ(r.Chunked, c.chunked);
    EXPECT_EQ(r.Error, c.error);
    if (c.error == UnpackError::kNone) {
      EXPECT_EQ(r.Resp.Erc, kErcUnknownStation);
    }
  }
}

TEST_F(Faults, CloseWithoutAnswer) {
  CSimOptions options;
  options.Faults.Close = true;
  Start("", options);
  // The connection is closed with no bytes written, and the log records why.
  EXPECT_EQ(Exchange(port_, CheckRequest(port_, "ANY")), "");
  EXPECT_NE(LogText().find("closed without answer"), std::string::npos);
}

// A station's own keys apply to the requests naming its reader; others are served plainly.
TEST_F(Faults, PerStationSwitches) {
  Start(kStations);
  CReceived plain = ReadAnswer(Exchange(port_, CheckRequest(port_, "PLAIN")), kTestPass);
  ASSERT_EQ(plain.Error, UnpackError::kNone);
  EXPECT_EQ(plain.Resp.Erc, 0);
  EXPECT_EQ(plain.Info, "G");

  CReceived refused = ReadAnswer(Exchange(port_, CheckRequest(port_, "S999")), kTestPass);
  EXPECT_EQ(refused.Statuses, std::vector<std::string>{"999"});
  EXPECT_EQ(refused.Error, UnpackError::kStatus);

  EXPECT_EQ(Exchange(port_, CheckRequest(port_, "SCLOSE")), "");

  CReceived chunked = ReadAnswer(Exchange(port_, CheckRequest(port_, "SCHUNK")), kTestPass);
  EXPECT_EQ(chunked.Statuses, (std::vector<std::string>{"100", "200"}));
  EXPECT_TRUE(chunked.Chunked);
  ASSERT_EQ(chunked.Error, UnpackError::kNone);
  EXPECT_EQ(chunked.Resp.Erc, 0);
  EXPECT_EQ(chunked.Info, "L");  // the header comes before the length header
}

// Station keys override the command line, in both directions.
TEST_F(Faults, StationKeysOverTheCommandLine) {
  CSimOptions options;
  options.Faults.Status = 503;
  // The command line sets 503 for every request, but station FINE sets 200, so only the
  // unconfigured serial OTHER sees 503.
  Start("[Station]\nSerial=FINE\nStatus=200\n", options);
  CReceived fine = ReadAnswer(Exchange(port_, CheckRequest(port_, "FINE")), kTestPass);
  EXPECT_EQ(fine.Error, UnpackError::kNone);
  CReceived other = ReadAnswer(Exchange(port_, CheckRequest(port_, "OTHER")), kTestPass);
  EXPECT_EQ(other.Statuses, std::vector<std::string>{"503"});
}

}  // namespace
