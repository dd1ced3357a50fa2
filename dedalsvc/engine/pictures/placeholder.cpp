// Placeholder until the pictures land.
#include "picture.h"
#include "wsq_convert.h"
#include "sample.h"
// Each definition here ignores its arguments and returns an empty result, which callers read as
// failure: no picture buffer, no BMP and no WSQ bytes.
std::vector<std::uint8_t> MakePicture(std::span<const std::uint8_t>, int, int) { return {}; }
std::span<const std::uint8_t> PictureBmp(std::span<const std::uint8_t>) { return {}; }
std::vector<std::uint8_t> BmpToWsq(std::span<const std::uint8_t>, int) { return {}; }
std::vector<std::uint8_t> CSample::GetBitmap(int, int) { return {}; }
