// Configuration: defaults, reading order and the command-line rule.

#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "app_state.h"
#include "config.h"
#include "platform/program_info.h"
#include "reader_settings.h"

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file name carries the process id so concurrent test processes do not share it, and any
    // file left from an earlier run is removed first.
    ini = (std::filesystem::temp_directory_path() /
           ("zentrava_" + std::to_string(::getpid()) + ".ini"))
              .string();
    std::filesystem::remove(ini);
  }
  void TearDown() override { std::filesystem::remove(ini); }

  // Loads a file (or none, for an empty text) the way start-up does.
  void Load(const std::string& text, bool noLoginSwitch = false) {
    // An empty text writes nothing, so a file left by an earlier call stays in place; the loops
    // below remove it between rows for that reason.
    if (!text.empty()) std::ofstream(ini) << text;
    // cfg is reset to its defaults before each read so one row does not inherit another's values.
    cfg = CCfg{};
    cfg.InitFrom(ini);
    app.fNoLogin = noLoginSwitch;
    LoadParams(app, cfg);
  }

  std::string ini;
  CCfg cfg;
  CAppState app;
};

TEST_F(ConfigTest, NoFileGivesTheDefaults) {
  Load("");
  EXPECT_EQ(cfg.BaseMode, 0);
  EXPECT_STREQ(cfg.BaseName(), "zentrava3");
  EXPECT_EQ(cfg.TimeOut, 30);
  EXPECT_EQ(app.PortText, "9002");
  EXPECT_FALSE(app.fNoLogin);
  EXPECT_EQ(app.NoKbd, 0);
  EXPECT_EQ(app.xDelta, 0);
  EXPECT_EQ(app.yDelta, 0);
  EXPECT_EQ(app.InstallName, "Z-Ode");
  EXPECT_EQ(cfg.GetLastOper(), "");
  EXPECT_EQ(cfg.GetInt("WebServ", "Proxy", 0), 0);
}

TEST_F(ConfigTest, BaseSelection) {
  // The names "local" and "pruebas" select mode 1 in any letter case; anything else, including an
  // empty value or a longer name, leaves mode 0.
  struct Row {
    const char* base;
    int mode;
  } rows[] = {{"local", 1}, {"LOCAL", 1}, {"PRUEBAS", 1}, {"Pruebas", 1},
              {"Test", 0},  {"ZODE", 0},  {"", 0},        {"Pruebas2", 0}};
  for (const auto& r : rows) {
    Load(std::string("[WebServ]\nBase=") + r.base + "\n");
    EXPECT_EQ(cfg.BaseMode, r.mode) << r.base;
    EXPECT_STREQ(cfg.BaseName(), r.mode ? "dbtest3" : "zentrava3");
    EXPECT_EQ(app.IconBaseMode, r.mode);
  }
}

TEST_F(ConfigTest, KeypadChoiceAndLoginSwitchFollowTheReadingOrder) {
  // In [Login], NoKbd=99 counts as absent and the [Sensor] value is used, while any other Login
  // value wins; NoLogin=1 sets the flag, NoLogin=0 leaves the command-line switch as it was, and a
  // non-number reads as 0.
  struct Row {
    const char* name;
    const char* ini;
    bool switchGiven;
    int noKbd;
    bool noLogin;
  } rows[] = {
      {"Login NoKbd 99 means absent", "[Login]\nNoKbd=99\n[Sensor]\nNoKbd=1\n", false, 1, false},
      {"Login NoKbd 0 wins", "[Login]\nNoKbd=0\n[Sensor]\nNoKbd=1\n", false, 0, false},
      {"Sensor NoKbd alone", "[Sensor]\nNoKbd=2\n", false, 2, false},
      {"Sensor NoLogin sets the flag", "[Sensor]\nNoLogin=1\n", false, 0, true},
      {"Sensor NoLogin=0 keeps the switch", "[Sensor]\nNoLogin=0\n", true, 0, true},
      {"Sensor NoLogin garbage is 0", "[Sensor]\nNoLogin=yes\n", false, 0, false},
  };
  for (const auto& r : rows) {
    Load(r.ini, r.switchGiven);
    EXPECT_EQ(app.NoKbd, r.noKbd) << r.name;
    EXPECT_EQ(app.fNoLogin, r.noLogin) << r.name;
    std::filesystem::remove(ini);
  }
}

