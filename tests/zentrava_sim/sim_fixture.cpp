/*
 * Provides the shared helpers for the simulator tests: a temporary folder, a secrets text, and
 * requests built with the program's own CHttp and PackMsg. It also has plain socket exchanges, and
 * an answer reader that skips interim responses. SimFixture writes the secrets and config into its
 * folder, opens the request log and runs a CSimServer on a background thread. A test calls Start
 * before it uses port_. TearDown stops and joins the server, then closes the log.
 */
#include "sim_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "http.h"
#include "serv.h"
#include "serv_list.h"

namespace simtest {

CTempDir::CTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zsimXXXXXX").string();
  // mkdtemp fills in the XXXXXX. If it fails, path_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

CTempDir::~CTempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string CTempDir::Write(const std::string& name, const std::string& text) const {
  const std::string file = (path_ / name).string();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Mode 0600 keeps the file from being readable by others, which LoadSecrets requires.
  chmod(file.c_str(), 0600);
  return file;
}

std::string SecretsText() {
  return "[Passphrases]\nTest=" + kTestPass + "\nProduction=" + kProdPass +
         "\nTemplate=" + kTemplatePass + "\n";
}

CMsgHeader StationHeader(std::uint8_t kind, const std::string& name, const std::string& serial) {
  CMsgHeader h;
  h.Kind = kind;
  h.Name = name;
  h.Texts = {"3.3.0", "CHILE", "Z-Ode", "", "10.0.0.7", "FPR-gold", serial};
  return h;
}

std::vector<std::uint8_t> Texts(const std::vector<std::string>& texts) {
  std::vector<std::uint8_t> out;
  for (const auto& t : texts) {
    out.insert(out.end(), t.begin(), t.end());
    out.push_back(0);
  }
  return out;
}

std::string BuildRequest(const char* cgiName, const CMsgHeader& header,
                         const std::vector<std::uint8_t>& payload, const std::string& passphrase,
                         std::uint16_t port, bool proxyForm) {
  CServList list;
  // The server list and the proxy both point at the simulator's port. proxyForm only decides
  // whether the proxy is used.
  list.Parse("127.0.0.1:" + std::to_string(port));
  const CServ proxy("127.0.0.1", std::to_string(port));
  CHttp http;
  http.BeginRequest(cgiName, list, proxyForm ? &proxy : nullptr, std::time(nullptr));
  auto packed = PackMsg(header, payload, passphrase);
  // A failed pack yields an empty request.
  if (!packed) return {};
  http.AppendBytes(packed->Text.Bytes());
  // The length is fixed after the body is appended, so Content-Length matches what is sent.
  http.FixLength();
  const auto bytes = http.SendBytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int Connect(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // Every read on this socket ends after 30 seconds, so a server that never answers or closes
  // cannot hang a test.
  timeval guard{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string SendAndRead(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // A failed send stops sending, but whatever the server returns is still read.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string got;
  char buffer[8192];
  while (true) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // Reading ends when the server closes (0), on an error, or when the receive timeout expires.
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

std::string Exchange(std::uint16_t port, const std::string& request) {
  const int fd = Connect(port);
  if (fd < 0) return {};
  std::string got = SendAndRead(fd, request);
  close(fd);
  return got;
}

CReceived ReadAnswer(const std::string& bytes, const std::string& passphrase) {
  CReceived r;
  CHttp in;
  in.AppendReceived(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  while (in.PageReady()) {
    std::string code;
    std::string reason;
    in.StatusLine(code, reason);
    r.Statuses.push_back(code);
    // Codes below "2", such as "100", are interim. They are recorded and consumed, and the loop
    // moves on to the next page.
    if (!code.empty() && code[0] < '2') {
      in.Consume();
      continue;
    }
    r.Info = in.InfoValue();
    r.Chunked = in.Chunked();
    // Only the first final response is unpacked. If none arrives, Complete stays false.
    r.Error = UnpackMsg(code, in.Body(), in.BodyLength(), passphrase, r.Resp);
    r.Complete = true;
    break;
  }
  return r;
}

std::string StatusOf(const std::string& bytes) {
  // Both the prefix and at least 12 bytes are required: "HTTP/1.1 404 Not Found" gives "404".
  if (bytes.compare(0, 9, "HTTP/1.1 ") != 0 || bytes.size() < 12) return {};
  return bytes.substr(9, 3);
}

void SimFixture::Start(const std::string& configText, CSimOptions options) {
  std::string error;
  secrets_ = LoadSecrets(dir_.Write("secrets.ini", SecretsText()), error);
  ASSERT_TRUE(secrets_) << error;
  // The config is loaded with the template passphrase taken from the secrets just written and with
  // the faults from the options.
  config_ =
      LoadSimConfig(dir_.Write("sim.ini", configText), secrets_->Template, options.Faults, error);
  ASSERT_TRUE(config_) << error;
  // Mode "w" truncates, so each Start begins an empty log.
  logFile_ = std::fopen((dir_.Path() / "requests.log").c_str(), "w");
  ASSERT_NE(logFile_, nullptr);
  log_ = std::make_unique<CRequestLog>(logFile_);
  server_ = std::make_unique<CSimServer>(*config_, *secrets_, *log_, options);
  ASSERT_TRUE(server_->Listen(error)) << error;
  port_ = server_->Port();
  // Run blocks, so it runs on its own thread. StopServer calls Stop and then joins that thread.
  thread_ = std::thread([this] { server_->Run(); });
}

void SimFixture::StopServer() {
  // The joinable check lets StopServer be called both by a test and again by TearDown.
  if (thread_.joinable()) {
    server_->Stop();
    thread_.join();
  }
}

void SimFixture::TearDown() {
  StopServer();
  server_.reset();
  // The server is destroyed before the log file is closed.
  if (logFile_ != nullptr) std::fclose(logFile_);
  logFile_ = nullptr;
}

std::string SimFixture::LogText() {
  // Flushing makes the buffered log lines visible to the separate read below.
  if (logFile_ != nullptr) std::fflush(logFile_);
  std::ifstream in(dir_.Path() / "requests.log");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace simtest
