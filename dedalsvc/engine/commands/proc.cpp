/*
 * CProc serves the processing sub-requests of one connection. Samples from the reader are kept in
 * samples_ and announced by id, and patterns live in patrones_. Each sub-request is dispatched to
 * a handler that answers with a status record, a picture, or a verification result. Every handler
 * returns at once once the command has ended.
 */
#include "proc.h"

#include <string>

#include "proc_wire.h"
#include "quality.h"
#include "trace.h"

using namespace procwire;

namespace {

std::span<const std::uint8_t> TextBytes(const std::string& text) {
  // The span covers the characters only, without the terminating zero.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

CProc::CProc(CCommandLink& link, platform::HWND hWnd) : CCommand(link, hWnd, kCmdProc) {}

CProc::~CProc() {
  // This destructor body runs before the members are destroyed, so the capture is stopped while
  // the patterns and samples still exist.
  End();  // the capture stops before the patterns and samples go
}

void CProc::OnTouch() {
  LogMsg("-->CProc.OnTouch");
  CCommand::OnTouch();
}

void CProc::OnSample(const CSampleRecord& record) {
  LogMsg("-->CProc.OnSample");
  if (Ended()) return;
  // Only the newest sample keeps its raw bytes; the feature sets of the others stay.
  if (CSample* previous = Current()) previous->Data.reset();
  auto sample = std::make_unique<CSample>();
  // The result of Create is not checked; the sample is stored and announced anyway.
  sample->Create(std::make_unique<CBlob>(record.pBytes, static_cast<int>(record.nBytes)));
  const std::uint32_t id = sample->idSample;
  samples_.push_back(std::move(sample));
  // The announcement is the code, two zero bytes and the new sample's id in four little-endian
  // bytes.
  std::vector<std::uint8_t> announce;
  PutCode(announce, kReplySampleAnnounced);
  announce.push_back(0);
  announce.push_back(0);
  PutU32(announce, id);
  XmtFrame(announce);
}

void CProc::DoProc(const ProcRequest& r) {
  LogMsg("-->DoProc: cmd=%d", r.Sub);
  if (Ended()) return;
  // A short request gets the error record before any sub-request is looked at.
  if (r.Short) {
    XmtProcError(kShortRequestText);
    return;
  }
  switch (r.Sub) {
    case kProcLoadPatron:
      return DoLoadPatron(r);
    case kProcNone3:
      XmtProcError("No implementado");
      return;
    case kProcSubscribe:
      return DoSubscribe();
    case kProcGetSample:
      XmtProcError("DoGetSample no implementado");
      return;
    case kProcGetBmp:
      return DoGetBmp(r);
    case kProcGetWsq:
      return DoGetWsq(r);
    case kProcGetJpg:
      XmtProcError("DoGetJpg no implementado");
      return;
    case kProcGetVerTemp:
      return DoGetVerTemp();
    case kProcGetPreTemp:
      return DoGetPreTemp();
    case kProcGetPatron:
      return DoGetPatron(r);
    case kProcDelSample:
      XmtProcError("DoDelSample no implementado");
      return;
    case kProcVerify:
      return DoVerify(r);
    case kProcUnsubscribe:
      return DoUnsubscribe();
    case kProcVerSamples:
      return DoVerSamples(r);
    case kProcVerPatrones:
      return DoVerPatrones(r);
    default:
      // Open and close are the connection's; they never come here.
      XmtProcError("Comando desconocido");
      return;
  }
}

void CProc::DoSubscribe() {
  LogMsg("-->DoSubscribe");
  // A repeated subscribe does not restart the capture, but is still acknowledged.
  if (!subscribed_) {
    StartCapture();
    subscribed_ = true;
  }
  XmtOk();
}

void CProc::DoUnsubscribe() {
  LogMsg("-->DoUnsubscribe");
  // Unsubscribing without a subscription just acknowledges.
  if (subscribed_) {
    StopCapture();
    subscribed_ = false;
  }
  XmtOk();
}

void CProc::DoGetBmp(const ProcRequest& r) {
  CSample* sample = Current();
  LogMsg("-->DoGetBmp: Sample=%.08X, w=%d, h=%d", TraceId(sample), r.Width, r.Height);
  if (!sample) {
    XmtNoPicture();
    return;
  }
  std::vector<std::uint8_t> picture = sample->GetBitmap(r.Width, r.Height);
  LogMsg("-->DoGetBmp: q=%.08X", TraceId(picture.empty() ? nullptr : picture.data()));
  // A size the picture cannot be made at is answered as no picture.
  if (picture.empty()) {
    XmtNoPicture();
    return;
  }
  XmtPic(picture);
}

void CProc::DoGetWsq(const ProcRequest& r) {
  CSample* sample = Current();
  LogMsg("-->DoGetWsq: Sample=%.08X, w=%d, h=%d, f=%d", TraceId(sample), r.Width, r.Height,
         r.WsqFlags);
  // Without a sample the answer is the picture reply "02" announcing no picture, not "09":
  // clients rely on that form.
  if (!sample) {
    XmtNoPicture();
    return;
  }
  std::vector<std::uint8_t> picture = sample->GetBitmap(r.Width, r.Height);
  LogMsg("-->DoGetWsq: q=%.08X", TraceId(picture.empty() ? nullptr : picture.data()));
  if (picture.empty()) {
    XmtNoPicture();
    return;
  }
  XmtWSQ(picture, r.WsqFlags);
}

void CProc::DoGetVerTemp() {
  CSample* sample = Current();
  if (!sample) {
    XmtProcError("No hay sample");
    return;
  }
  int quality = 0;
  // A negative result is a failure. A non-zero quality is then sent as an error carrying its
  // quality text.
  if (sample->GetVerTemp(quality) < 0) {
    XmtProcError("No se puede obtener template de verificacion");
    return;
  }
  if (quality != 0) {
    XmtProcError(QualityText(quality));
    return;
  }
  XmtProcOk(0);
}

void CProc::DoGetPreTemp() {
  CSample* sample = Current();
  if (!sample) {
    XmtProcError("No hay sample");
    return;
  }
  int quality = 0;
  // Unlike the verification template, the pre-registration template reports no quality error.
  if (sample->GetPreTemp(quality) < 0) {
    XmtProcError("No se puede obtener template de pre-registro");
    return;
  }
  XmtProcOk(0);
}

// Linear search by id: the first match wins, and index is -1 when none is found.
CSample* CProc::FindSample(std::uint32_t id, int* index) const {
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    if (samples_[i]->idSample != id) continue;
    if (index) *index = static_cast<int>(i);
    return samples_[i].get();
  }
  if (index) *index = -1;
  return nullptr;
}

// The same search over the patterns by id.
CPatron* CProc::FindPatron(std::uint32_t id, int* index) const {
  const auto& items = patrones_.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i]->id != id) continue;
    if (index) *index = static_cast<int>(i);
    return items[i].get();
  }
  if (index) *index = -1;
  return nullptr;
}

