#pragma once
// Matching: the Mc* interface.
//
// Every function returns FP_OK (0) or a negative code of results.h. McInit must have been called
// (and McTerminate not yet) for any other call to succeed; initialisation is counted. Contexts
// are independent objects holding the security level: one context must not be used by two
// threads at once, distinct contexts may.
//
// Score: the calibrated false-match probability of a comparison, i.e. the share of comparisons
// of different fingers expected to score as well or better. It lies in [1e-12, 1]; smaller is a
// better match. The decision is score <= security level.

#include <cstdint>

#include "fpengine/results.h"

extern "C" {

typedef struct McContextObject* McHandle;

// Purpose of McGetFeaturesLen: the registration template.
#define MC_PURPOSE_REGISTRATION 1

// Default security level: the target false-match rate.
#define MC_DEFAULT_SECURITY_LEVEL 1e-5
// Accepted range of security levels.
#define MC_MIN_SECURITY_LEVEL 1e-12
#define MC_MAX_SECURITY_LEVEL 1.0

struct McSettings {
  std::int32_t nPreTemps;  // pre-registration feature sets that make one template (4)
  std::int32_t reserved[7];
};

int McInit(void);
int McTerminate(void);

// Fills *settings (all fields; reserved ones are 0).
int McGetSettings(McSettings* settings);

// Size in bytes of a registration template (purpose 1, flags 0) in *size; *second_size = 0.
int McGetFeaturesLen(int purpose, int flags, int* size, int* second_size);

int McCreateContext(McHandle* handle);
int McCloseContext(McHandle handle);

int McGetSecurityLevel(McHandle handle, double* level);
// Level outside MC_MIN_SECURITY_LEVEL..MC_MAX_SECURITY_LEVEL (or NaN): FP_E_INVALID_ARGUMENT,
// the context keeps its level.
int McSetSecurityLevel(McHandle handle, double level);

// Compares an enrolled template (a registration template, or any feature set) with a
// verification feature set (or any feature set). `reserved` must be 0 and the three pointers
// null. On FP_OK *score and *decision (1 match, 0 no match) are set; on failure *score = 1 and
// *decision = 0. Malformed or corrupt bytes give FP_E_BAD_FEATURES.
int McVerifyFeatures(McHandle handle, int enrolled_size, const std::uint8_t* enrolled,
                     int verification_size, const std::uint8_t* verification, int reserved,
                     void* reserved1, void* reserved2, void* reserved3, double* score,
                     int* decision);

// Consolidates `count` pre-registration feature sets (each `pre_size` bytes) into one
// registration template of `template_size` bytes in `reg_template`. `reserved` must be 0 and
// `reserved1` null. On FP_OK *created is 1 when a template was written, 0 when the sets do not
// agree with each other (not the same finger, or too poor to align); the buffer then holds
// zeroes. An impression that agrees with none of the others is left out of the template.
// `count` must be the nPreTemps of McGetSettings.
int McGenerateRegTemplate(McHandle handle, int reserved, int count, int pre_size,
                          const std::uint8_t* const* pre_sets, int template_size,
                          std::uint8_t* reg_template, void* reserved1, int* created);

// --- One probe against many templates (identification) ---
//
// A gallery holds templates checked and laid out for comparison once, when they are added, so
// that McIdentifyFeatures compares without parsing them again. Galleries are independent of
// contexts: several contexts on several threads may compare against one gallery at once, as
// long as nobody adds to it or closes it meanwhile.

typedef struct McGalleryObject* McGallery;

// Most templates one gallery holds (each takes about 2.5-3 KB of memory, packed).
#define MC_MAX_GALLERY_SIZE 100000

int McCreateGallery(McGallery* gallery);
int McCloseGallery(McGallery gallery);

// Checks `enrolled` (a registration template, or any feature set) and appends it; *index
// receives its position (0 for the first). Malformed or corrupt bytes: FP_E_BAD_FEATURES; a
// full gallery: FP_E_BUFFER_SIZE; nothing is added then and *index is -1.
int McAddToGallery(McGallery gallery, int enrolled_size, const std::uint8_t* enrolled, int* index);

// Number of templates in *size.
int McGetGallerySize(McGallery gallery, int* size);

// Compares the verification set with the templates at positions first .. first + count - 1:
// decisions[k] is what McVerifyFeatures decides for the template at first + k, at the
// context's security level. At levels of 1e-5 and stricter (the default among them) a quick
// first look settles, with decision 0 and score 1, the templates that look too unlike the
// probe to reach such a level: most templates of other fingers. Its floor is higher where a
// registration template is compared (they look more alike to their own finger). It is
// calibrated with a wide margin: on the sample sets it settled none that reaches the level;
// among synthetic fingers that look unusually alike it can settle an impostor that
// McVerifyFeatures accepts, never a template of the probe's own finger (see the engine's
// README).
// Every other scores[k] is McVerifyFeatures' score, and at looser levels all are. On failure
// every scores[k] is 1 and every decisions[k] 0 (when the arrays are given); a range outside
// the gallery gives FP_E_INVALID_ARGUMENT, malformed verification bytes FP_E_BAD_FEATURES.
int McIdentifyFeatures(McHandle handle, McGallery gallery, int first, int count,
                       int verification_size, const std::uint8_t* verification, double* scores,
                       int* decisions);

}  // extern "C"
