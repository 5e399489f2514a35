#include "convert/warp/geometry.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <new>
#include <numbers>
#include <type_traits>

#include "convert/kept_maps.h"
#include "convert/warp/edge_rule.h"
#include "convert/parallel.h"

namespace warp {

namespace {
constexpr double kTau = 2.0 * std::numbers::pi;
}

double Geometry::RowRadius(double i) const noexcept {
  const double t = (i + 0.5) / stripHeight;
  if (log) return inner * std::pow(outer / inner, t);
  return inner + (outer - inner) * t;
}

double Geometry::ColumnAngle(double j) const noexcept { return kTau * (j + 0.5) / stripWidth; }

double Geometry::RowSpacing(double rho) const noexcept {
  if (log) return rho * std::log(outer / inner) / stripHeight;
  return (outer - inner) / stripHeight;
}

double Geometry::RadiusRow(double rho) const noexcept {
  if (log) return stripHeight * std::log(rho / inner) / std::log(outer / inner) - 0.5;
  return stripHeight * (rho - inner) / (outer - inner) - 0.5;
}

Geometry ResolveGeometry(const WarpOptions& o, int width, int height) noexcept {
  Geometry g;
  g.direction = o.direction;
  int outWidth = 0, outHeight = 0;
  WarpOutputSize(o, width, height, outWidth, outHeight);
  if (o.direction == Direction::PolarToRect) {
    g.discWidth = width;
    g.discHeight = height;
    g.stripWidth = outWidth;
    g.stripHeight = outHeight;
    g.outer = o.hasRadius ? o.radius : height / 2.0;
  } else {
    g.stripWidth = width;
    g.stripHeight = height;
    g.discWidth = outWidth;
    g.discHeight = outHeight;
    g.outer = o.hasRadius ? o.radius : (o.zoom == 1 ? height : height / 2.0);
  }
  g.cx = o.hasCentre ? o.centreX : g.discWidth / 2.0;
  g.cy = o.hasCentre ? o.centreY : g.discHeight / 2.0;
  g.inner = o.innerRadius;
  // Whole turns off in degrees first, where fmod is exact: 1e20 degrees in
  // radians would keep no digit of the angle within its turn.
  g.start = std::fmod(o.startAngle, 360.0) * (std::numbers::pi / 180.0);
  g.clockwise = o.clockwise;
  g.log = o.log;
  return g;
}

// One pixel of margin each side; the exact test is per pixel.
void RowSpan(const Geometry& g, int y, int& first, int& last) noexcept {
  const double dy = y + 0.5 - g.cy;
  const double d2 = g.outer * g.outer - dy * dy;
  if (!(d2 >= 0)) {
    first = last = 0;
    return;
  }
  const double half = std::sqrt(d2);
  const double lo = std::floor(g.cx - half - 1.0), hi = std::ceil(g.cx + half + 1.0);
  first = static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(g.discWidth)));
  last = static_cast<int>(std::clamp(hi, 0.0, static_cast<double>(g.discWidth)));
  if (last < first) last = first;
}

