#pragma once
// A simulator served from a thread of the test, a temporary folder for its files, and a client
// that builds its requests and reads its answers with the program's own CHttp and envelope.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cmensaje/envelope.h"
#include "request_log.h"
#include "sim_config.h"
#include "sim_server.h"

namespace simtest {

// Made up for the tests; the real passphrases are deployment secrets.
inline const std::string kTestPass = "sim test base passphrase";
inline const std::string kProdPass = "sim production passphrase";
inline const std::string kTemplatePass = "sim template passphrase";

// A temporary folder, removed with what it holds.
class CTempDir {
 public:
  CTempDir();
  ~CTempDir();
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  // Writes `text` to `name` in the folder (mode 0600) and returns its path.
  std::string Write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// The secrets file text for the three test passphrases.
std::string SecretsText();

// A request header of a station with reader serial `serial`.
CMsgHeader StationHeader(std::uint8_t kind, const std::string& name, const std::string& serial);
// Texts, each followed by a zero byte.
std::vector<std::uint8_t> Texts(const std::vector<std::string>& texts);

// The request bytes as the program builds them: the direct form, or the proxy form naming
// 127.0.0.1 and `port` as the target.
std::string BuildRequest(const char* cgiName, const CMsgHeader& header,
                         const std::vector<std::uint8_t>& payload, const std::string& passphrase,
                         std::uint16_t port, bool proxyForm = false);

// Connects, sends `request`, half-closes nothing, and reads until the server closes. Empty
// when the connection fails. Reading has a generous guard time so a fault cannot hang the test.
std::string Exchange(std::uint16_t port, const std::string& request);
// A connected blocking socket, or -1.
int Connect(std::uint16_t port);
// Sends all of `bytes` then reads to the end.
std::string SendAndRead(int fd, const std::string& bytes);

struct CReceived {
  std::vector<std::string> Statuses;  // every response's status code, interim ones included
  std::string Info;                   // the final response's "Zentrava-Info: " value
  bool Chunked = false;
  UnpackError Error = UnpackError::kNone;
  CRespuesta Resp;  // the unpacked final response
  bool Complete = false;
};

// Reads `bytes` with CHttp as the exchange does: interim answers dropped, the final one
// unpacked under `passphrase`.
CReceived ReadAnswer(const std::string& bytes, const std::string& passphrase);

// The status code of a plain HTTP answer ("" when there is none).
std::string StatusOf(const std::string& bytes);

class SimFixture : public ::testing::Test {
 protected:
  // Loads `configText` and serves it with `options` until the test ends.
  void Start(const std::string& configText, CSimOptions options = {});
  void TearDown() override;
  // Stops the server (the log and the peak count may be read after).
  void StopServer();
  std::string LogText();

  std::uint16_t port_ = 0;
  std::unique_ptr<CSimServer> server_;
  CTempDir dir_;

 private:
  std::optional<CSimSecrets> secrets_;
  std::optional<CSimConfig> config_;
  std::FILE* logFile_ = nullptr;
  std::unique_ptr<CRequestLog> log_;
  std::thread thread_;
};

}  // namespace simtest
