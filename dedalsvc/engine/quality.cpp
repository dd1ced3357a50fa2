/*
 * Turns quality codes into Spanish texts. Codes 0 to 7 index a fixed table; any other code,
 * negatives included, gets a formatted text that carries the number.
 */
#include "quality.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<const char*, 8> kQualityTexts = {
    "imagen ok",
    "no hay imagen",
    "imagen demasiado luminosa",
    "imagen demasiado oscura",
    "imagen demasiado sucia",
    "imagen con poco contraste",
    "imagen con pocas minucias",
    "imagen sin region central",
};

}  // namespace

int ReportedQuality(int imageQuality, int featuresQuality) {
  // An image fault outranks the features: (3, 6) gives 3, while (0, 6) gives 6.
  return imageQuality != 0 ? imageQuality : featuresQuality;
}

std::string QualityText(int code) {
  if (code >= 0 && code < static_cast<int>(kQualityTexts.size())) return kQualityTexts[code];
  char text[64];
  std::snprintf(text, sizeof text, "imagen de mala calidad [%d]", code);
  return text;
}
