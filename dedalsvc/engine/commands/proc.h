#pragma once
// CProc: the processing command (request 17). It gives a client step-by-step control: samples
// are collected and announced, pictures and feature sets are made from the newest one, patterns
// are built or loaded, and samples are verified against patterns in several combinations.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "command.h"
#include "patron.h"
#include "proc_request.h"
#include "sample.h"

class CProc : public CCommand {
 public:
  // Nothing is captured until DoSubscribe.
  CProc(CCommandLink& link, platform::HWND hWnd);
  // Stops the capture when subscribed, then deletes the patterns and the samples.
  ~CProc() override;

  // "14".
  void OnTouch() override;
  // Keeps the sample as the current one (the previous current sample gives up its raw bytes,
  // keeping its feature sets) and announces it: "16", two zero bytes, its idSample.
  void OnSample(const CSampleRecord& record) override;
  // Runs one sub-command (2 to 14, 16, 17 or an unknown one; open and close belong to the
  // connection) and sends its one reply. A request whose arguments ran past its end
  // (request.Short) is answered with the "18" error kShortRequestText and changes nothing.
  void DoProc(const ProcRequest& request);
  // The base's byte form stays a no-op: request bytes are read by the service.
  using CCommand::DoProc;

  // The error text of a request whose arguments run past its end.
  static constexpr const char* kShortRequestText = "Peticion incompleta";
  // Patterns one command holds at most: every one is kept until the command ends, and a single
  // request could otherwise announce millions of them.
  static constexpr std::size_t kMaxPatrones = 10000;
  // The error text of a load or a build that would pass kMaxPatrones.
  static constexpr const char* kTooManyPatronesText = "Demasiados patrones";

  // The samples in arrival order; the last one is the current sample.
  const std::vector<std::unique_ptr<CSample>>& Samples() const { return samples_; }
  CSample* Current() const { return samples_.empty() ? nullptr : samples_.back().get(); }
  const std::vector<std::unique_ptr<CPatron>>& Patrones() const { return patrones_.items; }
  bool Subscribed() const { return subscribed_; }

 private:
  void DoLoadPatron(const ProcRequest& r);
  void DoSubscribe();
  void DoUnsubscribe();
  void DoGetBmp(const ProcRequest& r);
  void DoGetWsq(const ProcRequest& r);
  void DoGetVerTemp();
  void DoGetPreTemp();
  void DoGetPatron(const ProcRequest& r);
  void DoVerify(const ProcRequest& r);
  void DoVerSamples(const ProcRequest& r);
  void DoVerPatrones(const ProcRequest& r);

  // Gathers DoGetPatron's four pre-registration sets; an error text when one is missing.
  const char* GatherPreTemps(const ProcRequest& r, std::vector<const CTemplate*>& sets,
                             std::vector<std::unique_ptr<CTemplate>>& loaded);
  // Builds a pattern from the four sets and keeps it when it survives; null when it did not.
  CPatron* BuildPatron(const std::vector<const CTemplate*>& sets);

  CSample* FindSample(std::uint32_t id, int* index = nullptr) const;
  CPatron* FindPatron(std::uint32_t id, int* index = nullptr) const;

  // The "18" record: status 0 with a value and no text, or status 1 with value 0 and a text.
  int XmtProcOk(std::int32_t value);
  int XmtProcError(const std::string& text);
  // "02" and 18 zero bytes: a picture reply announcing no picture.
  int XmtNoPicture();
  // The code ("18", or "00" for lists and patterns), two zero bytes, status, value, length n,
  // the n bytes, one zero byte: 17 + n bytes.
  int XmtRecord(int code, std::int32_t status, std::int32_t value,
                std::span<const std::uint8_t> bytes);
  // A verify result: "00", two zero bytes, status, score, info length a, a bytes, a zero byte.
  int XmtVerifyResult(std::int32_t status, double score, std::span<const std::uint8_t> info);

  std::vector<std::unique_ptr<CSample>> samples_;  // arrival order; only grows
  CPatrones patrones_;                             // loaded or built order; only grows
  bool subscribed_ = false;
};
