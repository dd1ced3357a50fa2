// The Mc* interface over the matcher, calibration and enrolment.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "calibration.h"
#include "enrolment.h"
#include "feature_set.h"
#include "fpengine/mc.h"
#include "local_pairs.h"
#include "matcher.h"
#include "packed_gallery.h"
#include "packed_set.h"
#include "params.h"
#include "parsed_set_cache.h"

// Implements the C Mc* entry points over the matcher. McInit and McTerminate keep a process-wide
// user count, and most calls check it first. A context holds the parameters, the security level,
// scratch memory and parsed sets, while a gallery holds packed templates. Verification parses the
// probe (reused when its bytes equal the last one) and the enrolled template through the context's
// cache, then turns MatchSets' raw score into a false-match probability that is compared with the
// security level. Identification prepares the probe once, walks a range of the gallery and lets
// the first look settle most templates before their flow codes are unpacked.
struct McContextObject {
  fpengine::Params params = fpengine::DefaultParams();
  double security_level = MC_DEFAULT_SECURITY_LEVEL;
  fpengine::MatchScratch scratch;
  fpengine::ParsedSetCache enrolled;  // templates seen before, kept parsed
  // The last verification set, kept parsed: one probe is usually compared with many templates.
  std::vector<std::uint8_t> probe_bytes;
  fpengine::MatchSet probe;
  fpengine::MatchSet unpacked;            // the gallery template being compared
  fpengine::PreparedSide prepared_probe;  // the probe, for an identification
};

// Templates checked and packed once, for identification.
struct McGalleryObject {
  fpengine::PackedGallery templates;
};

namespace {

// McGenerateRegTemplate requires exactly this many pre-registration sets, and McGetSettings
// reports it as nPreTemps.
constexpr int kPreTemps = 4;  // impressions that make one template
// Counts McInit calls not yet matched by McTerminate; at 0 the gated calls return
// FP_E_NOT_INITIALISED.
std::atomic<int> g_mc_users{0};

// Parses the verification set unless it is the context's last one (one probe is usually
// compared with many templates). False when it is malformed.
bool UseProbe(McContextObject& c, std::span<const std::uint8_t> probe) {
  // The cache hit needs both the length and every byte to match; a same-length set that differs in
  // one byte is parsed again.
  const bool cached = c.probe_bytes.size() == probe.size() &&
                      std::memcmp(c.probe_bytes.data(), probe.data(), probe.size()) == 0;
  if (cached) return true;
  // Cleared before parsing, so a failed parse or a bad_alloc leaves no bytes that claim the partly
  // overwritten c.probe; the next call parses again.
  c.probe_bytes.clear();
  if (!fpengine::ParseFeatureSet(probe, c.probe)) return false;
  // Stored only after a successful parse, which keeps probe_bytes and probe in step.
  c.probe_bytes.assign(probe.begin(), probe.end());
  return true;
}

// Compares `enrolled` with the context's probe at the context's security level. With a
// `first_look_floor` (FirstLookFloor of that level) a template that cannot reach the level is
// settled early: score 1, decision 0.
void Compare(McContextObject& c, const fpengine::MatchSet& enrolled, double* score, int* decision,
             float first_look_floor = 0, const std::function<void()>* before_flow = nullptr) {
  // Pairs are not requested because only the score is used. A settled pair scores 1.0, the worst
  // value. Example: at a level of 1e-5, a probability of 3e-6 gives decision 1.
  const fpengine::MatchResult m = fpengine::MatchSets(enrolled, c.probe, c.params.match, c.scratch,
                                                      false, first_look_floor, before_flow);
  *score = m.settled ? 1.0 : fpengine::FalseMatchProbability(m.raw);
  *decision = *score <= c.security_level ? 1 : 0;
}

}  // namespace

