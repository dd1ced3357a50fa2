#include "proc.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "quality.h"
#include "trace.h"

namespace {

constexpr int kReplyProcRecord = 18;
constexpr int kReplySampleAnnounced = 16;

// Status of the "18" record.
constexpr std::int32_t kStatusOk = 0;
constexpr std::int32_t kStatusError = 1;
// Status of a verify result.
constexpr std::int32_t kVerifyMatched = 0;
constexpr std::int32_t kVerifyNotMatched = 1;
constexpr std::int32_t kVerifyNoBest = 4;
constexpr std::int32_t kVerifyNothingToVerify = 8;

// Room in front of an exported pattern: code, two zero bytes, status, pattern id.
constexpr std::size_t kPatronReplyHead = 12;
// One entry of a list reply: the match flag and the score.
constexpr std::size_t kListEntry = 9;

void PutCode(std::vector<std::uint8_t>& out, int code) {
  out.push_back(static_cast<std::uint8_t>('0' + code / 10));
  out.push_back(static_cast<std::uint8_t>('0' + code % 10));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutDouble(std::uint8_t* at, double d) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  for (int i = 0; i < 8; ++i)
    at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::span<const std::uint8_t> TextBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

CProc::CProc(CCommandLink& link, platform::HWND hWnd) : CCommand(link, hWnd, kCmdProc) {}

CProc::~CProc() {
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
  sample->Create(std::make_unique<CBlob>(record.pBytes, static_cast<int>(record.nBytes)));
  const std::uint32_t id = sample->idSample;
  samples_.push_back(std::move(sample));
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

void CProc::DoLoadPatron(const ProcRequest& r) {
  LogMsg("-->DoLoadPatron: nPatron=%d", static_cast<int>(r.Patrones.size()));
  if (r.Patrones.size() > kMaxPatrones - patrones_.items.size()) {
    XmtProcError(kTooManyPatronesText);
    return;
  }
  for (const ProcPatronArgs& args : r.Patrones) {
    auto patron = std::make_unique<CPatron>();
    if (patron->Load(args.Cipher) >= 0) {
      patron->info.clear();
      PutU32(patron->info, static_cast<std::uint32_t>(args.Info.size()));
      patron->info.insert(patron->info.end(), args.Info.begin(), args.Info.end());
      patron->info.push_back(0);
      LogMsg("[NUEVO] Patron.Load: n=%d, Info='%s'", static_cast<int>(args.Info.size()),
             patron->InfoText().c_str());
    }
    // A pattern whose template did not load stays, empty: it never matches.
    patrones_.items.push_back(std::move(patron));
  }
  XmtProcOk(0);
}

void CProc::DoSubscribe() {
  LogMsg("-->DoSubscribe");
  if (!subscribed_) {
    StartCapture();
    subscribed_ = true;
  }
  XmtOk();
}

void CProc::DoUnsubscribe() {
  LogMsg("-->DoUnsubscribe");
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
  if (sample->GetPreTemp(quality) < 0) {
    XmtProcError("No se puede obtener template de pre-registro");
    return;
  }
  XmtProcOk(0);
}

const char* CProc::GatherPreTemps(const ProcRequest& r, std::vector<const CTemplate*>& sets,
                                  std::vector<std::unique_ptr<CTemplate>>& loaded) {
  switch (r.Option()) {
    case kPatronFromNewest:
      if (samples_.size() < kPatronSources) return "no hay 4 samples";
      for (std::size_t i = 0; i < kPatronSources; ++i) {
        const CSample& s = *samples_[samples_.size() - 1 - i];
        if (!s.PreTemp.Temp) return "No se puede obtener template de pre-registro";
        sets.push_back(&s.PreTemp);
      }
      return nullptr;
    case kPatronFromIds:
      for (std::uint32_t id : r.Ids) {
        const CSample* s = FindSample(id);
        if (!s) return "idSample no existe";
        if (!s->PreTemp.Temp) return "No se puede obtener template de pre-registro";
        sets.push_back(&s->PreTemp);
      }
      return nullptr;
    case kPatronFromTemplates:
      for (std::span<const std::uint8_t> cipher : r.Templates) {
        auto t = std::make_unique<CTemplate>();
        if (t->Load(cipher) < 0 || !t->Temp) return "blob no es Template valido";
        sets.push_back(t.get());
        loaded.push_back(std::move(t));
      }
      return nullptr;
    default:
      return "Opcion desconocida en DoGetPatron";
  }
}

CPatron* CProc::BuildPatron(const std::vector<const CTemplate*>& sets) {
  auto patron = std::make_unique<CPatron>();
  int hr = patron->New();
  LogMsg("-->hr de Patron.New: %.08X", static_cast<unsigned>(hr));
  for (std::size_t i = 0; hr >= 0 && i < sets.size(); ++i) {
    hr = patron->AddPreTemp(sets[i]);
    LogMsg("-->i=%d, hr=%.08X, RegTemp=%.08X", static_cast<int>(i), static_cast<unsigned>(hr),
           TraceId(patron->Temp ? patron->Temp->Data() : nullptr));
  }
  if (hr < 0) return nullptr;
  patrones_.items.push_back(std::move(patron));
  return patrones_.items.back().get();
}

void CProc::DoGetPatron(const ProcRequest& r) {
  if (patrones_.items.size() >= kMaxPatrones) {
    XmtProcError(kTooManyPatronesText);
    return;
  }
  std::vector<const CTemplate*> sets;
  // Templates received whole are held until the pattern has been built from them.
  std::vector<std::unique_ptr<CTemplate>> loaded;
  if (const char* error = GatherPreTemps(r, sets, loaded)) {
    XmtProcError(error);
    return;
  }
  CPatron* patron = BuildPatron(sets);
  loaded.clear();
  if (!patron || patron->IsEmpty()) {
    XmtProcError("no se puede crear patron");
    return;
  }
  LogMsg("-->Req->Flags=%d", static_cast<int>(r.Flags));
  if (r.Save() == 0) {
    XmtProcOk(static_cast<std::int32_t>(patron->id));
    return;
  }
  LogMsg("ofs=%d", static_cast<int>(kPatronReplyHead));
  std::vector<std::uint8_t> exported = patron->Export(kPatronReplyHead);
  LogMsg("-->p=%.08X", TraceId(exported.empty() ? nullptr : exported.data()));
  if (exported.size() < kPatronReplyHead + 4) {
    XmtProcError("No se puede salvar el Patron");
    return;
  }
  auto cipher = std::span<const std::uint8_t>(exported).subspan(kPatronReplyHead + 4);
  LogMsg("-->Resp.sz=%d", static_cast<int>(cipher.size()));
  LogMsg("------->Resp->idTemp=%d", static_cast<int>(patron->id));
  XmtRecord(kReplyProcOk, kStatusOk, static_cast<std::int32_t>(patron->id), cipher);
}

void CProc::DoVerify(const ProcRequest& r) {
  LogMsg("---->DoVerify !!!");
  CSample* sample = Current();
  if (patrones_.items.empty() || !sample || !sample->VerTemp.Temp) {
    const CBlob* ver = sample ? sample->VerTemp.Temp.get() : nullptr;
    LogMsg("-->size=%d, Sample=%.08X, VerTemp=%.08X", static_cast<int>(patrones_.items.size()),
           TraceId(sample), TraceId(ver ? ver->Data() : nullptr));
    XmtVerifyResult(kVerifyNothingToVerify, 0.0, {});
    return;
  }
  const double level = (r.Level == 0.0 || std::isnan(r.Level)) ? SecLevel : r.Level;
  CPatron* best = patrones_.Verify(&sample->VerTemp, level);
  LogMsg("-->Patrones.Verify: %.08X", TraceId(best));
  if (!best) {
    XmtVerifyResult(kVerifyNoBest, 0.0, {});
    return;
  }
  // The info is kept as its 4-byte length, the text and a zero byte.
  std::span<const std::uint8_t> text;
  if (best->info.size() > 4)
    text = std::span<const std::uint8_t>(best->info).subspan(4, best->info.size() - 5);
  XmtVerifyResult(best->fMatch ? kVerifyMatched : kVerifyNotMatched, best->MatchScore, text);
}

void CProc::DoVerSamples(const ProcRequest& r) {
  int iPatron = -1;
  CPatron* patron = FindPatron(r.BaseId, &iPatron);
  const int n = static_cast<int>(r.Ids.size());
  LogMsg("------>DoVerSamples: idBase=%d, iPatron=%d, nIds=%d", static_cast<int>(r.BaseId), iPatron,
         n);
  if (!patron) {
    XmtProcError("idPatron no encontrada");
    return;
  }
  std::vector<std::uint8_t> entries(kListEntry * r.Ids.size(), 0);
  for (std::size_t i = 0; i < r.Ids.size(); ++i) {
    CSample* sample = FindSample(r.Ids[i]);
    // The level is used as it came: 0 is not replaced here.
    if (!sample || patron->Verify(&sample->VerTemp, r.Level) < 0) continue;
    entries[kListEntry * i] = patron->fMatch ? 1 : 0;
    PutDouble(&entries[kListEntry * i + 1], patron->MatchScore);
  }
  XmtRecord(kReplyProcOk, kStatusOk, 0, entries);
}

void CProc::DoVerPatrones(const ProcRequest& r) {
  int iSample = -1;
  CSample* sample = FindSample(r.BaseId, &iSample);
  const int n = static_cast<int>(r.Ids.size());
  LogMsg("------>DoVerPatrones: idBase=%d, iSample=%d, nIds=%d", static_cast<int>(r.BaseId),
         iSample, n);
  if (!sample) {
    XmtProcError("idSample no encontrada");
    return;
  }
  std::vector<std::uint8_t> entries(kListEntry * r.Ids.size(), 0);
  for (std::size_t i = 0; i < r.Ids.size(); ++i) {
    int k = -1;
    CPatron* patron = FindPatron(r.Ids[i], &k);
    LogMsg("-->DoVerPatrones: i=%d, nIds=%d, k=%d, Ids[i]=%d", static_cast<int>(i), n, k,
           static_cast<int>(r.Ids[i]));
    if (!patron || patron->Verify(&sample->VerTemp, r.Level) < 0) continue;
    entries[kListEntry * i] = patron->fMatch ? 1 : 0;
    PutDouble(&entries[kListEntry * i + 1], patron->MatchScore);
  }
  XmtRecord(kReplyProcOk, kStatusOk, 0, entries);
}

CSample* CProc::FindSample(std::uint32_t id, int* index) const {
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    if (samples_[i]->idSample != id) continue;
    if (index) *index = static_cast<int>(i);
    return samples_[i].get();
  }
  if (index) *index = -1;
  return nullptr;
}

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
  return XmtRecord(kReplyProcRecord, kStatusOk, value, {});
}

int CProc::XmtProcError(const std::string& text) {
  return XmtRecord(kReplyProcRecord, kStatusError, 0, TextBytes(text));
}

int CProc::XmtNoPicture() {
  std::vector<std::uint8_t> reply;
  PutCode(reply, kReplyPicture);
  reply.resize(20, 0);
  return XmtFrame(reply);
}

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
  PutCode(reply, kReplyProcOk);
  reply.push_back(0);
  reply.push_back(0);
  PutU32(reply, static_cast<std::uint32_t>(status));
  reply.resize(reply.size() + 8);
  PutDouble(reply.data() + 8, score);
  PutU32(reply, static_cast<std::uint32_t>(info.size()));
  reply.insert(reply.end(), info.begin(), info.end());
  reply.push_back(0);
  return XmtFrame(reply);
}
