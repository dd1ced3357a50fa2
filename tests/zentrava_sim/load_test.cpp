/*
 * Puts the simulator under load and runs it as a real process. Two hundred stations connect at
 * once and each must get its own answer. A connection cap closes the extra connections. The built
 * binary, started as a child, prints its port, serves a request and exits cleanly on SIGTERM. A
 * secrets file that others can read is refused.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "sim_fixture.h"
#include "transactions.h"

namespace {

using namespace simtest;

constexpr int kClients = 200;

class Load : public SimFixture {};

// Every client connects and sends before any answer is read, so the server holds them all.
TEST_F(Load, TwoHundredStationsAtOnce) {
  std::string config;
  for (int i = 0; i < kClients; ++i)
    config += "[Station]\nSerial=S" + std::to_string(i) + "\nRut=" + std::to_string(i) + "\n";
  Start(config);
  std::vector<int> fds;
  for (int i = 0; i < kClients; ++i) {
    // All connections are opened first; the server then has to hold every one of them.
    const int fd = Connect(port_);
    ASSERT_GE(fd, 0) << i;
    fds.push_back(fd);
  }
  for (int i = 0; i < kClients; ++i) {
    const std::string serial = "S" + std::to_string(i);
    const std::string request =
        BuildRequest("zentrava3", StationHeader(kKindCheck, "Check", serial),
                     Texts({"FPR-gold", serial, "", "", "", "SecLevel=1e-05"}), kProdPass, port_);
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process.
    ASSERT_EQ(send(fds[i], request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  for (int i = 0; i < kClients; ++i) {
    // With nothing to send, SendAndRead only reads, until the server closes or the 30-second
    // receive timeout set by Connect ends the read.
    CReceived r = ReadAnswer(SendAndRead(fds[i], ""), kProdPass);
    close(fds[i]);
    ASSERT_EQ(r.Error, UnpackError::kNone) << i;
    std::string text;
    // Six texts and a byte are skipped to reach the text that must equal the station's configured
    // Rut.
    for (int k = 0; k < 6; ++k)
      ASSERT_TRUE(r.Resp.ReadText(text));
    std::uint8_t tipo = 0;
    ASSERT_TRUE(r.Resp.ReadByte(tipo));
    ASSERT_TRUE(r.Resp.ReadText(text));
    EXPECT_EQ(text, std::to_string(i));  // each client got its own station's answer
  }
  // The server thread is joined first, so the peak count is read after the server has stopped.
  StopServer();
  EXPECT_GE(server_->PeakConnections(), static_cast<std::size_t>(kClients));
}

// Connections beyond the cap are closed as soon as they are accepted; the others are served.
TEST_F(Load, ConnectionsBeyondTheCapAreClosed) {
  CSimOptions options;
  options.MaxClients = 2;
  Start("[Station]\nSerial=SN4\n", options);
  const int first = Connect(port_);
  const int second = Connect(port_);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // The first two connections fill the cap of 2, so this third one must be closed without a reply.
  EXPECT_EQ(Exchange(port_, "GET / HTTP/1.1\r\n\r\n"), "");  // the third
  const std::string request = BuildRequest("dbtest3", StationHeader(kKindCheck, "Check", "SN4"),
                                           Texts({"m", "SN4"}), kTestPass, port_);
  // The two held connections are still served after the third was refused.
  for (int fd : {first, second}) {
    CReceived r = ReadAnswer(SendAndRead(fd, request), kTestPass);
    close(fd);
    ASSERT_EQ(r.Error, UnpackError::kNone);
    EXPECT_EQ(r.Resp.Erc, 0);
  }
}

// The program itself: started as a child, it prints its port and stops on SIGTERM.
TEST(Program, PrintsItsPortServesAndStops) {
  CTempDir dir;
  const std::string secrets = dir.Write("secrets.ini", SecretsText());
  const std::string config = dir.Write("sim.ini", "[Station]\nSerial=SN4\nPais=CHILE\n");
  const std::string log = (dir.Path() / "requests.log").string();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's standard output goes into the pipe, so the parent can read the line with the
    // port.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    // Port 0 lets the system choose a free port, which the program reports on its first line.
    execl(ZENTRAVA_SIM_PROGRAM, "zentrava-sim", "--listen", "127.0.0.1:0", "--config",
          config.c_str(), "--secrets", secrets.c_str(), "--log", log.c_str(),
          static_cast<char*>(nullptr));
    // This runs only if execl fails. _exit leaves without running the parent's exit handlers in
    // the child.
    _exit(127);
  }
  close(out[1]);
  std::FILE* in = fdopen(out[0], "r");
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
  unsigned port = 0;
  ASSERT_EQ(std::sscanf(line, "listening on 127.0.0.1:%u", &port), 1) << line;

  const auto p = static_cast<std::uint16_t>(port);
  CReceived r =
      ReadAnswer(Exchange(p, BuildRequest("dbtest3", StationHeader(kKindCheck, "Check", "SN4"),
                                          Texts({"FPR-gold", "SN4"}), kTestPass, p, true)),
                 kTestPass);
  ASSERT_EQ(r.Error, UnpackError::kNone);
  EXPECT_EQ(r.Resp.Erc, 0);
  std::string pais;
  ASSERT_TRUE(r.Resp.ReadText(pais));
  EXPECT_EQ(pais, "CHILE");

  // A clean stop must end in a normal exit with status 0.
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::fclose(in);
}

TEST(Program, RefusesSecretsOthersCanRead) {
  CTempDir dir;
  const std::string secrets = dir.Write("secrets.ini", SecretsText());
  // Write creates the file with mode 0600, so it is widened here to make it readable by others,
  // then narrowed again to show the same file is accepted.
  chmod(secrets.c_str(), 0644);
  std::string error;
  EXPECT_FALSE(LoadSecrets(secrets, error));
  EXPECT_NE(error.find("readable by others"), std::string::npos);
  chmod(secrets.c_str(), 0600);
  EXPECT_TRUE(LoadSecrets(secrets, error));
}

}  // namespace