namespace {

// The column of an angle, as the wrap's formula works it out from atan2's value.
struct ColumnOf {
  double start, a, turn;
  double operator()(double angle) const noexcept {
    double phi = angle - start;
    phi -= kTau * std::floor(phi / kTau);
    double u = phi * turn - 0.5;
    if (u >= a - 0.5) u -= a;
    if (u < -0.5) u = -0.5;
    return u;
  }
};

// atan's Taylor series about c = k / 64, k = 0 ... 64, to h^7, for
// Atan2Near: term n of atan(c + h) is h^n Im((-1)^(n-1) / (n (c - i)^n)),
// as 1 / (1 + x^2) = Im(1 / (x - i)).
struct AtanSteps {
  static constexpr int kSteps = 64, kTerms = 8;
  double term[kSteps + 1][kTerms];
  AtanSteps() noexcept {
    for (int k = 0; k <= kSteps; ++k) {
      const long double c = static_cast<long double>(k) / kSteps;
      term[k][0] = static_cast<double>(std::atan(c));
      const std::complex<long double> inverse = 1.0L / std::complex<long double>(c, -1.0L);
      std::complex<long double> power = 1.0L;
      for (int n = 1; n < kTerms; ++n) {
        power *= inverse;
        term[k][n] = static_cast<double>((n % 2 ? 1.0L : -1.0L) * power.imag() / n);
      }
    }
  }
};

// atan2(y, x) to within 1e-14 (x, y not both 0), without the library's call:
// atan(r) for r = min / max in [0, 1] from the series about the nearest
// k / 64, |h| <= 1/128 (each term below 1 / n of h^n: the rest past h^7
// below 1e-17), then the octant. Odd in y, as atan2 is.
inline double Atan2Near(double y, double x, const AtanSteps& steps) noexcept {
  const double ax = std::abs(x), ay = std::abs(y);
  const bool swap = ay > ax;
  const double r = swap ? ax / ay : ay / ax;
  const int k = static_cast<int>(r * AtanSteps::kSteps + 0.5);
  const double h = r - k * (1.0 / AtanSteps::kSteps);
  const double* t = steps.term[k];
  const double h2 = h * h;
  const double low = (t[0] + h * t[1]) + h2 * (t[2] + h * t[3]);
  const double high = (t[4] + h * t[5]) + h2 * (t[6] + h * t[7]);
  double v = low + h2 * h2 * high;
  if (swap) v = std::numbers::pi / 2 - v;
  if (x < 0) v = std::numbers::pi - v;
  return std::signbit(y) ? -v : v;
}

// How far the estimate may be from atan2's value: a hundred times both
// errors together, and still so small that the bracket below decides all but
// a few pixels in a hundred thousand.
constexpr double kAtanSlack = 1e-12;

// The float of the column for atan2's value when the estimate near settles
// it, else false. The formula's steps, each rounded, keep the order of their
// input; from near, the turns taken off and whether the seam moves it are
// worked out with margins far beyond the slack (so atan2's value takes the
// same), and u is taken to lie within spread of where atan2's value puts it:
// the slack times turn plus the rounding of four steps (each at most half
// a unit in the last place of phi < 16 times turn, or of a). When both ends
// of that bracket round to one float, so does atan2's u.
inline bool NearColumn(double near, const ColumnOf& c, double spread, float& out) noexcept {
  constexpr double kTurnMargin = 1e-9;
  const double phi = near - c.start;
  const double scaled = phi * (1 / kTau);  // |phi| < 16: no overflow of int
  const int whole = static_cast<int>(scaled);
  const double turns = whole - (scaled < whole ? 1 : 0);
  const double within = phi - kTau * turns;
  if (!(within > kTurnMargin && within < kTau - kTurnMargin)) return false;
  double u = within * c.turn - 0.5;
  const double seamAt = c.a - 0.5;
  if (!(std::abs(u - seamAt) > spread)) return false;
  if (u >= seamAt) u -= c.a;
  const double low = std::max(u - spread, -0.5), high = std::max(u + spread, -0.5);
  out = static_cast<float>(low);
  return out == static_cast<float>(high);
}

template <class T>
void ColumnsOf(const Geometry& g, int y, int first, int last, T* out) noexcept {
  const double a = g.stripWidth, side = g.clockwise ? 1.0 : -1.0;
  const ColumnOf column{g.start, a, a / kTau};
  const double spread = (kAtanSlack + 2e-15) * column.turn + 1e-15 * a;
  const EdgeRule edge(g);
  const double dy = y + 0.5 - g.cy, cy = -dy;
  // side * dx = rho sin(theta), -dy = rho cos(theta).
  const auto exact = [&](double sx) { return static_cast<T>(column(std::atan2(sx, cy))); };
  if constexpr (std::is_same_v<T, float>) {
    static const AtanSteps steps;
    const auto settle = [&](double sx, double near, float* to) {
      if (!NearColumn(near, column, spread, *to)) *to = exact(sx);
    };
    // Pixels in pairs either side of the centre, when it lies half way
    // across the run: the pair's dx, rho and estimates differ only in sign.
    const int n = last - first;
    const bool pairs = n > 1 && last - 0.5 - g.cx == -(first + 0.5 - g.cx);
    const int alone = pairs ? n / 2 : 0;
    for (int k = 0; k < alone; ++k) {
      const double dx = first + k + 0.5 - g.cx;
      const double rho = std::sqrt(dx * dx + dy * dy);
      float* const left = out + k;
      float* const right = out + (n - 1 - k);
      if (edge.Outside(rho)) {
        *left = *right = std::numeric_limits<float>::quiet_NaN();
        continue;
      }
      const double sx = side * dx, near = Atan2Near(sx, cy, steps);  // sx != 0: dx is not 0
      settle(sx, near, left);
      settle(-sx, -near, right);
    }
    const int from = pairs ? first + n / 2 : first, to = pairs ? last - n / 2 : last;
    for (int x = from; x < to; ++x) {
      float* const o = out + (x - first);
      const double dx = x + 0.5 - g.cx;
      const double rho = std::sqrt(dx * dx + dy * dy);
      if (edge.Outside(rho)) {
        *o = std::numeric_limits<float>::quiet_NaN();
        continue;
      }
      const double sx = side * dx;
      if (sx != 0 || cy != 0) {
        settle(sx, Atan2Near(sx, cy, steps), o);
      } else {
        *o = exact(sx);
      }
    }
  } else {
    for (int x = first; x < last; ++x, ++out) {
      const double dx = x + 0.5 - g.cx;
      const double rho = std::sqrt(dx * dx + dy * dy);
      *out = edge.Outside(rho) ? std::numeric_limits<T>::quiet_NaN() : exact(side * dx);
    }
  }
}

}  // namespace

