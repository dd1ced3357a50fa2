#pragma once
// A processing request (code 17) as the service has read it: the sub-command, its flags byte and
// the arguments that sub-command takes. The service reads the payload; the processing command
// only acts on what was read.

#include <cstdint>
#include <span>
#include <vector>

// Sub-commands of the processing request.
enum ProcSub : int {
  kProcOpen = 1,
  kProcLoadPatron = 2,
  kProcNone3 = 3,
  kProcSubscribe = 4,
  kProcGetSample = 5,
  kProcGetBmp = 6,
  kProcGetWsq = 7,
  kProcGetJpg = 8,
  kProcGetVerTemp = 9,
  kProcGetPreTemp = 10,
  kProcGetPatron = 11,
  kProcDelSample = 12,
  kProcVerify = 13,
  kProcUnsubscribe = 14,
  kProcClose = 15,
  kProcVerSamples = 16,
  kProcVerPatrones = 17,
};

// DoGetPatron's option (high four bits of the flags) and save switch (low four bits).
inline constexpr int kPatronFromNewest = 0;     // the four newest samples
inline constexpr int kPatronFromIds = 1;        // four sample identifiers
inline constexpr int kPatronFromTemplates = 2;  // four wire templates
inline constexpr int kPatronSources = 4;        // samples or templates a pattern is built from

struct ProcPatronArgs {
  std::span<const std::uint8_t> Info;    // the info text's bytes
  std::span<const std::uint8_t> Cipher;  // the wire template's bytes after its length
};

// Views point into the request payload and live as long as it.
struct ProcRequest {
  int Sub = 0;
  std::uint8_t Flags = 0;
  // The arguments the sub-command takes run past the end of the request: nothing below was
  // read and the request is refused.
  bool Short = false;

  int Width = 0;             // DoGetBmp, DoGetWsq
  int Height = 0;            // DoGetBmp, DoGetWsq
  int WsqFlags = 0;          // DoGetWsq
  double Level = 0.0;        // DoVerify, DoVerSamples, DoVerPatrones
  std::uint32_t BaseId = 0;  // DoVerSamples: the pattern; DoVerPatrones: the sample
  // DoVerSamples: sample ids; DoVerPatrones: pattern ids; DoGetPatron option 1: four sample ids.
  std::vector<std::uint32_t> Ids;
  std::vector<ProcPatronArgs> Patrones;                  // DoLoadPatron
  std::vector<std::span<const std::uint8_t>> Templates;  // DoGetPatron option 2: ciphers

  int Option() const { return Flags >> 4; }
  int Save() const { return Flags & 0x0F; }
};
