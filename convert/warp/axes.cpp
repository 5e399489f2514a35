#include "convert/warp/axes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#include "convert/parallel.h"
#include "convert/warp/edge_rule.h"
#include "convert/warp/geometry.h"

namespace warp {

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
}

std::string PolarAxes(const WarpOptions& options, int width, int height, std::vector<double>& radii,
                      std::vector<double>& angles) {
  std::string problem = CheckWarpOptions(options, width, height);
  if (!problem.empty()) return problem;
  const Geometry g = ResolveGeometry(options, width, height);
  radii.resize(static_cast<std::size_t>(g.stripHeight));
  angles.resize(static_cast<std::size_t>(g.stripWidth));
  for (int i = 0; i < g.stripHeight; ++i) radii[i] = g.RowRadius(i);
  // In degrees from the start angle as given: 2 pi (j + 1/2) / A in degrees
  // is 360 (j + 1/2) / A, written so that a whole number of degrees stays whole.
  for (int j = 0; j < g.stripWidth; ++j) angles[j] = options.startAngle + 360.0 * (j + 0.5) / g.stripWidth;
  return {};
}

std::string PolarMap(const WarpOptions& options, int width, int height, float* mapX, float* mapY, int threads) {
  std::string problem = CheckWarpOptions(options, width, height);
  if (!problem.empty()) return problem;
  const Geometry g = ResolveGeometry(options, width, height);
  const int outWidth = g.TargetWidth(), outHeight = g.TargetHeight();
  const EdgeRule edge(g);
  if (g.direction == Direction::PolarToRect) {
    // Strip sample (j, i) reads the disc point (cx - side rho sin theta, cy - rho cos theta).
    std::vector<double> sine, cosine;
    try {
      sine.resize(static_cast<std::size_t>(outWidth));
      cosine.resize(static_cast<std::size_t>(outWidth));
    } catch (const std::bad_alloc&) {
      return "not enough memory for the map";
    }
    for (int j = 0; j < outWidth; ++j) {
      const double theta = g.start + g.ColumnAngle(j);
      sine[j] = std::sin(theta);
      cosine[j] = std::cos(theta);
    }
    const double side = g.clockwise ? -1.0 : 1.0;
    engine::ForEachBand(outHeight, threads, engine::RowsPerThread(engine::kLightPixelsPerThread, outWidth),
                        [&](std::int64_t first, std::int64_t last) {
      for (std::int64_t i = first; i < last; ++i) {
        const double rho = g.RowRadius(static_cast<double>(i));
        float* x = mapX + static_cast<std::size_t>(i) * outWidth;
        float* y = mapY + static_cast<std::size_t>(i) * outWidth;
        for (int j = 0; j < outWidth; ++j) {
          const double sx = g.cx - side * rho * sine[j], sy = g.cy - rho * cosine[j];
          const bool outside = edge.Outside(sx, sy);
          x[j] = outside ? kNaN : static_cast<float>(sx - 0.5);
          y[j] = outside ? kNaN : static_cast<float>(sy - 0.5);
        }
      }
    });
    return {};
  }
  // Wrapping: disc pixel (x, y) reads strip column u (as WrapColumns works it
  // out, NaN outside the annulus) and the row of its radius.
  engine::ForEachBand(outHeight, threads, engine::RowsPerThread(engine::kHeavyPixelsPerThread, outWidth),
                      [&](std::int64_t row, std::int64_t end) {
    for (; row < end; ++row) {
      const int y = static_cast<int>(row);
      float* u = mapX + static_cast<std::size_t>(y) * outWidth;
      float* v = mapY + static_cast<std::size_t>(y) * outWidth;
      int first = 0, last = 0;
      RowSpan(g, y, first, last);
      for (int x = 0; x < outWidth; ++x) u[x] = v[x] = kNaN;
      WrapColumns(g, y, first, last, u + first);
      const double dy = y + 0.5 - g.cy;
      for (int x = first; x < last; ++x) {
        if (std::isnan(u[x])) continue;
        const double dx = x + 0.5 - g.cx;
        v[x] = static_cast<float>(g.RadiusRow(std::sqrt(dx * dx + dy * dy)));
      }
    }
  });
  return {};
}

}  // namespace warp
