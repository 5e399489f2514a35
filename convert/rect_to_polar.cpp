#include "convert/rect_to_polar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "convert/kept_maps.h"
#include "convert/numerics.h"
#include "convert/parallel.h"
#include "convert/polar_position.h"
#include "convert/vec3.h"
#include "image/dib.h"
#if SWIRLWARP_SIMD && defined(__SSE2__)
#include "convert/near_cosines_sse2.h"
#endif

using engine::Single;
using engine::Trunc;

namespace {

// The main-pass angle for a pixel dx, dy from the centre, before the turn
// by a quarter: in [0, pi], the same for dy and -dy.
inline double CentreAngle(std::int64_t dx, std::int64_t dy) noexcept {
  Vec3 v;
  v.Set(static_cast<float>(dx), static_cast<float>(dy), 0.0f);
  const Vec3 u = v.Normalized();
  Vec3 axis;
  axis.Set(1.0f, 0.0f, 0.0f);
  return AngleBetween(axis, u);
}

inline std::int64_t SourceColumn(double theta0, bool upperHalf, int width) noexcept {
  double theta = upperHalf ? theta0 : engine::kTwoPi - theta0;
  theta = theta - engine::kHalfPi;
  if (theta < 0) theta = theta + engine::kTwoPi;
  return Trunc((theta * engine::kInvTwoPi) * width);
}

inline std::int64_t SourceRow(std::int64_t dx, std::int64_t dy, int zoom) noexcept {
  const double r = Single(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  return zoom == 1 ? Trunc(r) : Trunc(r + r);
}

// The same angle as CentreAngle for pixels near enough the centre that dx
// and dy are exact floats and dx² + dy² is exact in a double: the vector's
// length is then the square root already taken for the radius, and the
// constant axis drops out of the dot product and the lengths. True with the
// cosine m when the angle is acos(m); false with the angle itself otherwise.
inline bool NearCosine(std::int64_t dx, std::int64_t dy, double length, double& m, double& angle) noexcept {
  angle = 0;
  if (!(length > 0)) return false;
  const double k = 1.0 / Single(length);
  const double ux = Single(k * static_cast<double>(dx)), uy = Single(k * static_cast<double>(dy));
  const double g = std::sqrt(ux * ux + uy * uy);
  if (!(g > 0)) return false;
  const double q = ux / Single(g);
  if (q > 1) return false;
  m = Single(q);
  if (m < -1) {
    angle = engine::kPi;
    return false;
  }
  return true;
}

inline double CentreAngleNear(std::int64_t dx, std::int64_t dy, double length) noexcept {
  double m, angle;
  return NearCosine(dx, dy, length, m, angle) ? std::acos(m) : angle;
}

// NearCosine's arithmetic for n pixels of one row, dx = dx0, dx0 + 1, ...:
// the lengths, the cosines m, and g and q for NearKind.
// The same operations in the same order, without branches; two pixels at a
// time on SSE2.
inline void NearCosines(std::int64_t dx0, std::int64_t dy, int n, double* lengths, double* cosines,
                        double* norms, double* quotients) noexcept {
  // |dx| and |dy| are below 2^24 (near), so ints hold them.
  const int first = static_cast<int>(dx0);
  const double y = static_cast<double>(dy);
  int t = 0;
#if SWIRLWARP_SIMD && defined(__SSE2__)
  t = n & ~1;
  engine::sse2::NearCosines(first, y, t, lengths, cosines, norms, quotients);
#endif
  for (; t < n; ++t) {
    const double dx = static_cast<double>(first + t);
    const double length = std::sqrt(dx * dx + y * y);
    const double k = 1.0 / Single(length);
    const double ux = Single(k * dx), uy = Single(k * y);
    const double g = std::sqrt(ux * ux + uy * uy);
    const double q = ux / Single(g);
    const double m = Single(q);
    lengths[t] = length;
    cosines[t] = m;
    norms[t] = g;
    quotients[t] = q;
  }
}

// NearCosine's verdict from NearCosines' figures: acos(m) (1), pi (2) or 0 (0).
inline int NearKind(double length, double g, double q, double m) noexcept {
  if (!(length > 0) || !(g > 0) || q > 1) return 0;
  return m < -1 ? 2 : 1;
}

// Pixel dx and its mirror -dx have opposite cosines (checked, not assumed),
// so their true angles add up to pi. pi - acos(-m) is not always acos(m) to
// the bit (over every float m it is off by up to one unit in the last place
// of pi, 4.4e-16), but both lie far within kMirrorSlack of the true angle.
// The source columns, monotonic in the angle on each side of the turn by a
// quarter, are therefore those of pi - the mirror's angle whenever that angle
// +- kMirrorSlack gives the same columns, which fails only within the slack
// of a column's edge: there acos is taken.
constexpr double kMirrorSlack = 0x1p-30;
constexpr double kPiDouble = 3.141592653589793116;  // pi rounded to a double

struct Columns {
  std::int64_t upper, lower;
};

inline bool MirroredColumns(double mirrorAngle, int width, Columns& out) noexcept {
  const double angle = kPiDouble - mirrorAngle;
  const double low = angle - kMirrorSlack, high = angle + kMirrorSlack;
  if ((low - engine::kHalfPi < 0) != (high - engine::kHalfPi < 0)) return false;  // across the turn
  const std::int64_t upper = SourceColumn(low, true, width), lower = SourceColumn(high, false, width);
  if (upper != SourceColumn(high, true, width) || lower != SourceColumn(low, false, width)) return false;
  out = Columns{upper, lower};
  return true;
}

// A source pixel's byte offset in the source's memory, or kOutside for a
// position outside the source (CLR_INVALID, stored as black).
constexpr std::uint32_t kOutside = 0xFFFFFFFFu;

// Where every target pixel takes its colour from, for one size and zoom: the
// main pass with the edge-column pass already written over it.
struct PolarMap {
  int width = 0, height = 0;
  bool zoomed = false;
  std::size_t stride = 0;
  std::unique_ptr<std::uint32_t[]> offsets;  // target pixels, top row first

  std::size_t Bytes() const noexcept { return static_cast<std::size_t>(width) * height * sizeof(std::uint32_t); }
  bool Fits(int w, int h, bool z, std::size_t s) const noexcept {
    return width == w && height == h && zoomed == z && stride == s;
  }
};

// The mapping depends only on the size and the zoom.
constexpr std::size_t kMaxKeptMaps = 4;
constexpr std::size_t kMaxKeptBytes = std::size_t{256} << 20;

engine::KeptMaps<PolarMap>& Cache() noexcept {
  static engine::KeptMaps<PolarMap> cache(kMaxKeptMaps, kMaxKeptBytes);
  return cache;
}

// The sizes (and zooms and strides) converted once without a map. A map is
// made at a size's second call: made at the first, 4 bytes a pixel would be
// spent on a picture converted once (the command line's), never read; a
// second call (Preview after Save, a batch of one size, the thumbnail at each
// change of the options) is a sign of more.
class SeenSizes {
 public:
  // Whether the size was seen since the last Clear; it is seen from now on.
  bool SeenBefore(int w, int h, bool zoomed, std::size_t stride) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Key& k : keys_) {
      if (k.w == w && k.h == h && k.zoomed == zoomed && k.stride == stride) return true;
    }
    keys_[next_] = Key{w, h, zoomed, stride};
    next_ = (next_ + 1) % kMaxKeptMaps;
    return false;
  }
  void Clear() noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Key& k : keys_) k = Key{};
    next_ = 0;
  }

 private:
  struct Key {
    int w = 0, h = 0;
    bool zoomed = false;
    std::size_t stride = 0;
  };
  std::mutex mutex_;
  Key keys_[kMaxKeptMaps];
  std::size_t next_ = 0;
};

