// The polar geometry of the general warp as a coordinate map: for every
// output sample, where in the input it is read. Resolved from the options once
// per call; the maps are kept per geometry (see warp.cpp for the formulas).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/warp/warp.h"

namespace warp {

// Every number the map depends on, with the defaults filled in.
struct Geometry {
  Direction direction = Direction::RectToPolar;
  int discWidth = 0, discHeight = 0;    // the disc picture: source unrolling, target wrapping
  int stripWidth = 0, stripHeight = 0;  // A angles by B radii
  double cx = 0, cy = 0;                // centre, continuous pixel coordinates
  double outer = 0, inner = 0;          // R and r0
  double start = 0;                     // radians
  bool clockwise = false;
  bool log = false;

  friend bool operator==(const Geometry&, const Geometry&) = default;

  int SourceWidth() const noexcept { return direction == Direction::PolarToRect ? discWidth : stripWidth; }
  int SourceHeight() const noexcept { return direction == Direction::PolarToRect ? discHeight : stripHeight; }
  int TargetWidth() const noexcept { return direction == Direction::PolarToRect ? stripWidth : discWidth; }
  int TargetHeight() const noexcept { return direction == Direction::PolarToRect ? stripHeight : discHeight; }

  // Strip row i's radius and column j's angle (before the start angle is
  // added: the angle from the start, in the chosen direction).
  double RowRadius(double i) const noexcept;
  double ColumnAngle(double j) const noexcept;
  // Radial distance between neighbouring rows at radius rho.
  double RowSpacing(double rho) const noexcept;
  // The strip row (as a continuous index, sample centres at integers) of radius rho.
  double RadiusRow(double rho) const noexcept;
};

// Resolves the options for a width x height input; the options must check.
Geometry ResolveGeometry(const WarpOptions& options, int width, int height) noexcept;

// Unrolling: the disc point of strip sample (j, i) is
// (cx - side * rho_i * sine_j, cy - rho_i * cosine_j), side -1 clockwise.
// A long strip of a few rows has no table of angles (stored false): 16 bytes
// a column would outweigh its samples; Angles works them out a chunk at a
// time, the same values.
struct UnrollMap {
  static constexpr int kChunk = 256;
  bool stored = false;
  std::vector<double> sine, cosine;  // per strip column, of the full angle
  std::vector<double> radius;        // per strip row
  std::size_t Bytes() const noexcept { return (sine.size() + cosine.size() + radius.size()) * sizeof(double); }
  // Columns [j0, j1)'s sines and cosines (j1 - j0 <= kChunk): the table's,
  // or worked out into the buffers.
  void Angles(const Geometry& g, int j0, int j1, double (&sineBuffer)[kChunk], double (&cosineBuffer)[kChunk],
              const double*& sines, const double*& cosines) const noexcept;
};

// Wrapping: for every disc pixel inside the annulus, the strip column u in
// [-1/2, A - 1/2) it reads, as a sample-centred index (the angle's atan2 is
// what costs; the row follows from the radius at each call). A row's pixels
// outside [first, last) lie outside the annulus; those inside the span but
// outside it by the edge rule (edge_rule.h) are NaN. A large disc's columns
// are not stored (stored false, rows and columns empty): the row loops work
// them out as they go, so that a conversion of a large picture needs no map
// of 4 bytes a pixel on top of its coefficients (RowSpan and WrapColumns give
// the same values the stored map holds).
struct WrapMap {
  struct Span {
    int first = 0, last = 0;
    std::size_t offset = 0;  // into columns, of pixel `first`
  };
  bool stored = false;
  std::vector<Span> rows;
  std::unique_ptr<float[]> columns;
  std::size_t count = 0;
  std::size_t Bytes() const noexcept { return count * sizeof(float) + rows.size() * sizeof(Span); }
};

// The disc pixels [first, last) of row y whose centres may lie within R.
void RowSpan(const Geometry& g, int y, int& first, int& last) noexcept;
// The strip columns of disc row y's pixels [first, last), as WrapMap holds them.
void WrapColumns(const Geometry& g, int y, int first, int last, float* out) noexcept;
// The same in double, for samples computed in double, which the stored
// map's floats would move by up to 1e-7 of the strip's width.
void WrapColumns(const Geometry& g, int y, int first, int last, double* out) noexcept;

struct Map {
  Geometry geometry;
  UnrollMap unroll;
  WrapMap wrap;
  std::size_t Bytes() const noexcept { return unroll.Bytes() + wrap.Bytes(); }
};

// The map of a geometry: a kept one, or made now (threads as WarpInto) and
// kept. Null when memory runs out.
std::shared_ptr<const Map> MapFor(const Geometry& geometry, int threads) noexcept;

void ClearMaps() noexcept;
// How many maps are kept, and how many were made since the last clear (for tests).
std::size_t KeptMapCount() noexcept;
std::size_t MadeMapCount() noexcept;

}  // namespace warp
