/*
 * Wraps the reader, extraction and matching libraries in the one object that Driver() returns.
 * Begin configures and starts them in that order, reads the feature-set sizes and nPreTemps, and
 * opens a matching context just long enough to read the default security level. End stops them in
 * reverse, after dropping the reader list. GetContext and FreeContext open and close the
 * extraction and matching contexts that Verify, ExtractFeatures, GetRegTemplate, GetImage and
 * SetSecurityLevel pass to the libraries. Lector points into Lects, so each path that replaces or
 * drops the list clears Lector first.
 */
#include "driver.h"

#include <cstdio>

#include "engine_results.h"
#include "quality.h"
#include "trace.h"

namespace {

// "%g" of a value, as the trace lines show scores and levels.
struct GText {
  explicit GText(double v) { std::snprintf(text, sizeof text, "%g", v); }
  char text[32];
};

}  // namespace

CDriver::~CDriver() {
  Lector = nullptr;
  Lects.reset();
}

void CDriver::Configure(const RdrSettings& settings) {
  settings_ = settings;
}

int CDriver::Begin() {
  LogMsg("-->begin CDriver.Begin");
  // A configure failure is only traced; the start goes on with RdrInit.
  const int configured = RdrConfigure(settings_);
  if (configured != 0) {
    LogMsg("-->CDriver.Begin: RdrConfigure erc=%.08X", static_cast<unsigned>(configured));
  }
  int erc = RdrInit();
  LogMsg("erc RdrInit: %.08X", static_cast<unsigned>(erc));
  if (erc != 0) return erc;
  erc = FxInit();
  LogMsg("erc FxInit: %d", erc);
  if (erc != 0) return erc;
  erc = McInit();
  LogMsg("erc McInit: %d", erc);
  if (erc != 0) return erc;

  McSettings mcSettings{};
  erc = McGetSettings(&mcSettings);
  nPreTemps = mcSettings.nPreTemps;
  LogMsg("erc=%d, nPreTemps=%d", erc, nPreTemps);
  if (!PreTempCountValid()) {
    // Pattern operations size their lists by it: a start with a count they cannot use fails.
    LogMsg("-->CDriver.Begin: nPreTemps=%d fuera de 1..%d", nPreTemps, kMaxPreTemps);
    return E_UNEXPECTED;
  }
  // `second` takes the length calls' other output, which is not used; these calls' codes are only
  // traced, so Begin does not fail on them.
  int second = 0;
  erc = McGetFeaturesLen(MC_PURPOSE_REGISTRATION, 0, &szRegTemp, &second);
  LogMsg("erc=%d, szRegTemp=%d", erc, szRegTemp);
  erc = FxGetFeaturesLen(FX_PURPOSE_PREREGISTRATION, &szPreTemp, &second);
  LogMsg("erc=%d, szPreTemp=%d", erc, szPreTemp);
  erc = FxGetFeaturesLen(FX_PURPOSE_VERIFICATION, &szVerTemp, &second);
  LogMsg("erc=%d, szVerTemp=%d", erc, szVerTemp);

  // This matching context exists only to read DefSecLevel: it is closed at once and hMc cleared,
  // and Begin returns the level query's code.
  erc = McCreateContext(&hMc);
  if (erc != 0) return erc;
  const int levelErc = McGetSecurityLevel(hMc, &DefSecLevel);
  McCloseContext(hMc);
  hMc = nullptr;
  LogMsg("erc=%d, DefSecLevel=%s", levelErc, GText(DefSecLevel).text);
  return levelErc;
}

int CDriver::End() {
  // The readers and their acquisitions go first, while the reader library surely still runs
  // (also when a terminate below fails and RdrTerm is never reached).
  Lector = nullptr;
  Lects.reset();
  // RdrTerm's own result is not checked: once it is reached, End returns 0.
  int erc = McTerminate();
  if (erc != 0) return erc;
  erc = FxTerminate();
  if (erc != 0) return erc;
  RdrTerm();
  return 0;
}

void CDriver::CloseContexts() {
  // Only open handles are closed, and both are nulled, so a second call closes nothing.
  if (hFx) FxCloseContext(hFx);
  if (hMc) McCloseContext(hMc);
  hFx = nullptr;
  hMc = nullptr;
}

int CDriver::GetContext() {
  CloseContexts();
  int erc = FxCreateContext(&hFx);
  // The matching context is tried only after the extraction one opened, and on any failure both
  // are closed, so a half-opened pair never remains. Example: Fx opens, Mc fails, and both handles
  // end null.
  if (erc == 0) erc = McCreateContext(&hMc);
  if (erc != 0) FreeContext();
  LogMsg("[CDriver.GetContext] hFx=%.08X, hMc=%.08X", TraceId(hFx), TraceId(hMc));
  if (erc != 0) LogMsg("[CDriver.GetContext] erc=%d: sin contextos", erc);
  return erc;
}