SeenSizes& Seen() noexcept {
  static SeenSizes seen;
  return seen;
}

struct Job {
  const Surface* source;
  Surface* target;
  int zoom;
  int columns;              // target columns written: min of both widths
  int rows;                 // target rows written
  bool near;                // every dx, dy suits CentreAngleNear
  std::uint32_t* offsets;   // when not null, the map being made (same size as the source)
};

inline std::int64_t SourceOffset(const Surface& src, std::int64_t sx, std::int64_t sy) noexcept {
  if (sx < 0 || sx >= src.width || sy < 0 || sy >= src.height) return -1;
  return (src.height - 1 - sy) * static_cast<std::int64_t>(src.stride) + sx * 3;
}

inline void CopyFrom(const Surface& src, std::int64_t offset, std::uint8_t* out) noexcept {
  if (offset >= 0) {
    const std::uint8_t* p = src.bits.get() + offset;
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
  } else {
    out[0] = out[1] = out[2] = 0;  // CLR_INVALID stores black
  }
}

// Rows hh - p and hh + p share the angle before the turn and the radius (the
// angle depends on dy only through dy²), so each pair is computed once. A
// stretch of offsets is computed before its pixels are copied: the copies,
// which read the source all over, then overlap their memory waits. Mirrored,
// a row goes from the centre outwards, a stretch left of the centre and then
// its mirror on the right, which takes its columns from the left stretch's
// angles where it can (MirroredColumns): half the acos calls.
void MainPassPairs(const Job& job, std::int64_t first, std::int64_t last) noexcept {
  constexpr int kStretch = 256;
  const Surface& src = *job.source;
  const int w = src.width, h = src.height;
  const int hw = w >> 1, hh = h >> 1;
  std::int64_t upperOffsets[kStretch], lowerOffsets[kStretch];
  double lengths[kStretch], cosines[kStretch];
  double norms[kStretch], quotients[kStretch];
  // The last left stretch's pixels, from its first column on: the cosine
  // (NaN when the angle is not an acos) and the angle.
  double leftCosines[kStretch], leftAngles[kStretch];
  int leftFirst = 0;
  const bool mirrored = job.near && job.columns > hw + 1;

  for (std::int64_t pair = first; pair < last; ++pair) {
    const std::int64_t upper = hh - pair, lower = hh + pair;
    const bool hasUpper = upper < job.rows, hasLower = pair > 0 && lower < job.rows;
    if (!hasUpper && !hasLower) continue;
    const std::int64_t dy = -pair;

    // Columns j0 ... j0 + n - 1, left of the centre or at it (or any, when
    // not mirrored), or right of it, mirroring the last left stretch.
    auto stretch = [&](int j0, int n, bool right) {
      if (!mirrored) {
        for (int t = 0; t < n; ++t) {
          const std::int64_t dx = j0 + t - hw;
          const std::int64_t squared = dx * dx + dy * dy;
          const double length = std::sqrt(static_cast<double>(squared));
          const double theta0 = job.near ? CentreAngleNear(dx, dy, length) : CentreAngle(dx, dy);
          const double r = Single(length);
          const std::int64_t sy = job.zoom == 1 ? Trunc(r) : Trunc(r + r);
          upperOffsets[t] = SourceOffset(src, SourceColumn(theta0, true, w), sy);
          lowerOffsets[t] = SourceOffset(src, SourceColumn(theta0, false, w), sy);
        }
      } else {
        NearCosines(std::int64_t{j0} - hw, dy, n, lengths, cosines, norms, quotients);
        if (!right) leftFirst = j0;
        for (int t = 0; t < n; ++t) {
          const int j = j0 + t;
          const double r = Single(lengths[t]);
          const std::int64_t sy = job.zoom == 1 ? Trunc(r) : Trunc(r + r);
          const double m = cosines[t];
          const int kind = NearKind(lengths[t], norms[t], quotients[t], m);
          const bool isAcos = kind == 1;
          double theta0 = kind == 2 ? engine::kPi : 0;
          Columns c;
          if (!right) {
            if (isAcos) theta0 = std::acos(m);
            leftCosines[t] = isAcos ? m : std::numeric_limits<double>::quiet_NaN();
            leftAngles[t] = theta0;
            c = Columns{SourceColumn(theta0, true, w), SourceColumn(theta0, false, w)};
          } else {
            const int mirror = 2 * hw - j - leftFirst;  // column hw - dx in the left stretch
            if (!isAcos || !(leftCosines[mirror] == -m) || !MirroredColumns(leftAngles[mirror], w, c)) {
              if (isAcos) theta0 = std::acos(m);
              c = Columns{SourceColumn(theta0, true, w), SourceColumn(theta0, false, w)};
            }
          }
          upperOffsets[t] = SourceOffset(src, c.upper, sy);
          lowerOffsets[t] = SourceOffset(src, c.lower, sy);
        }
      }
      for (int half = 0; half < 2; ++half) {
        if (!(half == 0 ? hasUpper : hasLower)) continue;
        const std::int64_t row = half == 0 ? upper : lower;
        const std::int64_t* offsets = half == 0 ? upperOffsets : lowerOffsets;
        std::uint8_t* out = job.target->PictureRow(static_cast<int>(row)) + 3 * static_cast<std::size_t>(j0);
        for (int t = 0; t < n; ++t) CopyFrom(src, offsets[t], out + 3 * t);
        if (job.offsets) {
          std::uint32_t* map = job.offsets + row * w + j0;
          for (int t = 0; t < n; ++t) map[t] = offsets[t] < 0 ? kOutside : static_cast<std::uint32_t>(offsets[t]);
        }
      }
    };

    if (!mirrored) {
      for (int j0 = 0; j0 < job.columns; j0 += kStretch) stretch(j0, std::min(kStretch, job.columns - j0), false);
      continue;
    }
    // Stretch k: left, dx in (-(k + 1) S, -k S] (from column 0 on); right,
    // dx in [k S, (k + 1) S) with dx > 0 (up to the last column), whose
    // mirrors all lie in the left one. Every column hw - dx, dx <= hw, exists.
    for (std::int64_t k = 0; k * kStretch <= hw; ++k) {
      const std::int64_t near = k * kStretch;
      const std::int64_t leftBegin = std::max<std::int64_t>(0, hw - near - kStretch + 1), leftEnd = hw - near + 1;
      stretch(static_cast<int>(leftBegin), static_cast<int>(leftEnd - leftBegin), false);
      const std::int64_t rightBegin = hw + std::max<std::int64_t>(near, 1);
      const std::int64_t rightEnd = std::min<std::int64_t>(job.columns, hw + near + kStretch);
      if (rightBegin < rightEnd) stretch(static_cast<int>(rightBegin), static_cast<int>(rightEnd - rightBegin), true);
    }
  }
}

