/*
 * Turns a log entry into a single line and writes it with a UTC timestamp. Format builds the line
 * and escapes each peer-supplied field through Escape; Write puts the time in front and flushes
 * after every line.
 */
#include "request_log.h"

#include <ctime>

std::string Escape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes, bytes from 0x7F up, backslash and bar become \xNN in uppercase hex, e.g. a
    // tab gives \x09 and "|" gives \x7C, so a bar in the output only ever separates payload texts.
    if (u < 0x20 || u >= 0x7F || c == '\\' || c == '|') {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string CRequestLog::Format(const CLogEntry& e) {
  std::string line =
      e.Peer + " " + Escape(e.Method) + " " + Escape(e.Path) + " " + std::to_string(e.Status);
  if (e.Kind >= 0) {
    line += " kind=" + std::to_string(e.Kind) + " name=" + Escape(e.Name) +
            " serial=" + Escape(e.Serial) + " texts=[";
    for (std::size_t i = 0; i < e.Payload.size(); ++i) {
      if (i > 0) line += "|";
      line += Escape(e.Payload[i]);
    }
    line += "]";
  }
  if (e.Erc >= 0) line += " erc=" + std::to_string(e.Erc);
  if (!e.Note.empty()) line += " (" + e.Note + ")";
  return line;
}

void CRequestLog::Write(const CLogEntry& e) {
  if (out_ == nullptr) return;
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::fprintf(out_, "%s %s\n", when, Format(e).c_str());
  std::fflush(out_);
}
