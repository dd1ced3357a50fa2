#pragma once
// One command line of the virtual readers' control socket, read into a command (the protocol:
// libs/fpreader/README.md).

#include <cstddef>
#include <string>
#include <string_view>

namespace fpreader {

enum class ControlVerb { kTouch, kSample, kGone, kUnplug, kReplug, kList };

struct ControlCommand {
  ControlVerb verb = ControlVerb::kList;
  std::string serial;           // empty: the first configured reader
  std::size_t sampleBytes = 0;  // kSample: how many bytes follow the line (checked limit)
};

struct ParsedLine {
  enum class Result { kCommand, kEmpty, kRefused };
  Result result = Result::kEmpty;
  ControlCommand command;  // kCommand
  std::string error;       // kRefused: the reason, for the "error ..." reply
  // kRefused: what follows on the connection can no longer be told apart from commands (binary
  // bytes, or a sample of unknown length on its way); the connection is closed.
  bool fatal = false;
};

// Reads one line, its LF removed (a CR before it is ignored). Only printable ASCII, blanks and
// tabs are accepted; words are separated by blanks or tabs.
ParsedLine ParseControlLine(std::string_view line);

}  // namespace fpreader
