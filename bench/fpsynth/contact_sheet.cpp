/*
 * ContactSheet lays the fingers out as a grid with one row per finger. All cells share one size:
 * the largest width and height of any master or shown impression. The column count is one plus the
 * most impressions shown for any finger. The sheet is filled with grey, then each master is pasted
 * in the first column and its impressions in the next ones, each centred across its cell and
 * aligned to the cell's top.
 */
#include "contact_sheet.h"

#include <algorithm>

namespace fpsynth_bench {

namespace {
// The gap lies between cells and also around the border. With two columns of 300 px cells, the
// width is 8 + 2 × 308 = 624.
constexpr int kGap = 8;
constexpr std::uint8_t kGapGrey = 128;

// Paste clips at the sheet's right and bottom edges only, so `left` and `top` must not be
// negative. Here they never are, because cell_w and cell_h are at least every pasted image's width
// and height.
void Paste(imageio::GreyImage& sheet, const imageio::GreyImage& image, int left, int top) {
  for (int y = 0; y < image.height && top + y < sheet.height; ++y) {
    for (int x = 0; x < image.width && left + x < sheet.width; ++x) {
      sheet.pixels[static_cast<std::size_t>(top + y) * sheet.width + left + x] = image.at(x, y);
    }
  }
}
}  // namespace

imageio::GreyImage ContactSheet(const std::vector<fpsynth::SyntheticFinger>& fingers,
                                int impressions) {
  if (fingers.empty()) return {};
  int cell_w = 0, cell_h = 0, columns = 0;
  for (const fpsynth::SyntheticFinger& f : fingers) {
    cell_w = std::max(cell_w, f.master.width);
    cell_h = std::max(cell_h, f.master.height);
    // A negative `impressions` gives a negative `shown`, so no impression loop runs and the sheet
    // has one column of masters.
    const int shown = std::min(impressions, static_cast<int>(f.impressions.size()));
    columns = std::max(columns, 1 + shown);
    for (int i = 0; i < shown; ++i) {
      cell_w = std::max(cell_w, f.impressions[static_cast<std::size_t>(i)].width);
      cell_h = std::max(cell_h, f.impressions[static_cast<std::size_t>(i)].height);
    }
  }
  imageio::GreyImage sheet;
  sheet.width = kGap + columns * (cell_w + kGap);
  sheet.height = kGap + static_cast<int>(fingers.size()) * (cell_h + kGap);
  sheet.ppi = fpsynth::kResolutionPpi;
  sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height, kGapGrey);
  for (std::size_t row = 0; row < fingers.size(); ++row) {
    const int top = kGap + static_cast<int>(row) * (cell_h + kGap);
    const fpsynth::SyntheticFinger& f = fingers[row];
    // Centring uses integer halving: a 291 px wide master in a 300 px cell starts 4 px into it.
    Paste(sheet, f.master, kGap + (cell_w - f.master.width) / 2, top);
    const int shown = std::min(impressions, static_cast<int>(f.impressions.size()));
    for (int i = 0; i < shown; ++i) {
      const imageio::GreyImage& image = f.impressions[static_cast<std::size_t>(i)];
      Paste(sheet, image, kGap + (i + 1) * (cell_w + kGap) + (cell_w - image.width) / 2, top);
    }
  }
  return sheet;
}

}  // namespace fpsynth_bench
