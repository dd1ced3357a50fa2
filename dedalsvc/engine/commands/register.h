#pragma once
// CRegister: a register request's command. It collects nPreTemps good samples, showing each to
// the client with its quality, and answers with the registration template made from them and
// the best sample's WSQ picture.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "command.h"
#include "driver.h"
#include "patron.h"
#include "sample.h"

class CRegister : public CCommand {
 public:
  // Starts the selected reader's capture on hWnd.
  CRegister(CCommandLink& link, platform::HWND hWnd);
  ~CRegister() override;

  void OnSample(const CSampleRecord& record) override;
  // The accepted sample whose verification against the new pattern scores lowest (the earlier
  // on equal scores); 0 when none could be verified.
  int BestSample();

  int iSample = 0;  // accepted samples so far
  bool Complete() const { return complete_; }

 private:
  void Finish();

  std::vector<std::unique_ptr<CSample>> samples_;  // accepted, in capture order
  CPatron pattern_;
  // Picture of each accepted sample (slot iSample holds the one being shown).
  std::array<std::vector<std::uint8_t>, CDriver::kMaxPreTemps> pictures_;
  bool complete_ = false;
};
