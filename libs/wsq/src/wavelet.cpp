#include "wavelet.h"

#include <algorithm>
#include <cstring>

namespace wsq::detail {

Filters StandardFilters() {
  Filters f;
  f.low = {0.852698679009f, 0.377402855613f, -0.110624404418f, -0.023849465020f, 0.037828455507f};
  f.high = {0.788485616406f, -0.418092273222f, -0.040689417609f, 0.064538882629f};
  return f;
}

namespace {

constexpr int kPad = 4;              // reach of the longer filter on either side
constexpr int kMaxReflections = 64;  // extension of tiny lengths settles long before this

// Whole-sample symmetric extension of a signal of length n (mirror about both end samples).
int Reflect(int i, int n) {
  if (n == 1) return 0;
  const int period = 2 * (n - 1);
  i %= period;
  if (i < 0) i += period;
  return i < n ? i : period - i;
}

// Extension of the low-pass output of a length-n signal: mirrored about its first sample, and
// about its last sample (odd n) or half a sample past it (even n).
int ExtendLow(int i, int n) {
  const int len = (n + 1) / 2;
  if (len <= 1) return 0;
  for (int guard = 0; guard < kMaxReflections; ++guard) {
    if (i < 0) {
      i = -i;
    } else if (i >= len) {
      i = (n % 2 == 0) ? 2 * len - 1 - i : 2 * (len - 1) - i;
    } else {
      return i;
    }
  }
  return 0;
}

// Extension of the high-pass output: mirrored half a sample before its first sample, and about
// its last sample (even n) or half a sample past it (odd n).
int ExtendHigh(int i, int n) {
  const int len = n / 2;
  if (len <= 1) return 0;
  for (int guard = 0; guard < kMaxReflections; ++guard) {
    if (i < 0) {
      i = -1 - i;
    } else if (i >= len) {
      i = (n % 2 == 0) ? 2 * (len - 1) - i : 2 * len - 1 - i;
    } else {
      return i;
    }
  }
  return 0;
}

// One-dimensional analysis of n lines of `span` floats each. Line i of the input is at
// in + i * inStride; the n output lines go to out (contiguous, span apart): low-pass first
// unless inverted.
void AnalyseLines(const float* in, int inStride, int n, int span, bool inverted, const Filters& f,
                  float* out, std::vector<const float*>& ext) {
  const int lowLen = (n + 1) / 2;
  const int highLen = n / 2;
  ext.resize(static_cast<std::size_t>(n + 2 * kPad));
  for (int i = -kPad; i < n + kPad; ++i)
    ext[i + kPad] = in + Reflect(i, n) * inStride;
  const float* const* line = ext.data() + kPad;
  float* lowOut = out + static_cast<std::ptrdiff_t>(inverted ? highLen : 0) * span;
  float* highOut = out + static_cast<std::ptrdiff_t>(inverted ? 0 : lowLen) * span;
  const float l0 = f.low[0], l1 = f.low[1], l2 = f.low[2], l3 = f.low[3], l4 = f.low[4];
  const float h0 = f.high[0], h1 = f.high[1], h2 = f.high[2], h3 = f.high[3];
  for (int k = 0; k < lowLen; ++k) {
    const int c = 2 * k;
    const float* a = line[c];
    const float *am1 = line[c - 1], *ap1 = line[c + 1], *am2 = line[c - 2], *ap2 = line[c + 2];
    const float *am3 = line[c - 3], *ap3 = line[c + 3], *am4 = line[c - 4], *ap4 = line[c + 4];
    float* o = lowOut + static_cast<std::ptrdiff_t>(k) * span;
    for (int s = 0; s < span; ++s) {
      o[s] = l0 * a[s] + l1 * (am1[s] + ap1[s]) + l2 * (am2[s] + ap2[s]) + l3 * (am3[s] + ap3[s]) +
             l4 * (am4[s] + ap4[s]);
    }
  }
  for (int k = 0; k < highLen; ++k) {
    const int c = 2 * k + 1;
    const float* a = line[c];
    const float *am1 = line[c - 1], *ap1 = line[c + 1], *am2 = line[c - 2], *ap2 = line[c + 2];
    const float *am3 = line[c - 3], *ap3 = line[c + 3];
    float* o = highOut + static_cast<std::ptrdiff_t>(k) * span;
    for (int s = 0; s < span; ++s) {
      o[s] = h0 * a[s] + h1 * (am1[s] + ap1[s]) + h2 * (am2[s] + ap2[s]) + h3 * (am3[s] + ap3[s]);
    }
  }
}

// Inverse of AnalyseLines: the n coefficient lines at in (inStride apart, low-pass first unless
// inverted) give n signal lines in out (contiguous, span apart).
void SynthesiseLines(const float* in, int inStride, int n, int span, bool inverted,
                     const Filters& f, float* out, std::vector<const float*>& extLow,
                     std::vector<const float*>& extHigh, const float* zeros) {
  const int lowLen = (n + 1) / 2;
  const int highLen = n / 2;
  const float* low = in + static_cast<std::ptrdiff_t>(inverted ? highLen : 0) * inStride;
  const float* high = in + static_cast<std::ptrdiff_t>(inverted ? 0 : lowLen) * inStride;
  constexpr int kSynPad = 3;
  extLow.resize(static_cast<std::size_t>(lowLen + 2 * kSynPad));
  extHigh.resize(static_cast<std::size_t>(highLen + 2 * kSynPad + 1));
  for (int i = -kSynPad; i < lowLen + kSynPad; ++i) {
    extLow[i + kSynPad] = low + ExtendLow(i, n) * inStride;
  }
  for (int i = -kSynPad; i < highLen + kSynPad + 1; ++i) {
    extHigh[i + kSynPad] = highLen == 0 ? zeros : high + ExtendHigh(i, n) * inStride;
  }
  const float* const* a = extLow.data() + kSynPad;
  const float* const* d = extHigh.data() + kSynPad;
  // Synthesis low-pass g0[k] = (-1)^k high[k], high-pass g1[k] = (-1)^k low[k].
  const float g00 = f.high[0], g01 = -f.high[1], g02 = f.high[2], g03 = -f.high[3];
  const float g10 = f.low[0], g11 = -f.low[1], g12 = f.low[2], g13 = -f.low[3], g14 = f.low[4];
  for (int m = 0; m < n; ++m) {
    const int p = m / 2;
    float* o = out + static_cast<std::ptrdiff_t>(m) * span;
    if (m % 2 == 0) {
      const float *a0 = a[p], *am1 = a[p - 1], *ap1 = a[p + 1];
      const float *d0 = d[p], *dm1 = d[p - 1], *dp1 = d[p + 1], *dm2 = d[p - 2];
      for (int s = 0; s < span; ++s) {
        o[s] = g00 * a0[s] + g02 * (am1[s] + ap1[s]) + g11 * (d0[s] + dm1[s]) +
               g13 * (dp1[s] + dm2[s]);
      }
    } else {
      const float *a0 = a[p], *ap1 = a[p + 1], *am1 = a[p - 1], *ap2 = a[p + 2];
      const float *d0 = d[p], *dm1 = d[p - 1], *dp1 = d[p + 1], *dm2 = d[p - 2], *dp2 = d[p + 2];
      for (int s = 0; s < span; ++s) {
        o[s] = g01 * (a0[s] + ap1[s]) + g03 * (am1[s] + ap2[s]) + g10 * d0[s] +
               g12 * (dm1[s] + dp1[s]) + g14 * (dm2[s] + dp2[s]);
      }
    }
  }
}

struct Scratch {
  std::vector<float> a;
  std::vector<float> b;
  std::vector<float> zeros;
  std::vector<const float*> ext1;
  std::vector<const float*> ext2;
};

// Copies a w x h region of the plane into dst transposed (dst is h wide, w lines).
void TransposeOut(const float* src, int stride, int w, int h, float* dst) {
  for (int y = 0; y < h; ++y) {
    const float* row = src + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x)
      dst[static_cast<std::ptrdiff_t>(x) * h + y] = row[x];
  }
}

// Writes src (w lines of h floats, the transposed region) back into the plane.
void TransposeIn(const float* src, int w, int h, float* dst, int stride) {
  for (int y = 0; y < h; ++y) {
    float* row = dst + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x)
      row[x] = src[static_cast<std::ptrdiff_t>(x) * h + y];
  }
}