// Paints the first and last source columns along their rays, in row order:
// later writes win. Records them in the map being made, if any.
void EdgeColumnPass(const Surface& src, Surface& target, int zoom, std::uint32_t* offsets) noexcept {
  const int w = src.width, h = src.height;
  const int hw = w >> 1, hh = h >> 1;
  const double invW = Single(1.0 / w);
  const float a0 = static_cast<float>(((invW * 0) * engine::kTwoPi) - engine::kHalfPi);
  const float a1 = static_cast<float>((((w - 1) * invW) * engine::kTwoPi) - engine::kHalfPi);
  for (int v = 0; v < h; ++v) {
    const float rho = zoom == 1 ? static_cast<float>(v) : static_cast<float>(Single(v) * engine::kHalf);
    const int columns[2] = {0, w - 1};
    const float angles[2] = {a0, a1};
    for (int k = 0; k < 2; ++k) {
      const PolarPixel p = PolarPosition(angles[k], rho, hw, hh, w, h);
      SetPixel(target, p.x, p.y, GetPixel(src, columns[k], v));
      if (offsets && p.x < w) {
        offsets[static_cast<std::size_t>(p.y) * w + p.x] = static_cast<std::uint32_t>(SourceOffset(src, columns[k], v));
      }
    }
  }
}

