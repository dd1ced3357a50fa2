/*
 * Builds and uses an enrolled pattern. New sizes the list from the driver's pre-registration
 * count, and AddSample or AddPreTemp copy sets into it. The set that fills the list makes the
 * driver build the registration template. Verify compares that template with a verification set,
 * and CPatrones keeps the lowest-scoring pattern among the non-negative results.
 */
#include "patron.h"

#include <cstring>

#include "driver.h"
#include "engine_results.h"
#include "tick_ids.h"
#include "trace.h"

CPatron::CPatron() : id(NextTickId()) {}

int CPatron::New() {
  Clear();
  PreTemps.clear();
  // shrink_to_fit gives the old capacity up, so the earlier list's room is not kept across New.
  PreTemps.shrink_to_fit();
  // room_ stays 0 when New fails, so every later add returns E_FAIL until a New succeeds.
  room_ = 0;
  const CDriver& driver = Driver();
  if (!driver.PreTempCountValid()) {
    LogMsg("[CPatron.New] nPreTemps=%d: sin lista", driver.nPreTemps);
    return E_FAIL;
  }
  room_ = static_cast<std::size_t>(driver.nPreTemps);
  PreTemps.reserve(room_);
  LogMsg("[CPatron.New] n=%d, PreTemps=%.08X", driver.nPreTemps, TraceId(PreTemps.data()));
  return 0;
}

int CPatron::Append(const CBlob& set) {
  PreTemps.emplace_back(set.Bytes().begin(), set.Bytes().end());
  // Only the set that fills the list triggers generation. For example, with nPreTemps 4 the first
  // three sets return 0 at once.
  if (PreTemps.size() < room_) return 0;
  // The driver gets pointers into the copies, which stay valid because PreTemps is not changed
  // during the call.
  std::vector<const std::uint8_t*> list;
  for (const auto& p : PreTemps)
    list.push_back(p.data());
  std::unique_ptr<CBlob> reg;
  const int result = Driver().GetRegTemplate(list, reg);
  // A failed generation, or one giving no template, makes no Set call. The list stays full, so
  // further adds fail until New.
  if (result == 0 && reg) Set(std::move(reg));
  return result;
}

int CPatron::AddSample(CSample& S) {
  LogMsg("[CPatron.AddSample] %.08X, nTemps=%d", TraceId(&S), Count());
  if (PreTemps.size() >= room_) return E_FAIL;
  const CBlob* P = S.PreTemp.Temp.get();
  LogMsg("-->Sample->PreTemp: %.08X", TraceId(P ? P->Data() : nullptr));
  if (!P) {
    int quality = 0;
    S.GetPreTemp(quality);
    P = S.PreTemp.Temp.get();
    LogMsg("-->Sample->PreTemp(2): %.08X, qual=%d", TraceId(P ? P->Data() : nullptr), quality);
    if (!P) return E_FAIL;
  }
  // A set of any other size is refused before it is copied.
  if (P->Size() != Driver().szPreTemp) return E_FAIL;
  return Append(*P);
}

int CPatron::AddPreTemp(const CTemplate* T) {
  if (!T || !T->Temp || PreTemps.size() >= room_) return E_FAIL;
  // A set received from outside: the matcher reads exactly szPreTemp bytes of each.
  if (T->Temp->Size() != Driver().szPreTemp) {
    LogMsg("[CPatron.AddPreTemp] n=%d, szPreTemp=%d: largo distinto", T->Temp->Size(),
           Driver().szPreTemp);
    return E_FAIL;
  }
  return Append(*T->Temp);
}

int CPatron::Verify(const CTemplate* V, double level) {
  MatchScore = 0.0;
  fMatch = false;
  if (!Temp) return E_FAIL;
  CDriver& driver = Driver();
  // The level is set before V is checked, so a V without data returns -1 only once the level is
  // accepted.
  int result = driver.SetSecurityLevel(level);
  if (result != 0) return result;
  if (!V || !V->Temp) return -1;
  result = driver.Verify(Temp.get(), V->Temp.get(), MatchScore);
  fMatch = result == 0;
  return result;
}

std::string CPatron::InfoText() const {
  // An info of 4 bytes or fewer holds no text. strnlen stops at the zero byte or at the buffer's
  // end, whichever comes first.
  if (info.size() <= 4) return {};
  const char* text = reinterpret_cast<const char*>(info.data() + 4);
  return std::string(text, strnlen(text, info.size() - 4));
}

CPatron* CPatrones::Verify(const CTemplate* V, double level) {
  const int n = static_cast<int>(items.size());
  LogMsg("-->CPatrones.Verify: n=%d", n);
  if (n <= 0) return nullptr;
  int iBest = -1;
  for (int i = 0; i < n; ++i) {
    CPatron& p = *items[static_cast<std::size_t>(i)];
    const int hr = p.Verify(V, level);
    LogMsg("-->CPatrones.Verify: i=%d, hr=%.08X, fOk=%d", i, static_cast<unsigned>(hr),
           p.fMatch ? 1 : 0);
    // Negative results, including -1 for no match, are skipped.
    if (hr < 0) continue;
    // The strict comparison keeps the earlier pattern on equal scores.
    if (iBest < 0 || p.MatchScore < items[static_cast<std::size_t>(iBest)]->MatchScore) iBest = i;
  }
  CPatron* best = iBest >= 0 ? items[static_cast<std::size_t>(iBest)].get() : nullptr;
  // '?' is logged when no pattern qualifies or the best has no info.
  const std::string text = best && !best->info.empty() ? best->InfoText() : "?";
  LogMsg("-->iBest=%d, info='%s'", iBest, text.c_str());
  return best;
}
