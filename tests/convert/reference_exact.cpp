// The exact engine as it was before the per-core work (commit fe65a1d): its
// mappings and filters with their arithmetic copied here whole, on one
// thread and without kept maps, neither of which moved a byte. The engine's
// tests compare its bytes with these. Never edit this file.
#include "reference_exact.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reference_exact {
namespace {

// Maps a 24-bit picture between rectangular and polar layout and filters it in place, taking the
// nearest source pixel by truncation. RectToPolar gets a source pixel for each target pixel from
// its angle and distance, then paints two source columns again along their rays; PolarToRect
// follows one ray per target column. Both mappings and the filter read with Get and write with
// Put, which deal with coordinates outside the picture. The arithmetic is double but rounded to
// float at chosen steps, so moving a rounding or reordering a sum can change the bytes.
constexpr double kHalfPi = std::bit_cast<float>(std::uint32_t{0x3FC90FDB});
constexpr double kTwoPi = std::bit_cast<float>(std::uint32_t{0x40C90FDB});
constexpr double kInvTwoPi = std::bit_cast<float>(std::uint32_t{0x3E22F984});
constexpr double kPi = std::bit_cast<float>(std::uint32_t{0x40490FDB});
constexpr double kHalf = std::bit_cast<float>(std::uint32_t{0x3F000000});
constexpr double kOneFifth = std::bit_cast<float>(std::uint32_t{0x3E4CCCCD});

inline double Single(double value) { return static_cast<double>(static_cast<float>(value)); }
// Truncates toward zero, not down: -0.5 gives 0, so offsets on either side of a centre shrink
// toward it.
inline std::int64_t Trunc(double value) { return static_cast<std::int64_t>(value); }

struct Vec3 {
  float x = 0, y = 0, z = 0;
  double Length() const {
    const double dx = x, dy = y, dz = z;
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
  }
  // Products of two floats are exact in double, so only the additions round; starting from z fixes
  // how.
  double Dot(const Vec3& b) const { return (double{z} * b.z + double{y} * b.y) + double{x} * b.x; }
  Vec3 Normalized() const {
    const double n = Length();
    // A zero vector stays zero, which AngleBetween later turns into angle 0.
    if (n <= 0) return Vec3{};
    const double k = 1.0 / Single(n);
    return Vec3{static_cast<float>(k * x), static_cast<float>(k * y), static_cast<float>(k * z)};
  }
};

double AngleBetween(const Vec3& a, const Vec3& b) {
  const double la = Single(a.Length());
  const double g = b.Length() * la;
  // Written as a negation so that NaN leaves here too, along with a zero length.
  if (!(g > 0)) return 0;
  const double q = a.Dot(b) / Single(g);
  // Tested before rounding, while the lower bound is tested after it; acos would give NaN outside
  // -1 to 1.
  if (q > 1) return 0;
  const double m = Single(q);
  if (m < -1) return kPi;
  return std::acos(m);
}

double CentreAngle(std::int64_t dx, std::int64_t dy) {
  const Vec3 v{static_cast<float>(dx), static_cast<float>(dy), 0.0f};
  return AngleBetween(Vec3{1.0f, 0.0f, 0.0f}, v.Normalized());
}

// CentreAngle with the zero terms dropped and the length supplied by the caller. It doesn't round
// dx and dy to float, so it matches only while they are exact there. For dx 3, dy -4, length 5 it
// takes acos of about 0.6, or 0.927. The sign of dy is lost; SourceColumn restores it.
double CentreAngleNear(std::int64_t dx, std::int64_t dy, double length) {
  if (!(length > 0)) return 0;
  const double k = 1.0 / Single(length);
  const double ux = Single(k * static_cast<double>(dx)), uy = Single(k * static_cast<double>(dy));
  const double g = std::sqrt(ux * ux + uy * uy);
  if (!(g > 0)) return 0;
  const double q = ux / Single(g);
  if (q > 1) return 0;
  const double m = Single(q);
  if (m < -1) return kPi;
  return std::acos(m);
}

// Turns an angle of 0 to pi from the x axis into a column counted from straight up,
// counter-clockwise; the lower half mirrors it. With width 360, pointing right gives 0 - pi/2,
// wrapped to 3/4 of a turn, column 270; pointing left gives column 90.
std::int64_t SourceColumn(double theta0, bool upperHalf, int width) {
  double theta = upperHalf ? theta0 : kTwoPi - theta0;
  theta = theta - kHalfPi;
  if (theta < 0) theta = theta + kTwoPi;
  return Trunc((theta * kInvTwoPi) * width);
}

std::uint32_t Get(const Surface& s, std::int64_t x, std::int64_t y) {
  // All ones marks a point outside the picture. No pixel can equal it, since a packed colour
  // leaves the top byte zero.
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0xFFFFFFFFu;
  const std::uint8_t* p = s.PictureRow(static_cast<int>(y)) + x * 3;
  return p[2] | (p[1] << 8) | (static_cast<std::uint32_t>(p[0]) << 16);  // as a COLORREF
}

void Put(Surface& s, std::int64_t x, std::int64_t y, std::uint32_t colour) {
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return;
  // The outside marker is written as black; without this line its low bytes would paint white.
  if (colour == 0xFFFFFFFFu) colour = 0;
  std::uint8_t* p = s.PictureRow(static_cast<int>(y)) + x * 3;
  p[0] = static_cast<std::uint8_t>(colour >> 16);
  p[1] = static_cast<std::uint8_t>(colour >> 8);
  p[2] = static_cast<std::uint8_t>(colour);
}

struct PolarPixel {
  std::int64_t x, y;
};

// Clamps the point to the picture, then mirrors it across: with w 100, cx 50 and an offset of 10,
// b is 60 and x is 40. The result for x runs from 1 to w, and w itself is left to the range checks
// in Get and Put.
PolarPixel PolarPositionOf(double cosine, double sine, double radius, int cx, int cy, int w, int h) {
  std::int64_t b = cx + Trunc(cosine * radius);
  std::int64_t y = cy + Trunc(radius * sine);
  if (b < 0) b = 0; else if (b >= w) b = w - 1;
  if (y < 0) y = 0; else if (y >= h) y = h - 1;
  return PolarPixel{w - b, y};
}

PolarPixel PolarPosition(float angle, float radius, int cx, int cy, int w, int h) {
  const double a = angle;
  return PolarPositionOf(std::cos(a), std::sin(a), radius, cx, cy, w, h);
}

}  // namespace

