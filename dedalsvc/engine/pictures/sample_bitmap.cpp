// CSample's pictures: the picture buffer for replies and the screen picture for dialogs.

#include <QImage>

#include <algorithm>
#include <cstring>

#include "driver.h"
#include "picture.h"
#include "platform/last_error.h"
#include "sample.h"
#include "trace.h"

namespace {

// The address of a display image's bytes for the trace lines; null when there is none.
const void* ImageId(const std::vector<std::uint8_t>& pixels) {
  return pixels.empty() ? nullptr : pixels.data();
}

}  // namespace

std::vector<std::uint8_t> CSample::GetBitmap(int width, int height) {
  std::vector<std::uint8_t> pixels;
  const int erc = Driver().GetImage(Data.get(), width, height, pixels);
  LogMsg("[CSample.GetBitmap] erc=%d, Data=%.08X, p=%.08X", erc, TraceId(Data.get()),
         TraceId(ImageId(pixels)));
  if (erc != 0 || pixels.empty()) return {};
  std::vector<std::uint8_t> picture = MakePicture(pixels, width, height);
  if (picture.empty()) {
    LogMsg("[CSample.GetBitmap] w=%d, h=%d: sin imagen, lado fuera de 1..%d", width, height,
           kMaxPictureSide);
  }
  return picture;
}

QImage CSample::GetHBitmap(int width, int height) {
  LogMsg("[Sample.GetHBitmap] Data=%.08X, pData=%.08X", TraceId(Data.get()),
         TraceId(Data ? Data->Data() : nullptr));
  std::vector<std::uint8_t> pixels;
  const int erc = Driver().GetImage(Data.get(), width, height, pixels);
  LogMsg("[CSample.GetHBitmap] erc=%d, Data=%.08X, pBits=%.08X", erc, TraceId(Data.get()),
         TraceId(ImageId(pixels)));
  if (erc != 0 || pixels.empty()) return QImage();

  QImage bitmap(width, height, QImage::Format_Indexed8);
  LogMsg("[CSample.GetHBitmap] erc=%.08X, hBM=%.08X", platform::GetLastError(),
         TraceId(bitmap.constBits()));
  if (bitmap.isNull()) return QImage();

  QList<QRgb> grey(256);
  for (int i = 0; i < 256; ++i)
    grey[i] = qRgb(i, i, i);
  bitmap.setColorTable(grey);

  // The picture's lines are 4-byte aligned; each display row goes to its line, padding zero.
  LogMsg("-->Width=%.08X", static_cast<unsigned>(width));
  const auto w = static_cast<std::size_t>(width);
  int lines = 0;
  for (int y = 0; y < height; ++y, ++lines) {
    std::uint8_t* line = bitmap.scanLine(y);
    std::memcpy(line, pixels.data() + static_cast<std::size_t>(y) * w, w);
    std::fill(line + w, line + bitmap.bytesPerLine(), std::uint8_t{0});
  }
  LogMsg("-->z=%.08X", static_cast<unsigned>(lines));
  LogMsg("[GetHBitmap] hBM=%.08X", TraceId(bitmap.constBits()));
  LogMsg("[GetHBitmap] pBits=%.08X", TraceId(ImageId(pixels)));
  return bitmap;
}
