// The processing command's verifications: the current sample against every pattern, one
// pattern against listed samples, one sample against listed patterns.

#include <cmath>

#include "proc.h"
#include "proc_wire.h"
#include "trace.h"

using namespace procwire;

// Compares the current sample's verification set with every pattern through the list's Verify,
// which yields the best pattern or null, and replies with that pattern's match status, score and
// info text.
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
  // A level of 0 or NaN falls back to the command's SecLevel; any other value, negative included,
  // is used as given.
  const double level = (r.Level == 0.0 || std::isnan(r.Level)) ? SecLevel : r.Level;
  CPatron* best = patrones_.Verify(&sample->VerTemp, level);
  LogMsg("-->Patrones.Verify: %.08X", TraceId(best));
  if (!best) {
    XmtVerifyResult(kVerifyNoBest, 0.0, {});
    return;
  }
  // The info is kept as its 4-byte length, the text and a zero byte.
  std::span<const std::uint8_t> text;
  // A 7-byte info (length, two text bytes, zero byte) gives subspan(4, 2); an info of 4 bytes or
  // fewer sends an empty text.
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
  // One 9-byte entry per listed id, in list order: the match flag, then the score at offset 1.
  // Entries of unknown samples or failed verifications stay all zero; 3 ids make 27 bytes.
  std::vector<std::uint8_t> entries(kListEntry * r.Ids.size(), 0);
  for (std::size_t i = 0; i < r.Ids.size(); ++i) {
    CSample* sample = FindSample(r.Ids[i]);
    // The level is used as it came: 0 is not replaced here.
    if (!sample || patron->Verify(&sample->VerTemp, r.Level) < 0) continue;
    // fMatch and MatchScore are the pattern's state from the Verify call just made, so they are
    // read before the next call.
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
    // A duplicate id verifies the same pattern again into its own entry; a missing pattern leaves
    // its entry zero.
    if (!patron || patron->Verify(&sample->VerTemp, r.Level) < 0) continue;
    entries[kListEntry * i] = patron->fMatch ? 1 : 0;
    PutDouble(&entries[kListEntry * i + 1], patron->MatchScore);
  }
  XmtRecord(kReplyProcOk, kStatusOk, 0, entries);
}