void WrapColumns(const Geometry& g, int y, int first, int last, float* out) noexcept {
  ColumnsOf(g, y, first, last, out);
}
void WrapColumns(const Geometry& g, int y, int first, int last, double* out) noexcept {
  ColumnsOf(g, y, first, last, out);
}

namespace {

void ColumnAngles(const Geometry& g, int j0, int j1, double* sine, double* cosine) noexcept {
  for (int j = j0; j < j1; ++j, ++sine, ++cosine) {
    const double theta = g.start + g.ColumnAngle(j);
    *sine = std::sin(theta);
    *cosine = std::cos(theta);
  }
}

bool MakeUnroll(const Geometry& g, UnrollMap& m) noexcept {
  // The table is kept unless it would weigh more than an eighth of the strip
  // (16 bytes a column against 3 a sample): fewer than 43 rows of a long strip.
  m.stored = g.stripWidth <= (1 << 16) || g.stripHeight >= 43;
  try {
    if (m.stored) {
      m.sine.resize(static_cast<std::size_t>(g.stripWidth));
      m.cosine.resize(static_cast<std::size_t>(g.stripWidth));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (m.stored) ColumnAngles(g, 0, g.stripWidth, m.sine.data(), m.cosine.data());
  return true;
}

// Discs of more pixels than this have their columns worked out as they are
// read: a kept map pays only when it is read again (the window's thumbnail at
// every change of the options), and a large one would add 4 bytes a pixel to
// the peak of every conversion.
constexpr std::size_t kMaxStoredColumns = std::size_t{1} << 18;

bool MakeWrap(const Geometry& g, WrapMap& m, int threads) noexcept {
  if (static_cast<std::uint64_t>(g.discWidth) * static_cast<std::uint64_t>(g.discHeight) > kMaxStoredColumns) {
    return true;  // not stored
  }
  try {
    m.rows.resize(static_cast<std::size_t>(g.discHeight));
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t count = 0;
  for (int y = 0; y < g.discHeight; ++y) {
    WrapMap::Span& s = m.rows[y];
    RowSpan(g, y, s.first, s.last);
    s.offset = count;
    count += static_cast<std::size_t>(s.last - s.first);
  }
  m.count = count;
  if (count > 0) {
    m.columns.reset(new (std::nothrow) float[count]);
    if (!m.columns) return false;
  }
  m.stored = true;
  engine::ForEachBand(g.discHeight, threads, engine::RowsPerThread(engine::kHeavyPixelsPerThread, g.discWidth),
                      [&](std::int64_t firstRow, std::int64_t lastRow) {
    for (std::int64_t y = firstRow; y < lastRow; ++y) {
      const WrapMap::Span& s = m.rows[static_cast<std::size_t>(y)];
      WrapColumns(g, static_cast<int>(y), s.first, s.last, m.columns.get() + s.offset);
    }
  });
  return true;
}

}  // namespace

void UnrollMap::Angles(const Geometry& g, int j0, int j1, double (&sineBuffer)[kChunk], double (&cosineBuffer)[kChunk],
                       const double*& sines, const double*& cosines) const noexcept {
  if (stored) {
    sines = sine.data() + j0;
    cosines = cosine.data() + j0;
    return;
  }
  ColumnAngles(g, j0, j1, sineBuffer, cosineBuffer);
  sines = sineBuffer;
  cosines = cosineBuffer;
}

namespace {

// Keyed on the whole resolved geometry, sizes included.
constexpr std::size_t kMaxKeptMaps = 4;
constexpr std::size_t kMaxKeptBytes = std::size_t{512} << 20;

engine::KeptMaps<Map>& Cache() noexcept {
  static engine::KeptMaps<Map> cache(kMaxKeptMaps, kMaxKeptBytes);
  return cache;
}

}  // namespace

std::shared_ptr<const Map> MapFor(const Geometry& g, int threads) noexcept {
  if (std::shared_ptr<const Map> kept = Cache().Find([&](const Map& m) { return m.geometry == g; })) return kept;
  std::shared_ptr<Map> map;
  try {
    map = std::make_shared<Map>();
  } catch (...) {
    return nullptr;
  }
  map->geometry = g;
  const bool made = g.direction == Direction::PolarToRect ? MakeUnroll(g, map->unroll) : MakeWrap(g, map->wrap, threads);
  if (!made) return nullptr;
  Cache().Insert(map, [](const Map& kept, const Map& m) { return kept.geometry == m.geometry; });
  return map;
}

void ClearMaps() noexcept { Cache().Clear(); }
std::size_t KeptMapCount() noexcept { return Cache().Kept(); }
std::size_t MadeMapCount() noexcept { return Cache().Made(); }

}  // namespace warp