TEST_F(ConfigTest, PortAndDialogOffsetsAreRead) {
  // The port is kept as the raw text, and the dialog offsets may be negative.
  Load("[Sensor]\nPort=9002x\n[DialogPos]\nxDelta=-15\nyDelta=40\n");
  EXPECT_EQ(app.PortText, "9002x") << "kept as text; a later lookup treats it as a service";
  EXPECT_EQ(app.xDelta, -15);
  EXPECT_EQ(app.yDelta, 40);
}

TEST_F(ConfigTest, RememberedOperatorIsWrittenBackKeepingTheFile) {
  Load("[Login]\nRecordarOper=1\nLastOper=0012345678-5\n[Sensor]\nPort=9100\n");
  EXPECT_EQ(cfg.GetLastOper(), "0012345678-5");
  // The rewrite must keep the rest of the file, checked through the Sensor port.
  ASSERT_TRUE(cfg.WriteLastOper("0000000006-K"));
  EXPECT_EQ(cfg.GetLastOper(), "0000000006-K");
  EXPECT_EQ(cfg.GetString("Sensor", "Port", ""), "9100");
}

// The switch counts only as the whole text in exact case: no other case, padding, extra word or
// other prefix.
TEST(CommandLine, OnlyTheExactSwitchSkipsTheLogin) {
  struct Row {
    const char* text;
    bool noLogin;
  } rows[] = {{"/NoLogin", true},   {"/nologin", false},  {"/NOLOGIN", false},
              {"/NoLogin ", false}, {" /NoLogin", false}, {"/NoLogin x", false},
              {"", false},          {"-NoLogin", false}};
  for (const auto& r : rows)
    EXPECT_EQ(IsNoLoginSwitch(r.text), r.noLogin) << "'" << r.text << "'";
}

TEST(Version, TextIsTheFirstThreeNumbersOrEmptyWhenUnknown) {
  CCfg cfg;
  // The version text is the first three fields of the program file's version, and a missing ini
  // does not stop it being set.
  platform::SetProgramFileVersion({3, 3, 0, 0});
  cfg.InitFrom("/nonexistent/zentrava.ini");
  EXPECT_EQ(cfg.Version, "3.3.0");
  platform::SetProgramFileVersion({10, 2, 345, 9});
  cfg.InitFrom("/nonexistent/zentrava.ini");
  EXPECT_EQ(cfg.Version, "10.2.345");
}

TEST(Version, IniSitsBesideTheProgram) {
  CCfg cfg;
  cfg.Init();
  EXPECT_EQ(cfg.IniPath, platform::ProgramDirectory() + "zentrava.ini");
}

}  // namespace

namespace {

TEST_F(ConfigTest, ReaderSettingsChooseTheBackendAndListVirtualReadersInOrder) {
  // The default backend is libfprint and an unknown name falls back to it, while "virtual" matches
  // in any case; without a list one serial V0001 is used, a list is split on commas with blanks
  // trimmed and empty entries skipped, and an empty list gives none.
  struct Row {
    const char* text;
    bool libfprint;
    std::vector<std::string> serials;
  } rows[] = {
      {"", true, {}},
      {"[Reader]\nBackend=LIBFPRINT\n", true, {}},
      {"[Reader]\nBackend=nonsense\n", true, {}},
      {"[Reader]\nBackend=virtual\n", false, {"V0001"}},
      {"[Reader]\nBackend=Virtual\nVirtual=A1, B2,,C3 \n", false, {"A1", "B2", "C3"}},
      {"[Reader]\nBackend=virtual\nVirtual=\n", false, {}},
  };
  for (const auto& r : rows) {
    // Removing the file first makes the empty-text row read no file at all.
    std::filesystem::remove(ini);
    Load(r.text);
    RdrSettings s = LoadReaderSettings(cfg);
    EXPECT_EQ(s.useLibfprint, r.libfprint) << r.text;
    EXPECT_EQ(s.virtualSerials, r.serials) << r.text;
    // A control socket path is filled in even when none is configured.
    EXPECT_FALSE(s.controlSocket.empty());
  }
  std::filesystem::remove(ini);
  Load("[Reader]\nBackend=virtual\nControlSocket=/tmp/x.sock\n");
  EXPECT_EQ(LoadReaderSettings(cfg).controlSocket, "/tmp/x.sock");
  EXPECT_EQ(DescribeReaderSettings(LoadReaderSettings(cfg)), "virtual V0001");
}

}  // namespace
