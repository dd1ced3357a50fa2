// The exchange through a real HTTP proxy (tinyproxy, started here on loopback) to zentrava-sim
// served in-process: with and without Basic credentials, the proxy's refusals, and failover
// through the one proxy. Skipped when tinyproxy is not installed.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base64.h"
#include "dlg_master.h"
#include "estacion.h"
#include "loopback_port.h"
#include "platform/user_prompt.h"
#include "sim_fixture.h"
#include "trace_capture.h"
#include "transactions.h"

extern char** environ;

namespace {

using namespace simtest;

const char* const kConfig = R"([Station]
Serial=SN4
Pais=PERU
InstSensor=Z-Ode
Params=TipoRut=0
Tipo=1
Rut=12345678-5
)";

const char* const kUser = "operador";
const char* const kPassword = "s3creto-del-proxy";
const char* const kNoAnswer = "No hay comunicaci\xF3n con servidor Zentrava";

std::optional<std::string> FindTinyproxy() {
  std::vector<std::string> dirs = {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"};
  if (const char* path = std::getenv("PATH")) {
    std::string p = path;
    for (std::size_t start = 0; start <= p.size();) {
      const std::size_t end = std::min(p.find(':', start), p.size());
      if (end > start) dirs.push_back(p.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::string& d : dirs) {
    const std::string file = d + "/tinyproxy";
    if (::access(file.c_str(), X_OK) == 0) return file;
  }
  return std::nullopt;
}

bool Accepts(std::uint16_t port) {
  const int fd = Connect(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// tinyproxy in the foreground on a free loopback port, with a generated configuration that lets
// 127.0.0.1 in and, with a user, asks for Basic credentials. Stopped with the object.
class TinyProxy {
 public:
  TinyProxy(const std::string& program, const CTempDir& dir, const char* user,
            const char* password) {
    port_ = LoopbackPort(false).Port();
    std::string conf = "Port " + std::to_string(port_) +
                       "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 20\n"
                       "LogLevel Info\nDisableViaHeader Yes\nLogFile \"" +
                       (dir.Path() / "tinyproxy.log").string() + "\"\n";
    if (user) conf += std::string("BasicAuth ") + user + " " + password + "\n";
    const std::string confFile = dir.Write("tinyproxy.conf", conf);
    output_ = (dir.Path() / "tinyproxy.out").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args = {program, "-d", "-c", confFile};
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TinyProxy() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  // Waits until the proxy takes connections; false (with its output in `why`) when it ended
  // or did not come up.
  bool WaitReady(std::string& why) {
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      if (Accepts(port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream in(output_);
    why = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return false;
  }
  std::uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string output_;
};

class ProxySim : public SimFixture {
 protected:
  void SetUp() override {
    program_ = FindTinyproxy();
    if (!program_) GTEST_SKIP() << "tinyproxy is not installed (scripts/setup-deps.sh)";
    ASSERT_NO_FATAL_FAILURE(Start(kConfig));
    platform::SetUserPromptHandler([this](const platform::UserPrompt& p) {
      if (p.kind == platform::UserPrompt::Kind::kMessageBox) boxes_.push_back(p.text);
      return platform::IDOK;
    });
    est_.NroSerie = "SN4";
  }
  void TearDown() override {
    platform::SetUserPromptHandler({});
    SimFixture::TearDown();
  }

  // Starts the proxy, asking for `user` and `password` when a user is given.
  void StartProxy(const char* user = nullptr, const char* password = nullptr) {
    proxy_ = std::make_unique<TinyProxy>(*program_, dir_, user, password);
    std::string why;
    ASSERT_TRUE(proxy_->WaitReady(why)) << why;
    serv_ = CServ("127.0.0.1", std::to_string(proxy_->Port()));
  }
  // The sensor check through the proxy, offering `user` and `password` when a user is given,
  // with `attemptSeconds` for each attempt.
  int Check(const char* user, const char* password, int attemptSeconds = 10) {
    serv_.Credential = user ? Base64Encode(std::string(user) + ":" + password) : "";
    CTxContext ctx{est_, params_, servers_, &serv_};
    ctx.CgiName = "dbtest3";
    ctx.Passphrase = kTestPass;
    ctx.SecLevel = 1e-5;
    ctx.RunExchange = MakeRunExchange({servers_, &serv_, attemptSeconds});
    return DoCheckSensor(ctx);
  }
  std::string Sim() const { return "127.0.0.1:" + std::to_string(port_); }

  std::optional<std::string> program_;
  std::unique_ptr<TinyProxy> proxy_;
  CServ serv_;
  CEstacion est_{"DedalSvc", "3.3.0"};
  std::string params_;
  CServList servers_;
  std::vector<std::string> boxes_;
};

// Without credentials to an open proxy, and with the right ones to a proxy that asks for them,
// the check goes through; the credential never reaches the trace.
TEST_F(ProxySim, CheckGoesThroughWithAndWithoutCredentials) {
  for (const bool auth : {false, true}) {
    SCOPED_TRACE(auth ? "credentials" : "open proxy");
    boxes_.clear();
    est_.Pais = "CHILE";
    ASSERT_NO_FATAL_FAILURE(auth ? StartProxy(kUser, kPassword) : StartProxy());
    servers_.Parse(Sim());
    TraceCapture trace;
    EXPECT_EQ(auth ? Check(kUser, kPassword) : Check(nullptr, nullptr), 0);
    const std::string text = trace.Text();
    EXPECT_EQ(est_.Pais, "PERU");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(text.find(kPassword), std::string::npos);
    EXPECT_EQ(text.find(Base64Encode(std::string(kUser) + ":" + kPassword)), std::string::npos);
    EXPECT_EQ(text.find("Proxy-authorization: Basic ********") != std::string::npos, auth);
  }
}

// The proxy refuses a missing (407) or wrong (401) credential: an answer the service did not
// give is never accepted, so the attempt ends by its limit, here one second, and with no other
// server "No hay comunicación con servidor Zentrava" and two. The service hears nothing.
TEST_F(ProxySim, RefusedCredentialEndsByTheAttemptLimit) {
  ASSERT_NO_FATAL_FAILURE(StartProxy(kUser, kPassword));
  servers_.Parse(Sim());
  for (const char* offered : {static_cast<const char*>(nullptr), "otra-clave"}) {
    SCOPED_TRACE(offered ? "wrong credential" : "no credential");
    boxes_.clear();
    TraceCapture trace;
    EXPECT_EQ(offered ? Check(kUser, offered, 1) : Check(nullptr, nullptr, 1), 2);
    const std::string text = trace.Text();
    EXPECT_EQ(boxes_, std::vector<std::string>{kNoAnswer});
    EXPECT_EQ(params_, "");
    if (offered) {
      EXPECT_EQ(text.find(offered), std::string::npos);
      EXPECT_EQ(text.find(Base64Encode(std::string(kUser) + ":" + offered)), std::string::npos);
    }
  }
  EXPECT_EQ(LogText(), "");
}

// Through the proxy a first server that the proxy cannot reach or resolve (its 5xx answer) or
// that never answers (the attempt limit) gives way to the next server, where the check
// succeeds; the request is retargeted for it, credentials included, whatever the names' widths.
TEST_F(ProxySim, FirstServerUnreachableOrSilentFailsOverThroughTheProxy) {
  ASSERT_NO_FATAL_FAILURE(StartProxy(kUser, kPassword));
  LoopbackPort refusing(false);
  LoopbackPort silent(true);
  const std::string firsts[] = {
      "127.0.0.1:" + std::to_string(refusing.Port()), "127.0.0.1:" + std::to_string(silent.Port()),
      "nohost.invalid:8080",  // wider than the second: the request keeps a filler for it
  };
  for (const std::string& first : firsts) {
    SCOPED_TRACE(first);
    boxes_.clear();
    est_.Pais = "CHILE";
    servers_.Parse(first + "," + Sim());
    EXPECT_EQ(Check(kUser, kPassword, 1), 0);
    EXPECT_EQ(est_.Pais, "PERU");
    EXPECT_EQ(servers_.CurrentIndex(), 1u);
    EXPECT_TRUE(boxes_.empty());
  }
}

TEST_F(ProxySim, LastServerUnreachableThroughTheProxyEndsWithThree) {
  ASSERT_NO_FATAL_FAILURE(StartProxy());
  LoopbackPort only(false);
  const std::string name = "127.0.0.1:" + std::to_string(only.Port());
  servers_.Parse(name);
  EXPECT_EQ(Check(nullptr, nullptr), 3);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].rfind("Error en conexi\xF3n a '" + name + "': 5", 0), 0u) << boxes_[0];
}

}  // namespace
