#pragma once
// The processing script of `dedalctl proc`: the steps a client takes on a processing command
// (request 17), one after the other, each waiting for its reply.
//
//   open | close | subscribe | unsubscribe | getsample | getjpg | delsample
//   getvertemp | getpretemp | getbmp W H | getwsq W H FLAGS
//   getpatron FLAGS [ID ID ID ID | FILE FILE FILE FILE]   (FLAGS: option * 16 + save, 0x21)
//   loadpatron FILE[:INFO] ...        (FILE: a template file as --out writes them)
//   verify LEVEL | versamples LEVEL PATTERN ID ... | verpatrones LEVEL SAMPLE ID ...
//   sub N [HEX]                       (any sub-command with these argument bytes)
//   convert FROM FILE TO              (request 19)
//   feed FILE                         (a finger on the virtual reader; waits for its "16")
//   wait                              (waits for the next "16": a finger on a real reader)
//
// Steps are separated by ';' or line ends; '#' starts a comment. An identifier is sN (the N-th
// sample announced), pN (the N-th pattern reported by getpatron) or a number.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol_client.h"

namespace dedalctl {

struct ProcStep {
  std::string Name;
  std::vector<std::string> Args;
  std::string Text;  // the step as written
};

// The steps of a script; nothing, with `error` set, at the first unknown step or wrong count
// of arguments.
std::optional<std::vector<ProcStep>> ParseProcScript(const std::string& text, std::string& error);

// Identifiers learnt while the script runs.
struct ProcIds {
  std::vector<std::uint32_t> Samples;   // announced, in order
  std::vector<std::uint32_t> Patrones;  // reported by getpatron, in order
};

// sN, pN or a number (decimal or 0x hex); nothing, with `error` set, otherwise.
std::optional<std::uint32_t> ResolveId(const std::string& word, const ProcIds& ids,
                                       std::string& error);

// The sub-command a step sends: 1..255, 0 for convert (request 19), -1 for feed and wait.
int ProcStepSub(const ProcStep& step);

// The request payload of a step that sends one; nothing, with `error` set, when an identifier
// is unknown or a file cannot be read.
std::optional<Bytes> BuildProcRequest(const ProcStep& step, const ProcIds& ids, std::string& error);

}  // namespace dedalctl
