/*
 * Fills the target by inverse lookup: each target pixel's column gives an angle, its row a radius,
 * and the source pixel at that position is copied without blending. Trigonometry is tabulated per
 * stretch of columns, then bands of rows share those tables read-only, each writing its own target
 * rows.
 */
#include "convert/polar_to_rect.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "convert/numerics.h"
#include "convert/parallel.h"
#include "convert/polar_position.h"
#include "image/dib.h"

using engine::Single;

void PolarToRect(const Surface* source, Surface* target, int threads) noexcept {
  Bitmap copy;
  source = MappingSource(source, target, copy);
  if (!source) return;
  const int w = source->width, h = source->height;
  const int hw = w >> 1, hh = h >> 1;
  // A larger target keeps its old pixels beyond the source's size.
  const int columns = std::min(w, target->width), rows = std::min(h, target->height);
  const double invW = Single(1.0 / w);

  // The angle depends on the column only: its cosine and sine are taken once
  // per column, for a stretch of columns at a time.
  const int stretch = std::min(columns, engine::kColumnsPerStretch);
  std::vector<double> cosines, sines;
  try {
    cosines.resize(static_cast<std::size_t>(stretch));
    sines.resize(static_cast<std::size_t>(stretch));
  } catch (const std::bad_alloc&) {
    // Nothing has been written yet, so target stays unchanged.
    return;
  }

  const Surface& src = *source;
  const std::int64_t rowsPerThread = engine::RowsPerThread(engine::kLightPixelsPerThread, stretch);
  for (int j0 = 0; j0 < columns; j0 += stretch) {
    const int n = std::min(stretch, columns - j0);
    for (int t = 0; t < n; ++t) {
      // With w = 4, column 1 gives angle 0; at row 2 the radius is 1, so b = 2 + 1 = 3 and the
      // pixel read is x = 4 - 3 = 1.
      const double a = static_cast<float>((((j0 + t) * invW) * engine::kTwoPi) - engine::kHalfPi);
      cosines[t] = std::cos(a);
      sines[t] = std::sin(a);
    }
    engine::ForEachBand(rows, threads, rowsPerThread, [&](std::int64_t first, std::int64_t last) {
      for (std::int64_t i = first; i < last; ++i) {
        const double rho = static_cast<float>(i * engine::kHalf);
        std::uint8_t* out = target->PictureRow(static_cast<int>(i)) + static_cast<std::size_t>(j0) * 3;
        for (int t = 0; t < n; ++t, out += 3) {
          const PolarPixel p = PolarPositionOf(cosines[t], sines[t], rho, hw, hh, w, h);
          const int x = p.x;
          // With w = 4, column 3 at row 5 has radius 2.5 and b = 2 - 2 = 0, so x = 4, which must
          // not be read.
          if (x < w) {
            const std::uint8_t* q = src.PictureRow(p.y) + static_cast<std::size_t>(x) * 3;
            out[0] = q[0];
            out[1] = q[1];
            out[2] = q[2];
          } else {
            out[0] = out[1] = out[2] = 0;  // CLR_INVALID stores black
          }
        }
      }
    });
  }
}
