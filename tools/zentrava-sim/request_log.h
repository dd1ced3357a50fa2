#pragma once
// The request log: one line for every request received. Texts from the peer are written with
// bytes outside printable ASCII (and "\" and "|") as \xNN, so a line stays one line. Passphrases
// and templates never reach it: requests carry neither, and answers are not logged.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct CLogEntry {
  std::string Peer;
  std::string Method;
  std::string Path;
  int Status = 0;
  int Kind = -1;  // -1: no envelope read
  std::string Name;
  std::string Serial;                // NroSerie of the header
  std::vector<std::string> Payload;  // the payload texts
  int Erc = -1;                      // -1: no envelope answer
  std::string Note;
};

class CRequestLog {
 public:
  // Writes to `out` (not owned; stdout or a file the caller keeps open).
  explicit CRequestLog(std::FILE* out) : out_(out) {}
  void Write(const CLogEntry& e);
  // The line Write puts out, without the time and the newline.
  static std::string Format(const CLogEntry& e);

 private:
  std::FILE* out_;
};

std::string Escape(std::string_view text);
