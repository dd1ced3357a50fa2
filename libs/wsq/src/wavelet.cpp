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

// The filter loops get an AVX2 build beside the baseline one, chosen when the library loads.
#if defined(__x86_64__) && defined(__GNUC__)
#define WSQ_FILTER_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define WSQ_FILTER_LOOP
#endif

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
WSQ_FILTER_LOOP void AnalyseLines(const float* in, int inStride, int n, int span, bool inverted,
                                  const Filters& f, float* out, std::vector<const float*>& ext) {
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
WSQ_FILTER_LOOP void SynthesiseLines(const float* in, int inStride, int n, int span, bool inverted,
                                     const Filters& f, float* out,
                                     std::vector<const float*>& extLow,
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

// Row-wise passes work on the even and odd samples of one row held apart, so that every
// filter tap reads consecutive memory.
constexpr int kRowPad = 3;

struct Scratch {
  std::vector<float> region;  // one pass's output for a whole region
  std::vector<float> a;
  std::vector<float> even;
  std::vector<float> odd;
  std::vector<float> zeros;
  std::vector<const float*> ext;
  std::vector<const float*> ext2;
};

// One row of n samples to its low-pass and high-pass halves, written to out (low first
// unless inverted). out may be the row itself: the samples are copied out first.
WSQ_FILTER_LOOP void AnalyseRow(const float* row, int n, bool inverted, const Filters& f,
                                float* out, Scratch& s) {
  const int lowLen = (n + 1) / 2;
  const int highLen = n / 2;
  s.even.resize(static_cast<std::size_t>(lowLen + 2 * kRowPad));
  s.odd.resize(static_cast<std::size_t>(lowLen + 2 * kRowPad));
  float* e = s.even.data() + kRowPad;  // e[j] = x[2j]
  float* o = s.odd.data() + kRowPad;   // o[j] = x[2j + 1]
  // Inside the row straight copies; the mirrored ends element by element.
  for (int j = 0; j < highLen; ++j) {
    e[j] = row[2 * j];
    o[j] = row[2 * j + 1];
  }
  auto mirror = [&](int j) {
    e[j] = row[Reflect(2 * j, n)];
    o[j] = row[Reflect(2 * j + 1, n)];
  };
  for (int j = -kRowPad; j < 0; ++j)
    mirror(j);
  for (int j = highLen; j < lowLen + kRowPad; ++j)
    mirror(j);
  float* low = out + (inverted ? highLen : 0);
  float* high = out + (inverted ? 0 : lowLen);
  const float l0 = f.low[0], l1 = f.low[1], l2 = f.low[2], l3 = f.low[3], l4 = f.low[4];
  const float h0 = f.high[0], h1 = f.high[1], h2 = f.high[2], h3 = f.high[3];
  for (int k = 0; k < lowLen; ++k) {
    low[k] = l0 * e[k] + l1 * (o[k - 1] + o[k]) + l2 * (e[k - 1] + e[k + 1]) +
             l3 * (o[k - 2] + o[k + 1]) + l4 * (e[k - 2] + e[k + 2]);
  }
  for (int k = 0; k < highLen; ++k) {
    high[k] = h0 * o[k] + h1 * (e[k] + e[k + 1]) + h2 * (o[k - 1] + o[k + 1]) +
              h3 * (e[k - 1] + e[k + 2]);
  }
}

// Inverse of AnalyseRow, in place on one row of n coefficients.
WSQ_FILTER_LOOP void SynthesiseRow(float* row, int n, bool inverted, const Filters& f, Scratch& s) {
  const int lowLen = (n + 1) / 2;
  const int highLen = n / 2;
  const float* low = row + (inverted ? highLen : 0);
  const float* high = row + (inverted ? 0 : lowLen);
  s.even.resize(static_cast<std::size_t>(lowLen + 2 * kRowPad));
  s.odd.resize(static_cast<std::size_t>(lowLen + 2 * kRowPad));
  float* a = s.even.data() + kRowPad;
  float* d = s.odd.data() + kRowPad;
  std::memcpy(a, low, sizeof(float) * static_cast<std::size_t>(lowLen));
  if (highLen > 0) std::memcpy(d, high, sizeof(float) * static_cast<std::size_t>(highLen));
  for (int j = -kRowPad; j < 0; ++j)
    a[j] = low[ExtendLow(j, n)];
  for (int j = lowLen; j < lowLen + kRowPad; ++j)
    a[j] = low[ExtendLow(j, n)];
  for (int j = -kRowPad; j < 0; ++j)
    d[j] = highLen == 0 ? 0.0f : high[ExtendHigh(j, n)];
  for (int j = highLen; j < lowLen + kRowPad; ++j) {
    d[j] = highLen == 0 ? 0.0f : high[ExtendHigh(j, n)];
  }
  const float g00 = f.high[0], g01 = -f.high[1], g02 = f.high[2], g03 = -f.high[3];
  const float g10 = f.low[0], g11 = -f.low[1], g12 = f.low[2], g13 = -f.low[3], g14 = f.low[4];
  // Even and odd outputs apart, then interleaved into the row.
  s.a.resize(static_cast<std::size_t>(2 * lowLen));
  float* ev = s.a.data();
  float* od = s.a.data() + lowLen;
  for (int p = 0; p < lowLen; ++p) {
    ev[p] = g00 * a[p] + g02 * (a[p - 1] + a[p + 1]) + g11 * (d[p] + d[p - 1]) +
            g13 * (d[p + 1] + d[p - 2]);
  }
  for (int p = 0; p < highLen; ++p) {
    od[p] = g01 * (a[p] + a[p + 1]) + g03 * (a[p - 1] + a[p + 2]) + g10 * d[p] +
            g12 * (d[p - 1] + d[p + 1]) + g14 * (d[p - 2] + d[p + 2]);
  }
  for (int p = 0; p < highLen; ++p) {
    row[2 * p] = ev[p];
    row[2 * p + 1] = od[p];
  }
  if (lowLen > highLen) row[n - 1] = ev[lowLen - 1];
}

// Columns are filtered in strips of this many, so the scratch stays small (a fresh
// picture-sized buffer costs more in page faults than the filtering itself).
constexpr int kStripWidth = 64;

// Filters the columns of a region strip by strip, in place.
template <typename Pass>
void ColumnStrips(float* origin, int stride, const Region& r, Scratch& s, Pass pass) {
  s.region.resize(static_cast<std::size_t>(kStripWidth) * r.height);
  for (int x0 = 0; x0 < r.width; x0 += kStripWidth) {
    const int span = std::min(kStripWidth, r.width - x0);
    pass(origin + x0, span);
    for (int y = 0; y < r.height; ++y) {
      std::memcpy(origin + static_cast<std::ptrdiff_t>(y) * stride + x0,
                  s.region.data() + static_cast<std::ptrdiff_t>(y) * span,
                  sizeof(float) * static_cast<std::size_t>(span));
    }
  }
}

void AnalyseRegion(float* plane, int stride, const Region& r, const Filters& f, Scratch& s) {
  float* origin = plane + static_cast<std::ptrdiff_t>(r.y) * stride + r.x;
  ColumnStrips(origin, stride, r, s, [&](float* strip, int span) {
    AnalyseLines(strip, stride, r.height, span, r.invY, f, s.region.data(), s.ext);
  });
  for (int y = 0; y < r.height; ++y) {
    float* row = origin + static_cast<std::ptrdiff_t>(y) * stride;
    AnalyseRow(row, r.width, r.invX, f, row, s);
  }
}

void SynthesiseRegion(float* plane, int stride, const Region& r, const Filters& f, Scratch& s) {
  float* origin = plane + static_cast<std::ptrdiff_t>(r.y) * stride + r.x;
  for (int y = 0; y < r.height; ++y) {
    SynthesiseRow(origin + static_cast<std::ptrdiff_t>(y) * stride, r.width, r.invX, f, s);
  }
  s.zeros.assign(static_cast<std::size_t>(kStripWidth), 0.0f);
  ColumnStrips(origin, stride, r, s, [&](float* strip, int span) {
    SynthesiseLines(strip, stride, r.height, span, r.invY, f, s.region.data(), s.ext, s.ext2,
                    s.zeros.data());
  });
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
