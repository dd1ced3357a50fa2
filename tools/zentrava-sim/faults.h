#pragma once
// Failure switches: ways the simulator answers badly on purpose, set on the command line for
// every request or per station for the requests naming that station's reader.

#include <optional>
#include <string>

struct CFaults {
  int DelayMs = 0;           // wait this long before answering
  int Status = 200;          // status code of the answer; anything but 200 is a refusal
  bool Close = false;        // close the connection without answering
  bool Chunked = false;      // send the body in chunked transfer coding
  bool Continue = false;     // send "HTTP/1.1 100 Continue" and its empty line first
  bool BadEnvelope = false;  // a body the envelope check refuses (cipher text cut short)
};

struct CIniSection;

// Reads the switch keys a section holds (Delay, Status, Close, Chunked, Continue, BadEnvelope)
// over `base`; keys the section lacks keep base's values. Nothing, with `error` set, when a
// value is not a number in range.
std::optional<CFaults> ReadFaults(const CIniSection& section, const CFaults& base,
                                  std::string& error);

// A whole decimal number in [low, high], or nothing.
std::optional<int> ParseBounded(const std::string& text, int low, int high);