void CDriver::FreeContext() {
  LogMsg("[CDriver.FreeContext] hFx=%.08X, hMc=%.08X", TraceId(hFx), TraceId(hMc));
  CloseContexts();
}

int CDriver::RefreshLectores() {
  Lector = nullptr;
  Lects.reset();
  Lects = std::make_unique<CLectores>();
  return Lects->Count();
}

CLector* CDriver::GetLector() {
  const int count = RefreshLectores();
  LogMsg("[CDriver.GetLector]] Lects=%d", count);
  Lector = count > 0 ? Lects->At(0) : nullptr;
  return Lector;
}

int CDriver::SetSecurityLevel(double level) {
  return McSetSecurityLevel(hMc, level);
}

int CDriver::Verify(const CBlob* enrolled, const CBlob* verification, double& score) {
  LogMsg("[CDriver.Verify] Patron=%.08X, VerTemp=%.08X, hMcContext=%.08X", TraceId(enrolled),
         TraceId(verification), TraceId(hMc));
  // The score starts at 0, and a matcher error returns -1 just as a non-match does; the two are
  // told apart only in the trace.
  score = 0.0;
  int decision = 0;
  const int erc = McVerifyFeatures(
      hMc, enrolled ? enrolled->Size() : 0, enrolled ? enrolled->Data() : nullptr,
      verification ? verification->Size() : 0, verification ? verification->Data() : nullptr, 0,
      nullptr, nullptr, nullptr, &score, &decision);
  LogMsg("[CDriver.Verify] erc=%d, score=%s, fVer=%d", erc, GText(score).text, decision);
  if (erc != 0) {
    LogMsg("[CDriver.Verify] erc=%d: el comparador fall\xF3, no es un rechazo de la huella", erc);
    return -1;
  }
  return decision ? 0 : -1;
}

int CDriver::ExtractFeatures(const CBlob* sample, int purpose, int size,
                             std::unique_ptr<CBlob>& out, int& quality) {
  quality = 0;
  out.reset();
  // A non-positive size gives an empty buffer. The set is kept only when the library reports one
  // created, so a success can still leave `out` null.
  std::vector<std::uint8_t> features(static_cast<std::size_t>(size > 0 ? size : 0));
  int imageQuality = 0, featuresQuality = 0, created = 0;
  const int erc =
      FxExtractFeatures(hFx, sample ? sample->Size() : 0, sample ? sample->Data() : nullptr,
                        purpose, size, features.data(), &imageQuality, &featuresQuality, &created);
  if (erc != 0) return erc;
  quality = ReportedQuality(imageQuality, featuresQuality);
  if (created) out = std::make_unique<CBlob>(std::move(features));
  return 0;
}

int CDriver::GetRegTemplate(std::span<const std::uint8_t* const> preTemps,
                            std::unique_ptr<CBlob>& out) {
  out.reset();
  // The list must hold exactly nPreTemps sets: with nPreTemps 4, three sets fail with E_FAIL
  // before the library is called.
  if (!PreTempCountValid() || preTemps.size() != static_cast<std::size_t>(nPreTemps)) {
    LogMsg("[CDriver.GetRegTemplate] n=%d, nPreTemps=%d: lista incompleta",
           static_cast<int>(preTemps.size()), nPreTemps);
    return E_FAIL;
  }
  std::vector<std::uint8_t> reg(static_cast<std::size_t>(szRegTemp > 0 ? szRegTemp : 0));
  int created = 0;
  const int erc = McGenerateRegTemplate(hMc, 0, nPreTemps, szPreTemp, preTemps.data(), szRegTemp,
                                        reg.data(), nullptr, &created);
  LogMsg("[CDriver.GetRegTemplate] erc=%d, bOk=%d", erc, created);
  if (erc == 0 && created) out = std::make_unique<CBlob>(std::move(reg));
  return erc;
}

int CDriver::GetImage(const CBlob* sample, int width, int height,
                      std::vector<std::uint8_t>& pixels) {
  LogMsg("[CDriver.GetImage] Blob=%.08X, w=%d, h=%d", TraceId(sample), width, height);
  pixels.clear();
  // Checked before the picture's bytes are reserved: the sizes come from requests.
  if (width < 1 || height < 1 || width > FX_DISPLAY_MAX_SIDE || height > FX_DISPLAY_MAX_SIDE) {
    return FP_E_INVALID_ARGUMENT;
  }
  // The side checks bound this product; 320 by 480 reserves 153600 bytes. `pixels` is replaced
  // only on success, so it stays empty on failure.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height);
  const std::int32_t size[2] = {width, height};
  const int erc = FxGetDisplayImage(hFx, sample ? sample->Size() : 0,
                                    sample ? sample->Data() : nullptr, size, 0, 256, image.data());
  if (erc == 0) pixels = std::move(image);
  return erc;
}

CDriver& Driver() {
  // Constructed on the first call and destroyed at process exit.
  static CDriver driver;
  return driver;
}
