#pragma once
// Quality codes of an extraction and the words shown for them.

#include <string>

// The code an extraction reports: the image's quality when it names a fault (non-zero),
// otherwise the quality of the features found in it.
int ReportedQuality(int imageQuality, int featuresQuality);

// The text of a quality code; codes without a text of their own read
// "imagen de mala calidad [<code>]".
std::string QualityText(int code);
