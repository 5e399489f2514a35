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
  const int columns = std::min(w, target->width), rows = std::min(h, target->height);
  const double invW = Single(1.0 / w);

  // The angle depends on the column only: its cosine and sine are taken once.
  std::vector<double> cosines, sines;
  try {
    cosines.resize(static_cast<std::size_t>(columns));
    sines.resize(static_cast<std::size_t>(columns));
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int j = 0; j < columns; ++j) {
    const double a = static_cast<float>(((j * invW) * engine::kTwoPi) - engine::kHalfPi);
    cosines[j] = std::cos(a);
    sines[j] = std::sin(a);
  }

  const Surface& src = *source;
  engine::ForEachBand(rows, threads, engine::RowsPerThread(engine::kLightPixelsPerThread, columns), [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t i = first; i < last; ++i) {
      const double rho = static_cast<float>(i * engine::kHalf);
      std::uint8_t* out = target->PictureRow(static_cast<int>(i));
      for (int j = 0; j < columns; ++j, out += 3) {
        const PolarPixel p = PolarPositionOf(cosines[j], sines[j], rho, hw, hh, w, h);
        const int x = p.x;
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