extern "C" {

int McInit(void) {
  ++g_mc_users;
  return FP_OK;
}

int McTerminate(void) {
  int users = g_mc_users.load();
  // Decrements only while the count is positive, so extra McTerminate calls cannot push it below
  // 0; a failed compare_exchange_weak reloads `users` and the loop retries.
  while (users > 0 && !g_mc_users.compare_exchange_weak(users, users - 1)) {
  }
  // `users` holds the value before the decrement, so the call that brings the count to 0 still
  // returns FP_OK.
  return users > 0 ? FP_OK : FP_E_NOT_INITIALISED;
}

int McGetSettings(McSettings* settings) {
  if (g_mc_users.load() <= 0) return FP_E_NOT_INITIALISED;
  if (!settings) return FP_E_INVALID_ARGUMENT;
  // Every field except nPreTemps is left zero.
  std::memset(settings, 0, sizeof(*settings));
  settings->nPreTemps = kPreTemps;
  return FP_OK;
}

int McGetFeaturesLen(int purpose, int flags, int* size, int* second_size) {
  if (g_mc_users.load() <= 0) return FP_E_NOT_INITIALISED;
  // Only the registration purpose with no flags is supported, and second_size is always 0.
  if (purpose != MC_PURPOSE_REGISTRATION || flags != 0 || !size) return FP_E_INVALID_ARGUMENT;
  *size = static_cast<int>(fpengine::FeatureSize(fpengine::FeatureKind::kRegistration));
  if (second_size) *second_size = 0;
  return FP_OK;
}

int McCreateContext(McHandle* handle) {
  if (!handle) return FP_E_INVALID_ARGUMENT;
  *handle = nullptr;
  if (g_mc_users.load() <= 0) return FP_E_NOT_INITIALISED;
  *handle = new (std::nothrow) McContextObject;
  return *handle ? FP_OK : FP_E_NO_MEMORY;
}

// There is no initialisation check, so a handle can still be closed after McTerminate.
int McCloseContext(McHandle handle) {
  if (!handle) return FP_E_INVALID_ARGUMENT;
  delete handle;
  return FP_OK;
}

int McGetSecurityLevel(McHandle handle, double* level) {
  if (g_mc_users.load() <= 0) return FP_E_NOT_INITIALISED;
  if (!handle || !level) return FP_E_INVALID_ARGUMENT;
  *level = handle->security_level;
  return FP_OK;
}

int McSetSecurityLevel(McHandle handle, double level) {
  if (g_mc_users.load() <= 0) return FP_E_NOT_INITIALISED;
  // The negated range test also rejects NaN, because every comparison with NaN is false.
  if (!handle || !(level >= MC_MIN_SECURITY_LEVEL && level <= MC_MAX_SECURITY_LEVEL)) {
    return FP_E_INVALID_ARGUMENT;
  }
  handle->security_level = level;
  return FP_OK;
}

int McVerifyFeatures(McHandle handle, int enrolled_size, const std::uint8_t* enrolled,
                     int verification_size, const std::uint8_t* verification, int reserved,
                     void* reserved1, void* reserved2, void* reserved3, double* score,
                     int* decision) {
  // The rejecting outputs are written before any check, so each error return leaves them defined.
  if (score) *score = 1.0;
  if (decision) *decision = 0;
  if (g_mc_users.load() <= 0) return FP_E_NOT_INITIALISED;
  if (!handle || !enrolled || !verification || enrolled_size <= 0 || verification_size <= 0 ||
      reserved != 0 || reserved1 || reserved2 || reserved3 || !score || !decision) {
    return FP_E_INVALID_ARGUMENT;
  }
  McContextObject& c = *handle;
  try {
    if (!UseProbe(c, {verification, static_cast<std::size_t>(verification_size)})) {
      return FP_E_BAD_FEATURES;
    }
  } catch (const std::bad_alloc&) {
    return FP_E_NO_MEMORY;
  }
  try {
    const fpengine::MatchSet* parsed =
        c.enrolled.Parse({enrolled, static_cast<std::size_t>(enrolled_size)});
    if (!parsed) return FP_E_BAD_FEATURES;
    // No first-look floor is passed, so a verification always runs the full comparison.
    Compare(c, *parsed, score, decision);
  } catch (const std::bad_alloc&) {
    *score = 1.0;
    *decision = 0;
    return FP_E_NO_MEMORY;
  }
  return FP_OK;
}

int McGenerateRegTemplate(McHandle handle, int reserved, int count, int pre_size,
                          const std::uint8_t* const* pre_sets, int template_size,
                          std::uint8_t* reg_template, void* reserved1, int* created) {
  if (created) *created = 0;
  if (g_mc_users.load() <= 0) return FP_E_NOT_INITIALISED;
  if (!handle || reserved != 0 || reserved1 || count != kPreTemps || !pre_sets || !reg_template ||
      !created || pre_size <= 0) {
    return FP_E_INVALID_ARGUMENT;
  }
  // The output buffer must be exactly the registration size; both smaller and larger buffers are
  // rejected.
  if (template_size !=
      static_cast<int>(fpengine::FeatureSize(fpengine::FeatureKind::kRegistration))) {
    return FP_E_BUFFER_SIZE;
  }
  try {
    std::vector<fpengine::MatchSet> sets(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      if (!pre_sets[i]) return FP_E_INVALID_ARGUMENT;
      // Every pre-set is read with the same pre_size and must be of the pre-registration kind.
      if (!fpengine::ParseFeatureSet({pre_sets[i], static_cast<std::size_t>(pre_size)}, sets[i]) ||
          sets[i].kind != fpengine::FeatureKind::kPreRegistration) {
        return FP_E_BAD_FEATURES;
      }
    }
    std::span<std::uint8_t> out(reg_template, static_cast<std::size_t>(template_size));
    const auto t = fpengine::ConsolidateTemplate(sets, handle->params, handle->scratch);
    // When consolidation yields no template, the buffer is zeroed and FP_OK is returned with
    // created still 0, so callers must check created.
    if (!t) {
      std::fill(out.begin(), out.end(), 0);
      return FP_OK;
    }
    if (!fpengine::WriteFeatureSet(*t, out)) return FP_E_INTERNAL;
    *created = 1;
    return FP_OK;
  } catch (const std::bad_alloc&) {
    return FP_E_NO_MEMORY;
  }
}

int McCreateGallery(McGallery* gallery) {
  if (!gallery) return FP_E_INVALID_ARGUMENT;
  *gallery = nullptr;
  if (g_mc_users.load() <= 0) return FP_E_NOT_INITIALISED;
  *gallery = new (std::nothrow) McGalleryObject;
  return *gallery ? FP_OK : FP_E_NO_MEMORY;
}

int McCloseGallery(McGallery gallery) {
  if (!gallery) return FP_E_INVALID_ARGUMENT;
  delete gallery;
  return FP_OK;
}

int McAddToGallery(McGallery gallery, int enrolled_size, const std::uint8_t* enrolled, int* index) {
  if (index) *index = -1;
  if (g_mc_users.load() <= 0) return FP_E_NOT_INITIALISED;
  if (!gallery || !enrolled || enrolled_size <= 0 || !index) return FP_E_INVALID_ARGUMENT;
  // A full gallery is refused before the template is parsed.
  if (gallery->templates.size() >= MC_MAX_GALLERY_SIZE) return FP_E_BUFFER_SIZE;
  try {
    if (!gallery->templates.Add({enrolled, static_cast<std::size_t>(enrolled_size)})) {
      return FP_E_BAD_FEATURES;
    }
  } catch (const std::bad_alloc&) {
    return FP_E_NO_MEMORY;
  }
  *index = static_cast<int>(gallery->templates.size()) - 1;
  return FP_OK;
}

int McGetGallerySize(McGallery gallery, int* size) {
  if (g_mc_users.load() <= 0) return FP_E_NOT_INITIALISED;
  if (!gallery || !size) return FP_E_INVALID_ARGUMENT;
  *size = static_cast<int>(gallery->templates.size());
  return FP_OK;
}

int McIdentifyFeatures(McHandle handle, McGallery gallery, int first, int count,
                       int verification_size, const std::uint8_t* verification, double* scores,
                       int* decisions) {
  // Presetting only when both pointers are present and count is in range keeps a negative or
  // oversized count away from std::fill.
  if (scores && decisions && count >= 0 && count <= MC_MAX_GALLERY_SIZE) {
    std::fill(scores, scores + count, 1.0);
    std::fill(decisions, decisions + count, 0);
  }
  if (g_mc_users.load() <= 0) return FP_E_NOT_INITIALISED;
  if (!handle || !gallery || !verification || verification_size <= 0 || !scores || !decisions ||
      first < 0 || count < 0 ||
      static_cast<std::size_t>(first) + static_cast<std::size_t>(count) >
          gallery->templates.size()) {
    return FP_E_INVALID_ARGUMENT;
  }
  McContextObject& c = *handle;
  try {
    if (!UseProbe(c, {verification, static_cast<std::size_t>(verification_size)})) {
      return FP_E_BAD_FEATURES;
    }
    // The registration floor is used when either side is a registration template, and the plain
    // floor otherwise.
    const float floor = fpengine::FirstLookFloor(c.security_level);
    const float registration_floor = fpengine::FirstLookFloor(c.security_level, true);
    const bool probe_registration = c.probe.kind == fpengine::FeatureKind::kRegistration;
    const fpengine::PackedGallery& g = gallery->templates;
    // The probe's cylinders ordered once for all the templates (only while they are compared).
    fpengine::PrepareSide(c.probe, c.prepared_probe);
    // The prepared probe is used only during this loop. Unprepare resets the pointer on every
    // exit, including an exception, so a later verification does not use it.
    c.scratch.prepared = &c.prepared_probe;
    const struct Unprepare {
      fpengine::MatchScratch& s;
      ~Unprepare() { s.prepared = nullptr; }
    } unprepare{c.scratch};
    for (int k = 0; k < count; ++k) {
      const std::size_t at = static_cast<std::size_t>(first + k);
      // Prefetches the first 256 bytes (four 64-byte lines) of the next record while this one is
      // compared.
      if (at + 1 < g.size()) {  // the next record's first lines, while this one is compared
        const auto* next = reinterpret_cast<const char*>(g.record(at + 1));
        for (int line = 0; line < 4; ++line)
          __builtin_prefetch(next + 64 * line);
      }
      const std::uint64_t* record = g.record(at);
      fpengine::UnpackSet(record, c.unpacked);
      // Most templates are settled by the first look, which needs no flow codes.
      const std::function<void()> unpack_flow = [&] {
        fpengine::UnpackFlowCodes(record, c.unpacked);
      };
      const bool registration =
          probe_registration || c.unpacked.kind == fpengine::FeatureKind::kRegistration;
      // The output arrays are indexed from 0, so slot k holds the result for gallery template
      // first + k.
      Compare(c, c.unpacked, &scores[k], &decisions[k], registration ? registration_floor : floor,
              &unpack_flow);
    }
  } catch (const std::bad_alloc&) {
    // On bad_alloc every output is reset, including results already computed for earlier
    // templates.
    std::fill(scores, scores + count, 1.0);
    std::fill(decisions, decisions + count, 0);
    return FP_E_NO_MEMORY;
  }
  return FP_OK;
}

}  // extern "C"
