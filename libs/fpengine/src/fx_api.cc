// The Fx* interface over the extraction pipeline.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "display_image.h"
#include "feature_extraction.h"
#include "fpengine/fx.h"
#include "params.h"

// Each context holds its own parameters, starting from the defaults. FxExtractFeatures reads them
// through the handle.
struct FxContextObject {
  fpengine::Params params = fpengine::DefaultParams();
};

namespace {

// Initialisation count: the only process-wide state of the library.
std::atomic<int> g_fx_users{0};

// Only the two purposes map to a kind. Any other value returns false and leaves `kind` unset, so
// callers treat it as an invalid argument.
bool KindOfPurpose(int purpose, fpengine::FeatureKind& kind) {
  if (purpose == FX_PURPOSE_PREREGISTRATION) {
    kind = fpengine::FeatureKind::kPreRegistration;
  } else if (purpose == FX_PURPOSE_VERIFICATION) {
    kind = fpengine::FeatureKind::kVerification;
  } else {
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

// Calls nest: each FxInit adds one user, and the library counts as initialised while any remain.
int FxInit(void) {
  ++g_fx_users;
  return FP_OK;
}

int FxTerminate(void) {
  int users = g_fx_users.load();
  // This decrements only while the count is positive, so an extra FxTerminate leaves it at zero.
  // On a failed exchange, `users` is reloaded and tested again.
  while (users > 0 && !g_fx_users.compare_exchange_weak(users, users - 1)) {
  }
  return users > 0 ? FP_OK : FP_E_NOT_INITIALISED;
}

int FxGetFeaturesLen(int purpose, int* size, int* second_size) {
  if (g_fx_users.load() <= 0) return FP_E_NOT_INITIALISED;
  fpengine::FeatureKind kind;
  if (!size || !KindOfPurpose(purpose, kind)) return FP_E_INVALID_ARGUMENT;
  *size = static_cast<int>(fpengine::FeatureSize(kind));
  // There is never a second buffer, so its size is reported as zero.
  if (second_size) *second_size = 0;
  return FP_OK;
}

int FxCreateContext(FxHandle* handle) {
  if (!handle) return FP_E_INVALID_ARGUMENT;
  *handle = nullptr;
  // The handle is set to null before this check, so the caller never keeps a stale value on
  // failure.
  if (g_fx_users.load() <= 0) return FP_E_NOT_INITIALISED;
  *handle = new (std::nothrow) FxContextObject;
  return *handle ? FP_OK : FP_E_NO_MEMORY;
}

int FxCloseContext(FxHandle handle) {
  if (!handle) return FP_E_INVALID_ARGUMENT;
  // Closing does not check the initialisation count.
  delete handle;
  return FP_OK;
}

int FxExtractFeatures(FxHandle handle, int sample_size, const std::uint8_t* sample, int purpose,
                      int features_size, std::uint8_t* features, int* image_quality,
                      int* features_quality, int* created) {
  // The outputs are zeroed first, so after any early error every non-null one reads 0.
  if (image_quality) *image_quality = 0;
  if (features_quality) *features_quality = 0;
  if (created) *created = 0;
  if (g_fx_users.load() <= 0) return FP_E_NOT_INITIALISED;
  fpengine::FeatureKind kind;
  if (!handle || !sample || sample_size <= 0 || !features || !image_quality || !features_quality ||
      !created || !KindOfPurpose(purpose, kind)) {
    return FP_E_INVALID_ARGUMENT;
  }
  // The buffer must be exactly the feature size; a larger one is refused too.
  if (features_size != static_cast<int>(fpengine::FeatureSize(kind))) return FP_E_BUFFER_SIZE;
  try {
    fpengine::FeatureExtraction ex = fpengine::ExtractFeatureSet(
        {sample, static_cast<std::size_t>(sample_size)}, kind, handle->params);
    if (ex.status == fpengine::ExtractStatus::kBadSample) return FP_E_BAD_SAMPLE;
    std::span<std::uint8_t> out(features, static_cast<std::size_t>(features_size));
    if (ex.created) {
      if (!fpengine::WriteFeatureSet(ex.set, out)) return FP_E_INTERNAL;
    } else {
      // With no set created, the buffer is zero-filled, yet both qualities are still reported and
      // `created` stays 0.
      std::fill(out.begin(), out.end(), 0);
    }
    *image_quality = ex.set.image_quality;
    *features_quality = ex.set.features_quality;
    *created = ex.created ? 1 : 0;
    return FP_OK;
  } catch (const std::bad_alloc&) {
    return FP_E_NO_MEMORY;
  } catch (...) {
    return FP_E_INTERNAL;
  }
}

int FxGetDisplayImage(FxHandle handle, int sample_size, const std::uint8_t* sample,
                      const std::int32_t* size, int flags, int grey_levels, std::uint8_t* image) {
  if (g_fx_users.load() <= 0) return FP_E_NOT_INITIALISED;
  if (!handle || !sample || sample_size <= 0 || !size || !image || flags != 0 || grey_levels < 2 ||
      grey_levels > 256) {
    return FP_E_INVALID_ARGUMENT;
  }
  // `size` holds the width, then the height.
  const int width = size[0], height = size[1];
  if (width < 1 || height < 1 || width > FX_DISPLAY_MAX_SIDE || height > FX_DISPLAY_MAX_SIDE) {
    return FP_E_INVALID_ARGUMENT;
  }
  const auto view = fpsample::ParseSample({sample, static_cast<std::size_t>(sample_size)});
  if (!view) return FP_E_BAD_SAMPLE;
  // The output is taken as width x height bytes, one per pixel.
  fpengine::RenderDisplayImage(*view, width, height, grey_levels,
                               {image, static_cast<std::size_t>(width) * height});
  return FP_OK;
}

}  // extern "C"