// A conversion with a finished map: one copy per pixel.
void ConvertWithMap(const PolarMap& map, const Surface& src, Surface& target, int threads) noexcept {
  const int w = map.width;
  engine::ForEachBand(map.height, threads, engine::RowsPerThread(engine::kLightPixelsPerThread, w),
                      [&](std::int64_t first, std::int64_t last) {
                        for (std::int64_t i = first; i < last; ++i) {
                          const std::uint32_t* offsets = map.offsets.get() + i * w;
                          std::uint8_t* out = target.PictureRow(static_cast<int>(i));
                          for (int j = 0; j < w; ++j, out += 3) {
                            const std::uint32_t offset = offsets[j];
                            CopyFrom(src, offset == kOutside ? -1 : std::int64_t{offset}, out);
                          }
                        }
                      });
}

void RunMainPass(const Job& job, int threads) noexcept {
  const int hh = job.source->height >> 1;
  // Pairs 0 ... hh cover every row: row hh + p exists for p <= H - 1 - hh <= hh.
  const std::int64_t pairsPerThread =
      engine::RowsPerThread(engine::kHeavyPixelsPerThread, 2 * std::int64_t{job.columns});
  engine::ForEachBand(std::int64_t{hh} + 1, threads, pairsPerThread,
                      [&](std::int64_t first, std::int64_t last) { MainPassPairs(job, first, last); });
}

}  // namespace

