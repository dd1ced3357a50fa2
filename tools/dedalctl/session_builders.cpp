/*
 * Turns the words of a command line into the byte payloads of the session requests, each starting
 * with two ASCII digits that name the request and followed by its fields. BuildSessionRequest
 * dispatches on words[0] and hands login to BuildLogin. BuildLogin gathers KEY=VALUE words and
 * @FILE lines into one map, then writes the nine texts zero-terminated and the three number bytes
 * in a fixed order. Every builder reports through `consumed` how many words it used, so the caller
 * can take the next request from the words that follow. Text values pass through Unescape, and
 * numbers through ToNumber, which reads decimal, 0x hex and leading-0 octal as strtol base 0 does.
 */
#include "session_builders.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>

namespace dedalctl {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Order of the texts in the login payload; BuildLogin writes them exactly in this order, each
// ended by a zero byte.
constexpr std::array<const char*, 9> kLoginTexts = {
    "idServ", "Pais", "InstSensor", "RutOper", "Nombre", "Texto4", "Texto3", "Servers", "Params"};
// Keys whose values are single bytes, written after all the texts in this order.
constexpr std::array<const char*, 3> kLoginBytes = {"Estado", "G", "L"};

// Only the twelve keys of the two tables are accepted, and matching is case-sensitive, so "idserv"
// is refused.
bool IsLoginKey(const std::string& key) {
  for (const char* k : kLoginTexts)
    if (key == k) return true;
  for (const char* k : kLoginBytes)
    if (key == k) return true;
  return false;
}

// Base 0 lets strtol read "0x1F" as 31 and "017" as 15; the text must be non-empty, consumed to
// its end, free of overflow and within lo..hi.
bool ToNumber(const std::string& s, long lo, long hi, long& v) {
  char* end = nullptr;
  // Cleared first because strtol sets errno only when it overflows.
  errno = 0;
  v = std::strtol(s.c_str(), &end, 0);
  return !s.empty() && *end == 0 && errno == 0 && v >= lo && v <= hi;
}

void AppendText(Bytes& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
}

// One KEY=VALUE into `fields`; false with `error` set when it is not one.
bool TakeField(const std::string& item, std::map<std::string, std::string>& fields,
               std::string& error) {
  const auto eq = item.find('=');
  // The key is everything before the first '=', so a value may itself hold '=': "Nombre=a=b"
  // stores "a=b".
  const std::string key = item.substr(0, eq == std::string::npos ? item.size() : eq);
  if (eq == std::string::npos || !IsLoginKey(key)) {
    error = "login: not a field: " + item;
    return false;
  }
  auto value = Unescape(item.substr(eq + 1));
  if (!value) {
    error = "login: bad escape in " + item;
    return false;
  }
  // A later assignment to the same key replaces the earlier one, which is how words after @FILE
  // override the file.
  fields[key] = *value;
  return true;
}

bool ReadLoginFile(const std::string& path, std::map<std::string, std::string>& fields,
                   std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    // Drops the CR of a CRLF line ending so such files give the same values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and lines starting with '#' are skipped; a '#' later in a line is part of the
    // value.
    if (line.empty() || line[0] == '#') continue;
    // The first bad line stops the read; the caller then discards the whole map.
    if (!TakeField(line, fields, error)) return false;
  }
  return true;
}

