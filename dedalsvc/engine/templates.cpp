/*
 * Fills up to kMaxTemps template slots from wire data and picks the best match after verification.
 * LoadTemplates walks length-prefixed records and passes each body to Add, which loads it into
 * slot nTemps and counts the slot only when Load returns a non-negative result. Verify runs every
 * used slot against one blob, and GetBest reads the fOk and Score that this leaves in each slot.
 */
#include "templates.h"

#include "engine_results.h"
#include "trace.h"

namespace {

// Reads four bytes, least significant first, as a signed value: FF FF FF FF gives -1, which the
// caller refuses. The caller must make sure that bytes at to at + 3 exist.
std::int64_t ReadLength(std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::uint32_t v = static_cast<std::uint32_t>(bytes[at]) |
                          static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                          static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                          static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  return static_cast<std::int32_t>(v);
}

}  // namespace

int CTemplates::Add(std::span<const std::uint8_t> cipher) {
  LogMsg("[CTemplates.Add] p=%.08X, n=%d, nTemps(pre)=%d", TraceId(cipher.data()),
         static_cast<int>(cipher.size()), nTemps);
  if (nTemps >= kMaxTemps) {
    LogMsg("[CTemplates.Add] nTemps=%d: lista llena, plantilla rechazada", nTemps);
    return E_FAIL;
  }
  const int result = Temps[static_cast<std::size_t>(nTemps)].Load(cipher);
  if (result >= 0) ++nTemps;
  return result;
}

int CTemplates::LoadTemplates(int count, std::span<const std::uint8_t> bytes) {
  // The check is written as a subtraction so the sum cannot overflow; with nTemps 7, a count of 4
  // is refused before anything is added.
  if (count < 0 || count > kMaxTemps - nTemps) {
    LogMsg("-->LoadTemplates: n=%d, nTemps=%d: demasiadas plantillas", count, nTemps);
    return E_FAIL;
  }
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (bytes.size() - at < 4) {
      LogMsg("-->LoadTemplates: i=%d: faltan %d bytes del largo", i,
             static_cast<int>(4 - (bytes.size() - at)));
      return E_FAIL;
    }
    const std::int64_t k = ReadLength(bytes, at);
    at += 4;
    LogMsg("-->LoadTemplates: i=%d, k=%d", i, static_cast<int>(k));
    // The subtraction cannot wrap, because the check above keeps at within size; a k of 10 with 8
    // bytes left is refused.
    if (k < 0 || static_cast<std::uint64_t>(k) > bytes.size() - at) {
      LogMsg("-->LoadTemplates: i=%d, k=%d: largo fuera de los %d bytes recibidos", i,
             static_cast<int>(k), static_cast<int>(bytes.size() - at));
      return E_FAIL;
    }
    const int result = Add(bytes.subspan(at, static_cast<std::size_t>(k)));
    if (result < 0) return result;
    at += static_cast<std::size_t>(k);
  }
  return 0;
}

int CTemplates::Verify(const CBlob* V, double level) {
  LogMsg("[CTemplates.Verify] VerTemp=%.08X, nTemps=%d", TraceId(V), nTemps);
  if (!V) return 0;
  int matched = 0;
  for (int i = 0; i < nTemps; ++i) {
    if (Temps[static_cast<std::size_t>(i)].Verify(V, level, false) >= 0) ++matched;
  }
  return matched;
}

void CTemplates::ClearResults() {
  for (CTemplate& t : Temps) {
    t.Score = 0.0;
    t.fOk = false;
  }
}

CTemplates::Best CTemplates::GetBest() const {
  Best best;
  for (int i = 0; i < nTemps; ++i) {
    const CTemplate& t = Temps[static_cast<std::size_t>(i)];
    if (!t.fOk) continue;
    // The strict comparison keeps the lower index when scores are equal.
    if (best.index < 0 || t.Score < best.Score) best = {i, t.Score, true};
  }
  if (best.index < 0) best.Score = kNoMatchScore;
  return best;
}