void CopyIn(const float* src, int w, int h, float* dst, int stride) {
  for (int y = 0; y < h; ++y) {
    std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * stride,
                src + static_cast<std::ptrdiff_t>(y) * w, sizeof(float) * w);
  }
}

void AnalyseRegion(float* plane, int stride, const Region& r, const Filters& f, Scratch& s) {
  const std::size_t area = static_cast<std::size_t>(r.width) * r.height;
  s.a.resize(area);
  s.b.resize(area);
  float* origin = plane + static_cast<std::ptrdiff_t>(r.y) * stride + r.x;
  // Down the columns: lines are rows of the region.
  AnalyseLines(origin, stride, r.height, r.width, r.invY, f, s.a.data(), s.ext1);
  // Along the rows: transpose so that lines are columns.
  TransposeOut(s.a.data(), r.width, r.width, r.height, s.b.data());
  AnalyseLines(s.b.data(), r.height, r.width, r.height, r.invX, f, s.a.data(), s.ext1);
  TransposeIn(s.a.data(), r.width, r.height, origin, stride);
}

void SynthesiseRegion(float* plane, int stride, const Region& r, const Filters& f, Scratch& s) {
  const std::size_t area = static_cast<std::size_t>(r.width) * r.height;
  s.a.resize(area);
  s.b.resize(area);
  s.zeros.assign(static_cast<std::size_t>(std::max(r.width, r.height)), 0.0f);
  float* origin = plane + static_cast<std::ptrdiff_t>(r.y) * stride + r.x;
  TransposeOut(origin, stride, r.width, r.height, s.a.data());
  SynthesiseLines(s.a.data(), r.height, r.width, r.height, r.invX, f, s.b.data(), s.ext1, s.ext2,
                  s.zeros.data());
  TransposeIn(s.b.data(), r.width, r.height, s.a.data(), r.width);
  SynthesiseLines(s.a.data(), r.width, r.height, r.width, r.invY, f, s.b.data(), s.ext1, s.ext2,
                  s.zeros.data());
  CopyIn(s.b.data(), r.width, r.height, origin, stride);
}

}  // namespace

void Analyse(std::vector<float>& plane, int width, const SubbandLayout& layout,
             const Filters& filters) {
  Scratch scratch;
  for (const Region& r : layout.splits)
    AnalyseRegion(plane.data(), width, r, filters, scratch);
}

void Synthesise(std::vector<float>& plane, int width, const SubbandLayout& layout,
                const Filters& filters) {
  Scratch scratch;
  for (auto it = layout.splits.rbegin(); it != layout.splits.rend(); ++it) {
    SynthesiseRegion(plane.data(), width, *it, filters, scratch);
  }
}

}  // namespace wsq::detail
