/*
 * Parses processing scripts into steps and turns each step into a request payload. kSteps fixes
 * each name's sub-command and argument counts. ParseProcScript checks only names and counts;
 * BuildProcRequest checks the argument contents later, when the step is reached. That way, sN and
 * pN learnt from earlier replies can be resolved through ProcIds. ProcStepSub reads the same table
 * to decide whether a step sends anything.
 */
#include "proc_script.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "wire_bytes.h"

namespace dedalctl {
namespace {

// sub is the sub-command byte; -2 takes it from the step's first argument and -1 marks steps that
// send no request.
struct Known {
  const char* name;
  int sub;
  int minArgs;
  int maxArgs;  // -1: any number
};

constexpr Known kSteps[] = {
    {"open", 1, 0, 0},          {"loadpatron", 2, 1, -1}, {"subscribe", 4, 0, 0},
    {"getsample", 5, 0, 0},     {"getbmp", 6, 2, 2},      {"getwsq", 7, 3, 3},
    {"getjpg", 8, 0, 0},        {"getvertemp", 9, 0, 0},  {"getpretemp", 10, 0, 0},
    {"getpatron", 11, 1, 5},    {"delsample", 12, 0, 0},  {"verify", 13, 1, 1},
    {"unsubscribe", 14, 0, 0},  {"close", 15, 0, 0},      {"versamples", 16, 2, -1},
    {"verpatrones", 17, 2, -1}, {"sub", -2, 1, 2},        {"convert", 0, 3, 3},
    {"feed", -1, 1, 1},         {"wait", -1, 0, 0},
};

const Known* Find(const std::string& name) {
  for (const Known& k : kSteps)
    if (name == k.name) return &k;
  return nullptr;
}

// Base 0 accepts decimal, 0x hex and leading-zero octal ("010" is 8). The empty test is needed
// because strtol leaves *end at the terminator of an empty string.
bool ToLong(const std::string& s, long& v) {
  char* end = nullptr;
  v = std::strtol(s.c_str(), &end, 0);
  return !s.empty() && *end == 0;
}

bool ToDouble(const std::string& s, double& v) {
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return !s.empty() && *end == 0;
}

std::optional<Bytes> Slurp(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::optional<std::vector<ProcStep>> ParseProcScript(const std::string& text, std::string& error) {
  std::vector<ProcStep> steps;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The comment is cut before splitting on ';', so '#' drops everything after it on the line,
    // later steps included.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, ';');) {
      std::istringstream words(part);
      ProcStep step;
      // Empty parts, such as ";;" or blank lines, produce no step.
      if (!(words >> step.Name)) continue;
      for (std::string w; words >> w;)
        step.Args.push_back(w);
      // Text is rebuilt with single spaces, whatever spacing was written.
      step.Text = step.Name;
      for (const std::string& a : step.Args)
        step.Text += " " + a;
      const Known* k = Find(step.Name);
      if (!k) {
        error = "unknown step '" + step.Name + "'";
        return std::nullopt;
      }
      const int n = static_cast<int>(step.Args.size());
      if (n < k->minArgs || (k->maxArgs >= 0 && n > k->maxArgs)) {
        error = "wrong number of arguments: " + step.Text;
        return std::nullopt;
      }
      steps.push_back(std::move(step));
    }
  }
  if (steps.empty()) error = "no steps";
  if (steps.empty()) return std::nullopt;
  return steps;
}

std::optional<std::uint32_t> ResolveId(const std::string& word, const ProcIds& ids,
                                       std::string& error) {
  // sN and pN are 1-based: with samples {7, 9}, "s2" gives 9 and "s3" fails until a third sample
  // is announced. A lone "s" or "p" is parsed as a number and fails.
  if (word.size() >= 2 && (word[0] == 's' || word[0] == 'p')) {
    long n = 0;
    const auto& list = word[0] == 's' ? ids.Samples : ids.Patrones;
    if (!ToLong(word.substr(1), n) || n < 1 || static_cast<std::size_t>(n) > list.size()) {
      error = "no " + std::string(word[0] == 's' ? "sample " : "pattern ") + word + " yet";
      return std::nullopt;
    }
    return list[static_cast<std::size_t>(n - 1)];
  }
  long v = 0;
  if (!ToLong(word, v)) {
    error = "not an identifier: " + word;
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

int ProcStepSub(const ProcStep& step) {
  const Known* k = Find(step.Name);
  if (!k) return -1;
  if (k->sub != -2) return k->sub;
  long n = -1;
  // For "sub", a non-number or a value outside 0..255 gives -1, which BuildProcRequest rejects as
  // not a request.
  return ToLong(step.Args[0], n) && n >= 0 && n <= 255 ? static_cast<int>(n) : -1;
}

std::optional<Bytes> BuildProcRequest(const ProcStep& step, const ProcIds& ids,
                                      std::string& error) {
  const int sub = ProcStepSub(step);
  const auto& a = step.Args;
  auto bad = [&](const std::string& why) -> std::optional<Bytes> {
    error = why + ": " + step.Text;
    return std::nullopt;
  };
  if (sub < 0) return bad("not a request");
  Bytes out;
  if (step.Name == "convert") {
    // Request 19 is made of the code, two zero bytes, FROM zero-terminated, the file's contents
    // through PutBlob, then TO zero-terminated.
    out = {'1', '9', 0, 0};
    auto source = Slurp(a[1], error);
    if (!source) return std::nullopt;
    out.insert(out.end(), a[0].begin(), a[0].end());
    out.push_back(0);
    PutBlob(out, *source);
    out.insert(out.end(), a[2].begin(), a[2].end());
    out.push_back(0);
    return out;
  }
  long flags = 0;
  if (step.Name == "getpatron" && (!ToLong(a[0], flags) || flags < 0 || flags > 255))
    return bad("FLAGS is a byte");
  // Every request-17 step starts with "17", its sub-command and a flag byte; the flag byte stays
  // zero except for getpatron.
  out = {'1', '7', static_cast<std::uint8_t>(sub), static_cast<std::uint8_t>(flags)};
  long l = 0;
  double d = 0;
  if (step.Name == "sub") {
    if (a.size() > 1) {
      auto bytes = ParseHex(a[1]);
      if (!bytes) return bad("bad hex");
      out.insert(out.end(), bytes->begin(), bytes->end());
    }
  } else if (step.Name == "getbmp" || step.Name == "getwsq") {
    for (const std::string& w : a) {
      if (!ToLong(w, l)) return bad("not a number '" + w + "'");
      PutU32(out, static_cast<std::uint32_t>(l));
    }
  } else if (step.Name == "loadpatron") {
    // The template count comes first. Each "FILE:INFO" word then adds its info and its file
    // contents as two blobs, and INFO is empty when there is no colon.
    PutU32(out, static_cast<std::uint32_t>(a.size()));
    for (const std::string& w : a) {
      const auto colon = w.find(':');
      const std::string file = w.substr(0, colon);
      const std::string info = colon == std::string::npos ? "" : w.substr(colon + 1);
      auto t = Slurp(file, error);
      if (!t) return std::nullopt;
      PutBlob(out, Bytes(info.begin(), info.end()));
      PutBlob(out, *t);
    }
  } else if (step.Name == "getpatron") {
    // The table lets getpatron take one to five words, but only FLAGS alone or FLAGS plus four
    // sources build a request.
    if (a.size() != 1 && a.size() != 5) return bad("getpatron FLAGS takes none or four sources");
    for (std::size_t i = 1; i < a.size(); ++i) {
      // The high nibble of FLAGS picks the source kind: 2 (as in 0x21) sends four template files,
      // and any other value sends four identifiers.
      if ((flags >> 4) == 2) {
        auto t = Slurp(a[i], error);
        if (!t) return std::nullopt;
        PutBlob(out, *t);
      } else {
        auto id = ResolveId(a[i], ids, error);
        if (!id) return std::nullopt;
        PutU32(out, *id);
      }
    }
  } else if (step.Name == "verify" || step.Name == "versamples" || step.Name == "verpatrones") {
    if (!ToDouble(a[0], d)) return bad("not a level '" + a[0] + "'");
    PutDouble(out, d);
    // Level first, then the first identifier, the count of the rest and the rest. So "versamples
    // 0.5 p1 s1 s2" sends the level, p1's id, 2, s1's id and s2's id.
    if (step.Name != "verify") {
      for (std::size_t i = 1; i < a.size(); ++i) {
        auto id = ResolveId(a[i], ids, error);
        if (!id) return std::nullopt;
        PutU32(out, *id);
        if (i == 1) PutU32(out, static_cast<std::uint32_t>(a.size() - 2));
      }
    }
  }
  // Steps without arguments send only the four header bytes.
  return out;
}

}  // namespace dedalctl
