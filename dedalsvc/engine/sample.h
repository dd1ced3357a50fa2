#pragma once
// CSample: one capture from the reader and the feature sets extracted from it on demand.

#include <cstdint>
#include <memory>
#include <vector>

#include "blob.h"
#include "template.h"

class QImage;  // callers of GetHBitmap include <QImage>

class CSample {
 public:
  CSample();
  ~CSample();
  CSample(const CSample&) = delete;
  CSample& operator=(const CSample&) = delete;

  // Holds `blob` (the raw sample bytes as the reader delivered them) in place of the previous
  // ones. Returns 0.
  int Create(std::unique_ptr<CBlob> blob);
  // Extracts the verification feature set into VerTemp (emptied first). Returns the
  // extraction's result: 0 also when the image gave no feature set (VerTemp stays empty);
  // `quality` receives the quality code (0 on failure).
  int GetVerTemp(int& quality);
  // The same for the pre-registration feature set, into PreTemp.
  int GetPreTemp(int& quality);
  // The sample's picture buffer (pictures/picture.h) at width x height; empty when the display
  // image cannot be made or the size is refused.
  std::vector<std::uint8_t> GetBitmap(int width, int height);
  // The sample's display image as a screen picture of width x height (8-bit indexed, grey
  // palette); a null image when the display image cannot be made.
  QImage GetHBitmap(int width, int height);

  const std::uint32_t idSample;  // creation tick count; unique within the process
  std::unique_ptr<CBlob> Data;   // the raw sample, or null
  CTemplate VerTemp;             // verification feature set, once extracted
  CTemplate PreTemp;             // pre-registration feature set, once extracted
};