void RectToPolar(const Surface& src, Surface& target, int zoom) {
  const int w = src.width, h = src.height;
  const int hw = w >> 1, hh = h >> 1;
  // Below 2^24 every whole offset is exact in float, so the shorter angle routine can stand in for
  // the full one.
  const bool near = hw < (1 << 24) && hh < (1 << 24);
  // The main pass: rows hh - p and hh + p share the angle and the radius.
  for (std::int64_t pair = 0; pair <= hh; ++pair) {
    const std::int64_t upper = hh - pair, lower = hh + pair;
    // Pair 0 is the middle row, written once. An even height has no lower partner for the last
    // pair: with h 4, pair 2 gives rows 0 and 4, and 4 is dropped.
    const bool hasUpper = upper < h, hasLower = pair > 0 && lower < h;
    const std::int64_t dy = -pair;
    for (int j = 0; j < w; ++j) {
      const std::int64_t dx = j - hw;
      const double length = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      const double theta0 = near ? CentreAngleNear(dx, dy, length) : CentreAngle(dx, dy);
      const double r = Single(length);
      // Any zoom but 1 reads two source rows per pixel of radius; rows past the height come back
      // as the marker and turn black.
      const std::int64_t sy = zoom == 1 ? Trunc(r) : Trunc(r + r);
      if (hasUpper) Put(target, j, upper, Get(src, SourceColumn(theta0, true, w), sy));
      if (hasLower) Put(target, j, lower, Get(src, SourceColumn(theta0, false, w), sy));
    }
  }
  // The first and last source columns painted along their rays, later writes winning.
  const double invW = Single(1.0 / w);
  const float a0 = static_cast<float>(((invW * 0) * kTwoPi) - kHalfPi);
  // Column 0 points straight up; the last column stops one step short of the full turn, at 269
  // degrees for w 360.
  const float a1 = static_cast<float>((((w - 1) * invW) * kTwoPi) - kHalfPi);
  for (int v = 0; v < h; ++v) {
    // The inverse of the row choice in the main pass: row v lies at radius v, or v / 2 when
    // zoomed.
    const float rho = zoom == 1 ? static_cast<float>(v) : static_cast<float>(Single(v) * kHalf);
    const int columns[2] = {0, w - 1};
    const float angles[2] = {a0, a1};
    for (int k = 0; k < 2; ++k) {
      const PolarPixel p = PolarPosition(angles[k], rho, hw, hh, w, h);
      Put(target, p.x, p.y, Get(src, columns[k], v));
    }
  }
}

