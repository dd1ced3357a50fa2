// The processing command's patterns: loaded from wire templates, or built from four samples or
// templates.

#include "proc.h"
#include "proc_wire.h"
#include "trace.h"

using namespace procwire;

void CProc::DoLoadPatron(const ProcRequest& r) {
  LogMsg("-->DoLoadPatron: nPatron=%d", static_cast<int>(r.Patrones.size()));
  // The whole list is refused, with nothing added, when it would pass kMaxPatrones. The limit is
  // written as a subtraction because the held count never exceeds it, so the subtraction cannot
  // wrap. With 9998 held, a request of 3 patterns gives 3 > 2 and is refused.
  if (r.Patrones.size() > kMaxPatrones - patrones_.items.size()) {
    XmtProcError(kTooManyPatronesText);
    return;
  }
  for (const ProcPatronArgs& args : r.Patrones) {
    auto patron = std::make_unique<CPatron>();
    if (patron->Load(args.Cipher) >= 0) {
      // The info is rebuilt as a 4-byte length, the text bytes and a zero byte, the layout
      // DoVerify cuts its text from; a 2-byte text becomes 7 bytes.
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
  // The value is 0 however many of the listed templates loaded.
  XmtProcOk(0);
}

const char* CProc::GatherPreTemps(const ProcRequest& r, std::vector<const CTemplate*>& sets,
                                  std::vector<std::unique_ptr<CTemplate>>& loaded) {
  switch (r.Option()) {
    case kPatronFromNewest:
      if (samples_.size() < kPatronSources) return "no hay 4 samples";
      for (std::size_t i = 0; i < kPatronSources; ++i) {
        // Newest first: with six samples the sets come from indexes 5, 4, 3 and 2. The pointers
        // stay valid because samples are never removed.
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

// AddPreTemp runs on each set in order and stops at the first negative result; only a pattern
// whose every step succeeded is appended, otherwise it is destroyed here.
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
  // One request adds at most one pattern, so reaching the limit is enough to refuse.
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
  // An empty pattern that BuildPatron appended stays in the list, and counts toward kMaxPatrones,
  // even though this reply is an error.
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
  // The export leaves kPatronReplyHead bytes in front, then 4 more bytes that the reply skips;
  // only what follows goes out. Example: 16 + n exported bytes send n bytes, and fewer than 16 is
  // an error.
  if (exported.size() < kPatronReplyHead + 4) {
    XmtProcError("No se puede salvar el Patron");
    return;
  }
  auto cipher = std::span<const std::uint8_t>(exported).subspan(kPatronReplyHead + 4);
  LogMsg("-->Resp.sz=%d", static_cast<int>(cipher.size()));
  LogMsg("------->Resp->idTemp=%d", static_cast<int>(patron->id));
  XmtRecord(kReplyProcOk, kStatusOk, static_cast<std::int32_t>(patron->id), cipher);
}
