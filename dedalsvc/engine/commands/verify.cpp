#include "verify.h"

#include <memory>

#include "trace.h"

CVerify::CVerify(CCommandLink& link, platform::HWND hWnd) : CCommand(link, hWnd, kCmdVerify) {
  StartCapture();
}

int CVerify::LoadTemplates(int count, std::span<const std::uint8_t> bytes) {
  return templates_.LoadTemplates(count, bytes);
}

void CVerify::OnSample(const CSampleRecord& record) {
  LogMsg("[CVerify.OnSample] db=%.08X", TraceId(&record));
  if (Ended()) return;
  int erc = sample_.Create(std::make_unique<CBlob>(record.pBytes, static_cast<int>(record.nBytes)));
  LogMsg("-->Sample.Create: erc=%d", erc);
  std::vector<std::uint8_t> picture = sample_.GetBitmap(Width, Height);
  if (!picture.empty()) XmtPic(picture);
  picture = {};
  // The picture may have gone through the large transfer, during which the command can have
  // been replaced or its connection ended.
  if (Ended()) return;
  int quality = 0;
  erc = sample_.GetVerTemp(quality);
  LogMsg("-->Sample.GetVerTemp: erc=%d, qual=%d", erc, quality);
  if (sample_.VerTemp.Temp) {
    templates_.Verify(sample_.VerTemp.Temp.get(), SecLevel);
  } else {
    // Nothing to verify: no slot may keep the marks of an earlier sample.
    templates_.ClearResults();
  }
  XmtVerifyDone(quality, templates_);
}