void PolarToRect(const Surface& src, Surface& target) {
  const int w = src.width, h = src.height;
  const int hw = w >> 1, hh = h >> 1;
  const double invW = Single(1.0 / w);
  for (int j = 0; j < w; ++j) {
    // The angle depends on the column alone, so its cosine and sine serve the whole column.
    const double a = static_cast<float>(((j * invW) * kTwoPi) - kHalfPi);
    const double c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < h; ++i) {
      // Rows are half a pixel of radius apart, as in RectToPolar with a zoom other than 1.
      const double rho = static_cast<float>(i * kHalf);
      const PolarPixel p = PolarPositionOf(c, s, rho, hw, hh, w, h);
      Put(target, j, i, Get(src, p.x, p.y));
    }
  }
}

void Filter(Surface& picture, int filter) {
  const int w = picture.width, h = picture.height;
  // Neighbours must come from the unfiltered picture, and the loop below overwrites it as it goes.
  // Widening before the multiplication keeps large sizes from overflowing int.
  std::vector<std::uint32_t> copy(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) copy[static_cast<std::size_t>(y) * w + x] = Get(picture, x, y);
  auto at = [&](int x, int y) { return copy[static_cast<std::size_t>(y) * w + x]; };
  auto channel = [](std::uint32_t c, int k) { return (c >> (8 * k)) & 0xFFu; };  // R, G, B
  // Repeats the border pixel, so at x 0 the left neighbour is the pixel itself.
  auto clamp = [](int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::int64_t out[3];
      if (filter == 1) {
        const std::uint32_t c[5] = {at(x, y), at(x, clamp(y - 1, h)), at(x, clamp(y + 1, h)), at(clamp(x - 1, w), y),
                                    at(clamp(x + 1, w), y)};
        for (int k = 0; k < 3; ++k) {
          unsigned sum = 0;
          for (std::uint32_t v : c) sum += channel(v, k);
          // The constant lies just above 1/5, so exact multiples don't truncate one short: 1275
          // gives 255.000004, then 255.
          out[k] = Trunc(sum * kOneFifth);
        }
      } else {
        // The fractions are the pixel's place in the whole picture, so the blend drifts from the
        // pixel itself at the top left toward its right and lower neighbours. At x 50 of 100 and y
        // 0, the pixel and its right neighbour weigh 0.5 each.
        const double fx = Single(static_cast<double>(x) / w);
        const double t = static_cast<double>(y) / h;
        const double fy = Single(t), fxy = Single(t * fx);
        const double wa = ((1 - fx) - fy) + fxy, wb = fx - fxy, wc = fy - fxy, wd = fxy;
        const int right = clamp(x + 1, w), down = clamp(y + 1, h);
        for (int k = 0; k < 3; ++k) {
          const unsigned c00 = channel(at(x, y), k), c10 = channel(at(right, y), k);
          const unsigned c01 = channel(at(x, down), k), c11 = channel(at(right, down), k);
          out[k] = Trunc(((c01 * wc + c10 * wb) + c00 * wa) + c11 * wd);
        }
      }
      Put(picture, x, y, static_cast<std::uint32_t>(out[0] + 256 * out[1] + 65536 * out[2]));
    }
  }
}

}  // namespace reference_exact
