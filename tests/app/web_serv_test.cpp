/*
 * Tests how the configuration reads its web-service section: which base is chosen, which server
 * list and first server follow, the proxy settings and how the proxy host resolves, port texts,
 * and the separate secrets file. Each test works in its own temporary directory, named after the
 * process and the test, and reloads a fresh CCfg from an ini written there. Message boxes and
 * beeps go to a recording handler that always answers IDOK, so failures can be checked by their
 * prompts without a user.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config.h"
#include "platform/socket.h"
#include "platform/user_prompt.h"
#include "serv.h"
#include "trace_capture.h"

namespace {

namespace fs = std::filesystem;

// A zentrava.ini of the test's own, with every message box and beep recorded.
class WebServ : public ::testing::Test {
 protected:
  // The handler in place before the test is kept so TearDown can restore it, because the installed
  // lambda captures this and must not outlive the fixture.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("serverlink_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    previous_ = platform::SetUserPromptHandler([this](const platform::UserPrompt& p) {
      prompts_.push_back(p.kind == platform::UserPrompt::Kind::kBeep ? "beep" : p.text);
      return platform::IDOK;
    });
  }
  void TearDown() override {
    platform::SetUserPromptHandler(previous_);
    fs::remove_all(dir_);
  }
  // Resetting cfg_ before InitFrom stops values from an earlier Ini call in the same test from
  // leaking into the next one.
  void Ini(const std::string& text) {
    const fs::path path = dir_ / "zentrava.ini";
    std::ofstream(path) << text;
    cfg_ = CCfg{};
    cfg_.InitFrom(path.string());
  }
  // Permissions are set after writing because the secrets loader checks them.
  void Secrets(const std::string& name, const std::string& text, fs::perms perms) {
    std::ofstream(dir_ / name) << text;
    fs::permissions(dir_ / name, perms);
  }

  fs::path dir_;
  CCfg cfg_;
  std::vector<std::string> prompts_;
  platform::UserPromptHandler previous_;
};

TEST_F(WebServ, BaseLocalSelectsTheTestBaseAndItsList) {
  Ini("[WebServ]\nBase=local\n[Base-Pruebas]\nServer=t1:8080,t2\n[BASE-ZODE]\nServer=p1\n");
  EXPECT_EQ(cfg_.BaseMode, 1);
  EXPECT_STREQ(cfg_.BaseName(), "dbtest3");
  std::string idServ = "old";
  // GetWebServ returns false when nothing had to be reported. A server without a port is listed
  // with 80, while idServ takes the first entry as written and replaces its old value.
  EXPECT_FALSE(cfg_.GetWebServ(idServ, false));
  EXPECT_EQ(cfg_.Servers.Report(), "t1:8080,t2:80");
  EXPECT_EQ(idServ, "t1:8080");
  EXPECT_FALSE(cfg_.Proxy);
  EXPECT_EQ(cfg_.TimeOut, 30);
}

TEST_F(WebServ, NoBaseIsProductionWithTheDefaultServer) {
  Ini("[WebServ]\nTimeOut=12\n");
  EXPECT_EQ(cfg_.BaseMode, 0);
  EXPECT_STREQ(cfg_.BaseName(), "zentrava3");
  std::string idServ;
  cfg_.GetWebServ(idServ, false);
  EXPECT_EQ(cfg_.TimeOut, 12);
  ASSERT_EQ(cfg_.Servers.Count(), 1u);
  // The production default list has one server, and idServ takes only its host.
  EXPECT_EQ(idServ, cfg_.Servers.At(0).Host);
  EXPECT_FALSE(idServ.empty());
}

TEST_F(WebServ, LocalServWithoutItsSectionIsLocalhost) {
  Ini("[WebServ]\nLocalServ=1\n[BASE-ZODE]\nServer=p1,p2\n");
  std::string idServ;
  // LocalServ without a local server section falls back to a single localhost entry and ignores
  // the production list until the second argument asks for it.
  cfg_.GetWebServ(idServ, false);
  ASSERT_TRUE(cfg_.LocalServ);
  ASSERT_EQ(cfg_.Servers.Count(), 1u);
  EXPECT_EQ(cfg_.Servers.Report(), "localhost:80");
  EXPECT_EQ(idServ, "localhost");
  // The caller may ask for the central list instead.
  cfg_.GetWebServ(idServ, true);
  EXPECT_FALSE(cfg_.LocalServ);
  EXPECT_EQ(cfg_.Servers.Report(), "p1:80,p2:80");
  EXPECT_EQ(idServ, "p1");
}

TEST_F(WebServ, EmptyListLeavesIdServEmpty) {
  Ini("[BASE-ZODE]\nServer=\" \"\n");
  std::string idServ = "old";
  // A quoted blank Server value yields no servers, and idServ is cleared rather than left at its
  // old value.
  cfg_.GetWebServ(idServ, false);
  EXPECT_EQ(cfg_.Servers.Count(), 0u);
  EXPECT_EQ(idServ, "");
}

TEST_F(WebServ, ProxyCredentials) {
  struct Case {
    const char* keys;
    const char* credential;
  };
  // With neither ProxyUser nor ProxyPass the credential stays empty, while either key alone still
  // produces a credential.
  const Case cases[] = {
      {"", ""},
      {"ProxyUser=u\n", "dTo="},
      {"ProxyPass=p\n", "OnA="},
      {"ProxyUser=user\nProxyPass=pass\n", "dXNlcjpwYXNz"},
  };
  for (const Case& c : cases) {
    Ini(std::string("[WebServ]\nProxy=1\nProxyHost=127.0.0.1\nProxyPort=3128\n") + c.keys);
    std::string idServ;
    EXPECT_FALSE(cfg_.GetWebServ(idServ, false)) << c.keys;
    ASSERT_TRUE(cfg_.Proxy);
    EXPECT_EQ(cfg_.Proxy->Credential, c.credential) << c.keys;
    EXPECT_EQ(cfg_.Proxy->Address, 0x7F000001u);
    EXPECT_EQ(cfg_.Proxy->Port, 3128);
  }
  EXPECT_TRUE(prompts_.empty());
}

TEST_F(WebServ, UnresolvedProxyIsReportedAndKeptForLater) {
  Ini("[WebServ]\nProxy=1\nProxyHost=no-such-host.invalid\nProxyPort=3128\n");
  std::string idServ;
  // When the proxy host cannot be resolved, GetWebServ returns true but keeps the proxy with
  // address 0. The failure is reported as a beep followed by a message box.
  EXPECT_TRUE(cfg_.GetWebServ(idServ, false));
  ASSERT_TRUE(cfg_.Proxy);
  EXPECT_EQ(cfg_.Proxy->Address, 0u);
  ASSERT_EQ(prompts_.size(), 2u);
  EXPECT_EQ(prompts_[0], "beep");
  EXPECT_EQ(prompts_[1].rfind("IP de host 'no-such-host.invalid' no encontrada: ", 0), 0u);
}

TEST_F(WebServ, PortTextsDigitsOrTcpServices) {
  Ini("");
  CServ s;
  EXPECT_FALSE(s.SetPort("8080"));
  EXPECT_EQ(s.Port, 8080);
  EXPECT_FALSE(s.SetPort(""));  // all digits, vacuously: 0
  EXPECT_EQ(s.Port, 0);
  EXPECT_TRUE(prompts_.empty());
  EXPECT_TRUE(s.SetPort("9002x"));  // not all digits: looked up, and not there
  // A failed lookup reports twice: a beep first, then the message box.
  ASSERT_EQ(prompts_.size(), 2u);
  EXPECT_EQ(prompts_[1].rfind("puerta '9002x' no encontrada en SERVICES: ", 0), 0u);
  // The http check runs only where the system's service table knows that name.
  if (platform::ResolveTcpService("http")) {
    EXPECT_FALSE(s.SetPort("http"));
    EXPECT_EQ(s.Port, 80);
  }
}

TEST_F(WebServ, SecretsFromAPrivateFileBesideTheIni) {
  Secrets("secrets.ini", "[Passphrases]\nTest=t-pass\nProduction=p-pass\nTemplate=tpl\n",
          fs::perms::owner_read | fs::perms::owner_write);
  Ini("[WebServ]\nSecretsFile=secrets.ini\n");
  // A relative SecretsFile is resolved against the directory that holds the ini.
  EXPECT_EQ(cfg_.SecretsPath(), (dir_ / "secrets.ini").string());
  // Everything traced while loading is captured, so the test can show that the passphrases never
  // reach the trace while the loader's own entry does.
  TraceCapture trace;
  ASSERT_TRUE(cfg_.LoadSecrets());
  const std::string traced = trace.Text();
  EXPECT_EQ(cfg_.Secrets.Test, "t-pass");
  EXPECT_EQ(cfg_.Secrets.Production, "p-pass");
  EXPECT_EQ(cfg_.Secrets.Template, "tpl");
  EXPECT_EQ(cfg_.EnvelopePassphrase(), "p-pass");  // production base
  EXPECT_EQ(traced.find("p-pass"), std::string::npos) << traced;
  EXPECT_EQ(traced.find("t-pass"), std::string::npos) << traced;
  EXPECT_NE(traced.find("Cfg.LoadSecrets"), std::string::npos) << traced;

  // An absolute SecretsFile path works too, and the Pruebas base switches the envelope passphrase
  // to the test one.
  Ini("[WebServ]\nBase=Pruebas\nSecretsFile=" + (dir_ / "secrets.ini").string() + "\n");
  ASSERT_TRUE(cfg_.LoadSecrets());
  EXPECT_EQ(cfg_.EnvelopePassphrase(), "t-pass");
}

TEST_F(WebServ, SecretsRefusedOrAbsent) {
  Secrets("open.ini", "[Passphrases]\nTest=t\n",
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Ini("[WebServ]\nSecretsFile=open.ini\n");
  EXPECT_FALSE(cfg_.LoadSecrets());  // group may read it
  EXPECT_EQ(cfg_.Secrets.Test, "");
  Ini("[WebServ]\nSecretsFile=missing.ini\n");
  EXPECT_FALSE(cfg_.LoadSecrets());
  // With no SecretsFile key the path is empty, loading fails and no passphrase is available.
  Ini("");
  EXPECT_EQ(cfg_.SecretsPath(), "");
  EXPECT_FALSE(cfg_.LoadSecrets());
  EXPECT_EQ(cfg_.EnvelopePassphrase(), "");
}

}  // namespace