std::optional<Bytes> BuildLogin(const std::vector<std::string>& words, std::size_t& consumed,
                                std::string& error) {
  std::map<std::string, std::string> fields;
  // words[0] is "login" itself.
  std::size_t i = 1;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A lone "@" is not taken as a file and has no '=', so it ends the login words.
    if (w.size() > 1 && w[0] == '@') {
      if (!ReadLoginFile(w.substr(1), fields, error)) return std::nullopt;
    } else if (w.find('=') != std::string::npos) {
      if (!TakeField(w, fields, error)) return std::nullopt;
    } else {
      break;  // the next request
    }
  }
  // "11" names the login request.
  Bytes out = {'1', '1'};
  for (const char* k : kLoginTexts) {
    // operator[] yields an empty string for a key never set, so a missing text is written as just
    // its zero byte.
    AppendText(out, fields[k]);
    out.push_back(0);
  }
  for (const char* k : kLoginBytes) {
    long v = 0;
    // A missing number is written as 0; a present one must parse within 0..255, so "G=0x10" writes
    // 16 and "G=300" fails.
    if (!fields[k].empty() && !ToNumber(fields[k], 0, 255, v)) {
      error = std::string("login: ") + k + " takes a number 0..255";
      return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(v));
  }
  // Counts "login" and every field word, so "login Pais=CL @f check" sets 3 and leaves "check" for
  // the caller.
  consumed = i;
  return out;
}

}  // namespace

bool IsSessionRequest(const std::string& name) {
  return name == "check" || name == "login" || name == "logout" || name == "updinfo" ||
         name == "beep";
}

// Decodes left to right; a backslash must be followed by n, r, another backslash, or x and two hex
// digits, so a\x41 yields "aA" while \t fails.
std::optional<std::string> Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash as the last character has nothing to escape.
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        long v = 0;
        // Exactly two hex digits must follow the x, so \x4 at the end or \x4g fails.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])) ||
            !ToNumber("0x" + text.substr(i + 1, 2), 0, 255, v))
          return std::nullopt;
        out += static_cast<char>(v);
        // Skips both digits here; the loop's ++i then moves past the second.
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> BuildSessionRequest(const std::vector<std::string>& words,
                                                             std::size_t& consumed,
                                                             std::string& error) {
  // at(0) throws on an empty word list instead of reading past it.
  const std::string& name = words.at(0);
  const bool more = words.size() > 1;
  // The value for requests that take no argument words; branches that use more raise it.
  consumed = 1;
  if (name == "login") return BuildLogin(words, consumed, error);
  if (name == "logout") return Bytes{'1', '2'};
  if (name == "check") {
    Bytes out = {'1', '0'};
    // A bare "check" builds "10" alone.
    if (!more) return out;
    long v = 0;
    if (words[1] == "keep") {
      out.push_back(' ');
    } else if (words[1] == "drop") {
      out.push_back('x');
    } else if (words[1].rfind("0x", 0) == 0 && ToNumber(words[1], 0, 255, v)) {
      out.push_back(static_cast<std::uint8_t>(v));
    } else {
      return out;  // the next word is another request
    }
    consumed = 2;
    return out;
  }
  if (name == "beep") {
    long type = 0;
    // The type is optional: the next word is consumed only when it parses as a number in
    // 0..0xFFFFFFFF, otherwise it is left for the next request.
    if (more && ToNumber(words[1], 0, 0xFFFFFFFFL, type)) consumed = 2;
    Bytes out = {'1', '4'};
    // Little-endian: type 0x01020304 gives the bytes 04 03 02 01 after "14".
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<std::uint8_t>(static_cast<unsigned long>(type) >> (8 * i)));
    return out;
  }
  // updinfo ESTADO IDSERV
  long estado = 0;
  // Both ESTADO and IDSERV are required; neither has a default.
  if (words.size() < 3 || !ToNumber(words[1], 0, 255, estado)) {
    error = "updinfo ESTADO IDSERV (ESTADO a number 0..255)";
    return std::nullopt;
  }
  auto idServ = Unescape(words[2]);
  if (!idServ) {
    error = "updinfo: bad escape in " + words[2];
    return std::nullopt;
  }
  // "updinfo 2 srv" builds '1' '8' 0x02 's' 'r' 's' 0 with the text ending in its zero byte.
  Bytes out = {'1', '8', static_cast<std::uint8_t>(estado)};
  AppendText(out, *idServ);
  out.push_back(0);
  consumed = 3;
  return out;
}

}  // namespace dedalctl
