#pragma once
// Feature extraction: the Fx* interface.
//
// Every function returns FP_OK (0) or a negative code of results.h. FxInit must have been called
// (and FxTerminate not yet) for any other call to succeed; initialisation is counted, so nested
// FxInit/FxTerminate pairs are allowed. Contexts are independent objects: one context must not be
// used by two threads at once, distinct contexts may.

#include <cstdint>

#include "fpengine/results.h"

extern "C" {

typedef struct FxContextObject* FxHandle;

// Purposes of a feature set.
#define FX_PURPOSE_PREREGISTRATION 0
#define FX_PURPOSE_VERIFICATION 2

// Quality codes (image quality and features quality).
#define FX_QUALITY_OK 0
#define FX_QUALITY_NO_IMAGE 1
#define FX_QUALITY_TOO_LIGHT 2
#define FX_QUALITY_TOO_DARK 3
#define FX_QUALITY_TOO_NOISY 4
#define FX_QUALITY_LOW_CONTRAST 5
#define FX_QUALITY_FEW_MINUTIAE 6
#define FX_QUALITY_NO_CENTRAL_REGION 7

// Largest width or height FxGetDisplayImage accepts.
#define FX_DISPLAY_MAX_SIDE 4096

int FxInit(void);
int FxTerminate(void);

// Size in bytes of a feature set of `purpose` (0 or 2) in *size; *second_size is set to 0
// (when non-null). Sizes are fixed for a format version.
int FxGetFeaturesLen(int purpose, int* size, int* second_size);

// Makes a context in *handle (null on failure). Release it with FxCloseContext.
int FxCreateContext(FxHandle* handle);
// Releases a context; a null handle is refused with FP_E_INVALID_ARGUMENT.
int FxCloseContext(FxHandle handle);

// Extracts the feature set of `purpose` from a sample of `sample_size` bytes into `features`,
// which must hold exactly `features_size` bytes, the size FxGetFeaturesLen gives.
// On FP_OK: *image_quality is the image's quality code, *features_quality the features' code,
// *created is 1 when `features` was written, 0 when the image gave no usable feature set (the
// buffer then holds zeroes). On failure the out values are 0 and `features` is untouched.
// A malformed sample gives FP_E_BAD_SAMPLE; a well-formed sample at an unsupported resolution
// (outside 300..1000 ppi, or larger than 2048 pixels a side once taken to 500 ppi) gives
// FP_E_BAD_SAMPLE too.
int FxExtractFeatures(FxHandle handle, int sample_size, const std::uint8_t* sample, int purpose,
                      int features_size, std::uint8_t* features, int* image_quality,
                      int* features_quality, int* created);

// Display image of a sample: the sample's picture scaled to size[0] x size[1] (width, height;
// each 1..FX_DISPLAY_MAX_SIDE) keeping its aspect ratio, centred on white, as `grey_levels`
// (2..256) grey levels spread over 0..255, rows top first, into `image`, which must hold at
// least width x height bytes. `flags` must be 0.
// Differs from the reader vendor's call by the sample's byte count, which it takes so that it
// never reads past the sample.
int FxGetDisplayImage(FxHandle handle, int sample_size, const std::uint8_t* sample,
                      const std::int32_t* size, int flags, int grey_levels, std::uint8_t* image);

}  // extern "C"