SourcePixel RectToPolarSource(int j, int i, int width, int height, int zoom) noexcept {
  const std::int64_t dx = j - (width >> 1), dy = i - (height >> 1);
  return SourcePixel{SourceColumn(CentreAngle(dx, dy), i <= (height >> 1), width), SourceRow(dx, dy, zoom)};
}

void ClearPolarMapCache() noexcept {
  Cache().Clear();
  Seen().Clear();
}

std::size_t KeptPolarMapCount() noexcept { return Cache().Kept(); }

void RectToPolar(const Surface* source, Surface* target, int zoom, int threads) noexcept {
  Bitmap copy;
  source = MappingSource(source, target, copy);
  if (!source) return;
  const int w = source->width, h = source->height;
  constexpr int kExactFloat = 1 << 24;
  Job job{source, target, zoom, std::min(w, target->width), std::min(h, target->height),
          (w >> 1) < kExactFloat && (h >> 1) < kExactFloat, nullptr};

  // A map needs a target of the source's size and offsets that fit 32 bits.
  const bool mappable = target->width == w && target->height == h && source->ByteSize() < kOutside &&
                        std::uint64_t{4} * static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <=
                            kMaxKeptBytes;
  std::shared_ptr<PolarMap> made;
  if (mappable) {
    if (const auto map = Cache().Find([&](const PolarMap& m) { return m.Fits(w, h, zoom == 1, source->stride); })) {
      ConvertWithMap(*map, *source, *target, threads);
      return;
    }
  }
  if (mappable && Seen().SeenBefore(w, h, zoom == 1, source->stride)) {
    try {
      made = std::make_shared<PolarMap>();
      made->offsets.reset(new std::uint32_t[static_cast<std::size_t>(w) * h]);
      made->width = w;
      made->height = h;
      made->zoomed = zoom == 1;
      made->stride = source->stride;
      job.offsets = made->offsets.get();
    } catch (const std::bad_alloc&) {
      made.reset();  // convert without keeping a map
    }
  }
  RunMainPass(job, threads);
  EdgeColumnPass(*source, *target, zoom, job.offsets);
  if (made) {
    Cache().Insert(std::move(made), [](const PolarMap& kept, const PolarMap& m) {
      return kept.Fits(m.width, m.height, m.zoomed, m.stride);
    });
  }
}