int CProc::XmtProcOk(std::int32_t value) {
  // The OK record carries the value and no text.
  return XmtRecord(kReplyProcRecord, kStatusOk, value, {});
}

int CProc::XmtProcError(const std::string& text) {
  return XmtRecord(kReplyProcRecord, kStatusError, 0, TextBytes(text));
}

int CProc::XmtNoPicture() {
  std::vector<std::uint8_t> reply;
  PutCode(reply, kReplyPicture);
  // The two code bytes are followed by 18 zero bytes, 20 in all.
  reply.resize(20, 0);
  return XmtFrame(reply);
}

// The record layout is code (2), two zero bytes, status, value and length (4 each), the bytes,
// then a zero byte. That is 17 + n bytes, for example 30 for "No hay sample".
int CProc::XmtRecord(int code, std::int32_t status, std::int32_t value,
                     std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> reply;
  reply.reserve(17 + bytes.size());
  PutCode(reply, code);
  reply.push_back(0);
  reply.push_back(0);
  PutU32(reply, static_cast<std::uint32_t>(status));
  PutU32(reply, static_cast<std::uint32_t>(value));
  PutU32(reply, static_cast<std::uint32_t>(bytes.size()));
  reply.insert(reply.end(), bytes.begin(), bytes.end());
  reply.push_back(0);
  return XmtFrame(reply);
}

int CProc::XmtVerifyResult(std::int32_t status, double score, std::span<const std::uint8_t> info) {
  // Without a best pattern this is 21 bytes: the status, then score 0, info length 0 and the
  // closing zero byte, the layout of a result whose pattern has no info.
  std::vector<std::uint8_t> reply;
  reply.reserve(21 + info.size());
  // This result uses the acknowledgement code, not kReplyProcRecord.
  PutCode(reply, kReplyProcOk);
  reply.push_back(0);
  reply.push_back(0);
  PutU32(reply, static_cast<std::uint32_t>(status));
  reply.resize(reply.size() + 8);
  // Offset 8 follows the code, the two zero bytes and the status: the eight bytes just added
  // receive the score.
  PutDouble(reply.data() + 8, score);
  PutU32(reply, static_cast<std::uint32_t>(info.size()));
  reply.insert(reply.end(), info.begin(), info.end());
  // In all the reply is 2 + 2 + 4 + 8 + 4 + the info + 1 closing zero, that is 21 plus the info.
  reply.push_back(0);
  return XmtFrame(reply);
}
