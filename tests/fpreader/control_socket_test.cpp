// The control socket as a file: user-only permissions, what may already be at its path, who may
// connect, and its removal at the stop.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "reader_fixture.h"

namespace fpreadertest {
namespace {

namespace fs = std::filesystem;

// A socket bound at `path`; listening when asked. The file stays when it closes.
int BindSocket(const std::string& path, bool listening) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  if (listening) {
    EXPECT_EQ(::listen(fd, 4), 0);
  }
  return fd;
}

TEST_F(ReaderTest, SocketIsUserOnlyAndRemovedAtTheStop) {
  Start();
  struct stat st {};
  ASSERT_EQ(::lstat(socketPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(CountTraces("[fpreader] lectores virtuales en " + socketPath), 1);
  StopAll();
  EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath)));
}

TEST_F(ReaderTest, StaleSocketFileIsReplaced) {
  ::close(BindSocket(socketPath, true));  // as a process that died would leave it
  ASSERT_TRUE(fs::is_socket(socketPath));
  Start();
  EXPECT_EQ(ControlClient(socketPath).Command("list"), "ok list 2");
}

TEST_F(ReaderTest, PathHeldByAnotherFileOrListenerIsRefused) {
  {
    std::ofstream(socketPath) << "not a socket";
    ASSERT_EQ(RdrConfigure(settings), RDR_OK);
    EXPECT_EQ(RdrInit(), RDR_E_FAIL);
    EXPECT_EQ(
        CountTraces("[fpreader] socket de control " + socketPath + ": existe y no es un socket"), 1)
        << Traces();
    std::ifstream in(socketPath);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not a socket") << "the file is left as it was";
    fs::remove(socketPath);
  }
  {
    const int other = BindSocket(socketPath, true);  // another live process's socket
    EXPECT_EQ(RdrInit(), RDR_E_FAIL);
    EXPECT_EQ(CountTraces("otro proceso escucha en el socket"), 1) << Traces();
    EXPECT_TRUE(fs::is_socket(socketPath));
    ::close(other);
    fs::remove(socketPath);
  }
  {
    fs::create_directory(socketPath);
    EXPECT_EQ(RdrInit(), RDR_E_FAIL);
    fs::remove(socketPath);
  }
  {
    settings.controlSocket = "/" + std::string(200, 'd') + "/x.sock";
    ASSERT_EQ(RdrConfigure(settings), RDR_OK);
    EXPECT_EQ(RdrInit(), RDR_E_FAIL);
    EXPECT_EQ(CountTraces("ruta no valida"), 1) << Traces();
  }
  std::uint32_t count = 0;
  RdrGuid* ids = nullptr;
  EXPECT_EQ(RdrEnumerateDevices(&count, &ids), RDR_E_NOT_INITIALIZED) << "no start happened";
}

// Another user's process: refused by the file's permissions and, were they opened, by the check
// of the peer's credentials. Needs root to play another user.
TEST_F(ReaderTest, PeersOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // A directory another user can pass through, unlike the private runtime directory.
  const fs::path dir = fs::temp_directory_path() / ("fpreader-peer-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0755);
  settings.controlSocket = socketPath = (dir / "readers.sock").string();
  Start();

  // The child reports through its exit status: 10 connect refused by permissions, 11 other
  // connect failure, 20 closed without a reply, 21 a reply came.
  auto runAsNobody = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ::_exit(errno == EACCES ? 10 : 11);
      (void)!::send(fd, "unplug\n", 7, MSG_NOSIGNAL);
      char c;
      ::_exit(::read(fd, &c, 1) > 0 ? 21 : 20);
    }
    int status = -1;
    EXPECT_TRUE(PumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(runAsNobody(), 10);
  ::chmod(socketPath.c_str(), 0666);
  EXPECT_EQ(runAsNobody(), 20);
  EXPECT_EQ(CountTraces("[fpreader] cliente rechazado: uid 65534"), 1) << Traces();
  EXPECT_EQ(Readers().size(), 2u) << "the refused peer's unplug did nothing";
  StopAll();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fpreadertest
