#pragma once
// CVerify: a verify request's command. Every sample is shown to the client as a picture and
// verified against the templates the request carried.

#include <cstdint>
#include <span>

#include "command.h"
#include "sample.h"
#include "templates.h"

class CVerify : public CCommand {
 public:
  // Starts the selected reader's capture on hWnd.
  CVerify(CCommandLink& link, platform::HWND hWnd);

  // Fills the template slots from `count` wire templates; the CTemplates result.
  int LoadTemplates(int count, std::span<const std::uint8_t> bytes);
  // Replies "02" (or "15") with the picture, then "03" with the verification of every slot.
  void OnSample(const CSampleRecord& record) override;

  const CTemplates& Templates() const { return templates_; }

 private:
  CTemplates templates_;
  CSample sample_;
};
