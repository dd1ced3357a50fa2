#include "register.h"

#include "trace.h"

namespace {

// The error number of a registration whose samples gave no template.
constexpr int kErcNoPattern = -8;

}  // namespace

CRegister::CRegister(CCommandLink& link, platform::HWND hWnd) : CCommand(link, hWnd, kCmdRegister) {
  StartCapture();
}

CRegister::~CRegister() {
  End();  // the capture stops before the samples go
}

void CRegister::OnSample(const CSampleRecord& record) {
  const CDriver& driver = Driver();
  LogMsg("[CRegister.OnSample] db=%.08X, iSample=%d", TraceId(&record), iSample);
  if (Ended() || complete_ || iSample >= driver.nPreTemps) return;
  if (!driver.PreTempCountValid()) return;  // the driver refused to start with such a count
  auto sample = std::make_unique<CSample>();
  sample->Create(std::make_unique<CBlob>(record.pBytes, static_cast<int>(record.nBytes)));
  auto& picture = pictures_[static_cast<std::size_t>(iSample)];
  picture = sample->GetBitmap(Width, Height);
  if (!picture.empty()) XmtPic(picture);
  if (Ended()) return;  // replaced or disconnected during a large transfer
  int quality = 0;
  int erc = sample->GetPreTemp(quality);
  XmtSampleQuality(quality);
  if (erc < 0 || quality != 0) return;  // not counted: the next sample takes the same slot
  samples_.push_back(std::move(sample));
  ++iSample;
  if (iSample >= driver.nPreTemps) Finish();
}

void CRegister::Finish() {
  complete_ = true;
  const int n = Driver().nPreTemps;
  pattern_.New();
  int added = 0;
  for (int i = 0; i < n; ++i) {
    if (pattern_.AddSample(*samples_[static_cast<std::size_t>(i)]) < 0) break;
    ++added;
  }
  if (added < n || pattern_.IsEmpty()) {
    XmtError(kErcNoPattern);
    return;
  }
  int best = BestSample();
  LogMsg("-->mejor sample: %d", best);
  XmtWSQ(pictures_[static_cast<std::size_t>(best)], 0);
  if (Ended()) return;
  std::vector<std::uint8_t> exported = pattern_.Export(3);
  if (exported.empty()) {
    XmtError(kErcNoPattern);  // a template that cannot be exported is no registration
    return;
  }
  XmtRegisterDone(0, exported);
}

int CRegister::BestSample() {
  const double level = Driver().DefSecLevel;
  int best = -1;
  double bestScore = 0.0;
  for (int i = 0; i < static_cast<int>(samples_.size()); ++i) {
    CSample& s = *samples_[static_cast<std::size_t>(i)];
    int quality = 0;
    if (s.GetVerTemp(quality) < 0) continue;
    pattern_.Verify(&s.VerTemp, level);
    if (best < 0 || pattern_.MatchScore < bestScore) {
      best = i;
      bestScore = pattern_.MatchScore;
    }
  }
  return best < 0 ? 0 : best;
}
