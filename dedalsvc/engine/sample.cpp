/*
 * Creates and destroys CSample objects and fills their two feature-set slots through the driver.
 * Each Get call empties its slot before extracting. A failed extraction therefore leaves the slot
 * empty rather than holding an earlier set. The slot is filled only when the driver returns 0 and
 * hands back a non-null set.
 */
#include "sample.h"

#include "driver.h"
#include "tick_ids.h"
#include "trace.h"

// idSample is const, so the tick id taken here stays fixed for the object's life.
CSample::CSample() : idSample(NextTickId()) {
  LogMsg("CSample constructor. this=%.08X", TraceId(this));
}

CSample::~CSample() {
  LogMsg("CSample destructor. this=%.08X", TraceId(this));
  Data.reset();  // then PreTemp and VerTemp, as members
}

int CSample::Create(std::unique_ptr<CBlob> blob) {
  Data = std::move(blob);
  return 0;
}

int CSample::GetVerTemp(int& quality) {
  VerTemp.Clear();
  CDriver& driver = Driver();
  std::unique_ptr<CBlob> set;
  const int result =
      driver.ExtractFeatures(Data.get(), FX_PURPOSE_VERIFICATION, driver.szVerTemp, set, quality);
  LogMsg("[CSample.GetVerTemp] erc=%d, T=%.08X, qual=%d", result, TraceId(set.get()), quality);
  if (result == 0 && set) VerTemp.Set(std::move(set));
  return result;
}

int CSample::GetPreTemp(int& quality) {
  PreTemp.Clear();
  CDriver& driver = Driver();
  std::unique_ptr<CBlob> set;
  const int result = driver.ExtractFeatures(Data.get(), FX_PURPOSE_PREREGISTRATION,
                                            driver.szPreTemp, set, quality);
  LogMsg("[CSample.GetPreTemp] erc=%d, T=%.08X, qual=%d", result, TraceId(set.get()), quality);
  if (result == 0 && set) PreTemp.Set(std::move(set));
  return result;
}
