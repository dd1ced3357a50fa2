/*
 * Produces a plain matcher template, either from fingerprint images run through the engine or from
 * a stored template file. TemplateFromImages starts the engine through CEngineSession and extracts
 * preregistration features from each image. It then combines those features into one registration
 * template. TemplateFromFile checks the file's size and reads the file whole. On failure both
 * leave a message in `error` and return no value.
 */
#include "template_source.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "fpengine/fx.h"
#include "fpengine/mc.h"
#include "fpengine/sample_file.h"
#include "template_seal.h"

namespace {

constexpr std::uintmax_t kMaxTemplateFile = 1 << 20;

// FxInit/McInit for the life of the object, and one context of each.
class CEngineSession {
 public:
  // Each context is created only if its library initialised. Ready is true only when both handles
  // were set.
  CEngineSession() {
    fxInit_ = FxInit() == FP_OK;
    mcInit_ = McInit() == FP_OK;
    if (fxInit_) FxCreateContext(&fx_);
    if (mcInit_) McCreateContext(&mc_);
  }
  // Closes contexts before terminating the libraries, and only tears down what was set up, so a
  // partly started session also cleans up.
  ~CEngineSession() {
    if (fx_ != nullptr) FxCloseContext(fx_);
    if (mc_ != nullptr) McCloseContext(mc_);
    if (fxInit_) FxTerminate();
    if (mcInit_) McTerminate();
  }
  CEngineSession(const CEngineSession&) = delete;
  CEngineSession& operator=(const CEngineSession&) = delete;

  bool Ready() const { return fx_ != nullptr && mc_ != nullptr; }
  FxHandle Fx() const { return fx_; }
  McHandle Mc() const { return mc_; }

 private:
  bool fxInit_ = false;
  bool mcInit_ = false;
  FxHandle fx_ = nullptr;
  McHandle mc_ = nullptr;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> TemplateFromImages(
    const std::vector<std::filesystem::path>& images, std::string& error) {
  CEngineSession engine;
  if (!engine.Ready()) {
    error = "the engine did not start";
    return std::nullopt;
  }
  McSettings settings{};
  McGetSettings(&settings);
  // The image count must equal the engine's nPreTemps exactly: with nPreTemps 3, two or four
  // images are refused.
  if (static_cast<int>(images.size()) != settings.nPreTemps) {
    error = "a template takes " + std::to_string(settings.nPreTemps) + " images, not " +
            std::to_string(images.size());
    return std::nullopt;
  }
  int preSize = 0;
  int regSize = 0;
  FxGetFeaturesLen(FX_PURPOSE_PREREGISTRATION, &preSize, nullptr);
  McGetFeaturesLen(MC_PURPOSE_REGISTRATION, 0, &regSize, nullptr);

  std::vector<std::vector<std::uint8_t>> sets;
  for (const auto& image : images) {
    auto sample = fpengine::SampleFromImageFile(image);
    if (!sample.ok()) {
      error = image.string() + ": " + sample.error;
      return std::nullopt;
    }
    std::vector<std::uint8_t> features(static_cast<std::size_t>(preSize));
    int imageQuality = 0;
    int featuresQuality = 0;
    int created = 0;
    const int rc = FxExtractFeatures(engine.Fx(), static_cast<int>(sample.sample.size()),
                                     sample.sample.data(), FX_PURPOSE_PREREGISTRATION, preSize,
                                     features.data(), &imageQuality, &featuresQuality, &created);
    if (rc != FP_OK || created == 0) {
      error = image.string() + ": no features (quality " + std::to_string(imageQuality) + ")";
      return std::nullopt;
    }
    sets.push_back(std::move(features));
  }
  // The engine takes an array of pointers into the feature sets, which `sets` keeps alive through
  // the call.
  std::vector<const std::uint8_t*> pointers;
  for (const auto& s : sets)
    pointers.push_back(s.data());
  std::vector<std::uint8_t> reg(static_cast<std::size_t>(regSize));
  int created = 0;
  const int rc = McGenerateRegTemplate(engine.Mc(), 0, static_cast<int>(pointers.size()), preSize,
                                       pointers.data(), regSize, reg.data(), nullptr, &created);
  if (rc != FP_OK || created == 0) {
    error = "the impressions do not make one template";
    return std::nullopt;
  }
  return reg;
}

std::optional<std::vector<std::uint8_t>> TemplateFromFile(const std::filesystem::path& file,
                                                          std::string& error) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // Files under kSealMinTemplate bytes could not be sealed, and files over kMaxTemplateFile (1
  // MiB) are refused. A file_size error, such as a missing file, fails the same way.
  if (ec || size < kSealMinTemplate || size > kMaxTemplateFile) {
    error = file.string() + ": not a template file (missing, or size out of range)";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  // A short read shows up as a byte count that differs from the size checked above.
  if (bytes.size() != size) {
    error = file.string() + ": read failed";
    return std::nullopt;
  }
  return bytes;
}
