// The two polar mappings, checked on pictures whose every pixel names its own
// position, so each output pixel tells which source pixel it took.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "convert/polar_position.h"
#include "convert/polar_to_rect.h"
#include "convert/rect_to_polar.h"
#include "image/dib.h"
#include "support/pictures.h"

namespace {

struct Pos {
  int x, y;
  friend bool operator==(const Pos&, const Pos&) = default;
};
std::ostream& operator<<(std::ostream& os, const Pos& p) { return os << "(" << p.x << ", " << p.y << ")"; }

// Pixel (x, y) holds x + 1 and y + 1 spread over the three bytes (12 bits
// each), so black, which CLR_INVALID stores, names no pixel.
Bitmap CodedPicture(int width, int height) {
  Bitmap b = CreateDib24(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned cx = x + 1, cy = y + 1;
      SetPixel(*b, x, y, RGB(cx & 0xFF, cy & 0xFF, (cx >> 8) | ((cy >> 8) << 4)));
    }
  }
  return b;
}

std::optional<Pos> SourceOf(const Surface& s, int x, int y) {
  const COLORREF c = GetPixel(s, x, y);
  if (c == 0) return std::nullopt;
  const int cx = static_cast<int>(GetRValue(c) | ((GetBValue(c) & 0xF) << 8));
  const int cy = static_cast<int>(GetGValue(c) | ((GetBValue(c) >> 4) << 8));
  return Pos{cx - 1, cy - 1};
}

Bitmap RectToPolarOf(const Surface& src, int zoom, int threads = 0) {
  Bitmap out = CreateDib24(src.width, src.height);
  RectToPolar(&src, out.get(), zoom, threads);
  return out;
}

Bitmap PolarToRectOf(const Surface& src, int threads = 0) {
  Bitmap out = CreateDib24(src.width, src.height);
  PolarToRect(&src, out.get(), threads);
  return out;
}

// ---- Rectangular to polar: the main pass on its own --------------------------

struct MainPassCase {
  const char* name;
  int zoom;
  Pos target;
  Pos source;  // may lie outside the 100 x 100 source
};

class RectToPolarMainPass : public testing::TestWithParam<MainPassCase> {};

TEST_P(RectToPolarMainPass, ReadsTheNamedSourcePixel) {
  const MainPassCase& c = GetParam();
  const SourcePixel p = RectToPolarSource(c.target.x, c.target.y, 100, 100, c.zoom);
  EXPECT_EQ((Pos{static_cast<int>(p.x), static_cast<int>(p.y)}), c.source);
}

INSTANTIATE_TEST_SUITE_P(
    Square100, RectToPolarMainPass,
    testing::Values(MainPassCase{"RightOfCentre", 0, {51, 50}, {75, 2}},
                    MainPassCase{"LeftOfCentre", 0, {49, 50}, {25, 2}},
                    MainPassCase{"UpperLeft", 0, {25, 25}, {12, 70}},
                    MainPassCase{"BelowCentre", 0, {50, 90}, {50, 80}},
                    MainPassCase{"TopLeftCornerOutside", 0, {0, 0}, {12, 141}},
                    MainPassCase{"TopRightCornerOutside", 0, {99, 0}, {87, 140}},
                    MainPassCase{"AboveCentreOneTurnOut", 0, {50, 10}, {100, 80}},
                    MainPassCase{"Centre", 0, {50, 50}, {75, 0}},
                    MainPassCase{"ZoomUpperLeft", 1, {25, 25}, {12, 35}},
                    MainPassCase{"ZoomTopLeftCorner", 1, {0, 0}, {12, 70}},
                    MainPassCase{"ZoomTopRightCorner", 1, {99, 0}, {87, 70}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RectToPolarMainPass, WithZoomOnlyTheColumnAboveTheCentreFallsOutside) {
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j) {
      const SourcePixel p = RectToPolarSource(j, i, 100, 100, 1);
      const bool inside = p.x >= 0 && p.x < 100 && p.y >= 0 && p.y < 100;
      if (j == 50 && i < 50) {
        EXPECT_EQ(p.x, 100) << "at (" << j << ", " << i << ")";
      } else {
        EXPECT_TRUE(inside) << "at (" << j << ", " << i << ") reads (" << p.x << ", " << p.y << ")";
      }
    }
  }
}

// ---- Rectangular to polar: the finished picture -----------------------------

struct ResultCase {
  const char* name;
  int zoom;
  Pos target;
  std::optional<Pos> source;  // nullopt: CLR_INVALID was written (black)
};

class RectToPolarResult : public testing::TestWithParam<ResultCase> {};

TEST_P(RectToPolarResult, EndsWithTheNamedSourcePixel) {
  const ResultCase& c = GetParam();
  const Bitmap src = CodedPicture(100, 100);
  const Bitmap out = RectToPolarOf(*src, c.zoom);
  EXPECT_EQ(SourceOf(*out, c.target.x, c.target.y), c.source);
}

INSTANTIATE_TEST_SUITE_P(
    Square100, RectToPolarResult,
    testing::Values(ResultCase{"RightOfCentre", 0, {51, 50}, Pos{75, 2}},
                    ResultCase{"LeftOfCentre", 0, {49, 50}, Pos{25, 2}},
                    ResultCase{"UpperLeft", 0, {25, 25}, Pos{12, 70}},
                    ResultCase{"BelowCentre", 0, {50, 90}, Pos{50, 80}},
                    ResultCase{"TopLeftCornerInvalid", 0, {0, 0}, std::nullopt},
                    ResultCase{"TopRightCornerInvalid", 0, {99, 0}, std::nullopt},
                    ResultCase{"AboveCentrePaintedByFirstColumn", 0, {50, 10}, Pos{0, 82}},
                    ResultCase{"CentrePaintedByLastColumn", 0, {50, 50}, Pos{99, 2}},
                    ResultCase{"TopOfCentreColumnStaysInvalid", 0, {50, 0}, std::nullopt},
                    ResultCase{"ZoomUpperLeft", 1, {25, 25}, Pos{12, 35}},
                    ResultCase{"ZoomTopLeftCorner", 1, {0, 0}, Pos{12, 70}},
                    ResultCase{"ZoomTopRightCorner", 1, {99, 0}, Pos{87, 70}},
                    ResultCase{"ZoomTopOfCentreColumnGetsLastRow", 1, {50, 0}, Pos{0, 99}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RectToPolar, OnePixelSourceIsCopied) {
  Bitmap src = CreateDib24(1, 1);
  SetPixel(*src, 0, 0, RGB(10, 20, 30));
  const Bitmap out = RectToPolarOf(*src, 0);
  EXPECT_EQ(GetPixel(*out, 0, 0), RGB(10, 20, 30));
}

// The main pass as RectToPolarSource names it, then the edge-column pass
// written out with the public position rule, onto a target of the given size
// (writes outside it are lost).
Bitmap WrittenOutRectToPolar(const Surface& src, int zoom, int targetWidth, int targetHeight) {
  const int w = src.width, h = src.height;
  Bitmap want = CreateDib24(targetWidth, targetHeight);
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      const SourcePixel p = RectToPolarSource(j, i, w, h, zoom);
      SetPixel(*want, j, i, GetPixel(src, static_cast<int>(p.x), static_cast<int>(p.y)));
    }
  }
  const double invW = static_cast<float>(1.0 / w);
  const float a0 = static_cast<float>(((invW * 0) * 6.2831854820251465) - 1.5707963705062866);
  const float a1 = static_cast<float>((((w - 1) * invW) * 6.2831854820251465) - 1.5707963705062866);
  for (int v = 0; v < h; ++v) {
    const float rho = zoom == 1 ? static_cast<float>(v) : static_cast<float>(static_cast<float>(v) * 0.5);
    PlotPolar(*want, GetPixel(src, 0, v), a0, rho, w >> 1, h >> 1, w, h);
    PlotPolar(*want, GetPixel(src, w - 1, v), a1, rho, w >> 1, h >> 1, w, h);
  }
  return want;
}

// The finished picture must be exactly the written-out one everywhere, for
// odd and even sizes and both halves.
TEST(RectToPolar, EdgeColumnPassPaintsOverTheMainPassInRowOrder) {
  const int sizes[][2] = {{100, 100}, {37, 23}, {64, 101}, {1, 1}, {5, 1}, {1, 6}, {2, 3}, {1001, 777}};
  for (const auto& size : sizes) {
    const Bitmap src = CodedPicture(size[0], size[1]);
    for (int zoom : {0, 1}) {
      const Bitmap out = RectToPolarOf(*src, zoom);
      EXPECT_TRUE(SameBytes(*out, *WrittenOutRectToPolar(*src, zoom, size[0], size[1])))
          << size[0] << " x " << size[1] << " zoom " << zoom;
    }
  }
}

TEST(RectToPolar, FirstEdgeAngleIsMinusSinglePrecisionHalfPi) {
  const double invW = static_cast<float>(1.0 / 100);
  EXPECT_EQ(static_cast<float>(((invW * 0) * 6.2831854820251465) - 1.5707963705062866), -1.5707963705062866f);
}

// A target of another size gets the writes that fall inside it; a wider one
// also gets the edge-column writes at x = W.
TEST(RectToPolar, TargetOfAnotherSizeGetsTheWritesThatFallInside) {
  const Bitmap src = CodedPicture(60, 40);
  const int sizes[][2] = {{70, 45}, {50, 30}, {60, 20}};
  for (const auto& size : sizes) {
    Bitmap out = CreateDib24(size[0], size[1]);
    RectToPolar(src.get(), out.get(), 1);
    EXPECT_TRUE(SameBytes(*out, *WrittenOutRectToPolar(*src, 1, size[0], size[1]))) << size[0] << " x " << size[1];
  }
}

TEST(RectToPolar, WithoutZoomTheEdgeRaysNeverReachTheTopRow) {
  const Bitmap src = CodedPicture(100, 100);
  const Bitmap out = RectToPolarOf(*src, 0);
  for (int j = 45; j <= 55; ++j) {
    const SourcePixel p = RectToPolarSource(j, 0, 100, 100, 0);
    const bool inside = p.x >= 0 && p.x < 100 && p.y >= 0 && p.y < 100;
    EXPECT_EQ(SourceOf(*out, j, 0).has_value(), inside) << "column " << j;
  }
}

TEST(RectToPolar, NullOrMismatchedSurfacesAreLeftAlone) {
  Bitmap src = CodedPicture(8, 8);
  RectToPolar(nullptr, src.get(), 0);
  RectToPolar(src.get(), nullptr, 0);
  const Bitmap coded = CodedPicture(8, 8);
  EXPECT_TRUE(SameBytes(*src, *coded));
  Bitmap eightBit = CreateSurface(8, 8, 8);
  Bitmap target = CodedPicture(8, 8);
  RectToPolar(eightBit.get(), target.get(), 0);
  EXPECT_TRUE(SameBytes(*target, *coded));
}

TEST(RectToPolar, SameSurfaceAsSourceAndTargetConvertsTheOriginal) {
  const Bitmap src = CodedPicture(31, 17);
  Bitmap both = CodedPicture(31, 17);
  RectToPolar(both.get(), both.get(), 0);
  EXPECT_TRUE(SameBytes(*both, *RectToPolarOf(*src, 0)));
}

TEST(RectToPolar, TargetHeldPixelsDoNotMatter) {
  const Bitmap src = CodedPicture(40, 30);
  Bitmap dirty = CodedPicture(40, 30);
  RectToPolar(src.get(), dirty.get(), 0);
  EXPECT_TRUE(SameBytes(*dirty, *RectToPolarOf(*src, 0)));
}

// ---- Polar to rectangular ---------------------------------------------------

struct UnrollCase {
  const char* name;
  int width, height;
  Pos target;
  std::optional<Pos> source;
};

class PolarToRectResult : public testing::TestWithParam<UnrollCase> {};

TEST_P(PolarToRectResult, TakesTheNamedSourcePixel) {
  const UnrollCase& c = GetParam();
  const Bitmap src = CodedPicture(c.width, c.height);
  const Bitmap out = PolarToRectOf(*src);
  EXPECT_EQ(SourceOf(*out, c.target.x, c.target.y), c.source);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PolarToRectResult,
    testing::Values(UnrollCase{"Radius0", 100, 100, {0, 0}, Pos{50, 50}},
                    UnrollCase{"Radius0_5", 100, 100, {0, 1}, Pos{50, 50}},
                    UnrollCase{"Radius1FallsShort", 100, 100, {0, 2}, Pos{50, 50}},
                    UnrollCase{"Radius1_5", 100, 100, {0, 3}, Pos{50, 49}},
                    UnrollCase{"Radius20Up", 100, 100, {0, 40}, Pos{50, 31}},
                    UnrollCase{"Radius20Left", 100, 100, {25, 40}, Pos{31, 50}},
                    UnrollCase{"Radius20Down", 100, 100, {50, 40}, Pos{50, 69}},
                    UnrollCase{"Radius20Right", 100, 100, {75, 40}, Pos{69, 50}},
                    UnrollCase{"OuterRingColumn12", 100, 100, {12, 99}, Pos{17, 14}},
                    UnrollCase{"OuterRingLastColumn", 100, 100, {99, 99}, Pos{53, 1}},
                    UnrollCase{"NarrowRightEdgeInvalid", 20, 100, {15, 99}, std::nullopt},
                    UnrollCase{"NarrowClampsBeforeMirroring", 20, 100, {5, 99}, Pos{1, 50}},
                    UnrollCase{"NarrowUp", 20, 100, {0, 99}, Pos{10, 1}},
                    UnrollCase{"NarrowDown", 20, 100, {10, 99}, Pos{10, 99}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every pixel is SamplePolar at its column's angle and its row's radius.
TEST(PolarToRect, EveryPixelFollowsThePolarPositionRule) {
  // The widest one takes its angles in three stretches of columns.
  const int sizes[][2] = {{100, 100}, {20, 100}, {37, 23}, {1, 1}, {3, 1}, {1, 4}, {140001, 3}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const Bitmap src = CodedPicture(w, h);
    const Bitmap out = PolarToRectOf(*src);
    const double invW = static_cast<float>(1.0 / w);
    for (int i = 0; i < h; ++i) {
      const float rho = static_cast<float>(i * 0.5);
      for (int j = 0; j < w; ++j) {
        const float a = static_cast<float>(((j * invW) * 6.2831854820251465) - 1.5707963705062866);
        const COLORREF c = SamplePolar(*src, a, rho, w >> 1, h >> 1, w, h);
        ASSERT_EQ(GetPixel(*out, j, i), c == CLR_INVALID ? 0u : c) << w << " x " << h << " at " << Pos{j, i};
      }
    }
  }
}

TEST(PolarToRect, NullSurfacesAreLeftAlone) {
  Bitmap src = CodedPicture(8, 8);
  PolarToRect(nullptr, src.get());
  PolarToRect(src.get(), nullptr);
  EXPECT_TRUE(SameBytes(*src, *CodedPicture(8, 8)));
}

// ---- Polar position rule ------------------------------------------------------

TEST(PolarPosition, ClampsTheColumnThenMirrorsIt) {
  // Straight up from (10, 50) in a 20 x 100 picture, radius 49.5: row 1.
  EXPECT_EQ(PolarPosition(-1.5707963705062866f, 49.5f, 10, 50, 20, 100).y, 1);
  // Far to the left: b clamps to 0, so x = W, just outside.
  const PolarPixel left = PolarPosition(3.1415927410125732f, 1000.0f, 10, 50, 20, 100);
  EXPECT_EQ(left.x, 20);
  EXPECT_EQ(GetPixel(*CodedPicture(20, 100), left.x, left.y), CLR_INVALID);
  // Far to the right: b clamps to W - 1, x = 1.
  EXPECT_EQ(PolarPosition(0.0f, 1000.0f, 10, 50, 20, 100).x, 1);
}

// ---- Kept mappings -------------------------------------------------------------

// Converting with a mapping kept from an earlier call (of another picture of
// the same size) gives what converting afresh gives, across more sizes and
// zooms than are kept at once.
TEST(RectToPolarKeptMappings, GiveTheSameResultAsAFreshMapping) {
  const int sizes[][2] = {{50, 40}, {33, 71}, {50, 40}, {8, 8}, {120, 90}, {33, 71}, {50, 40}, {61, 61}, {8, 8}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& size : sizes) {
      for (int zoom : {1, 0}) {
        const Bitmap src = CodedPicture(size[0], size[1]);
        const Bitmap other = CodedPicture(size[0], size[1]);
        FillRect(*other, 0, 0, size[0] / 2, size[1], RGB(1, 2, 3));
        const Bitmap viaKept = RectToPolarOf(*src, zoom);  // may use a kept mapping
        ClearPolarMapCache();
        EXPECT_TRUE(SameBytes(*viaKept, *RectToPolarOf(*src, zoom))) << size[0] << " x " << size[1] << " zoom " << zoom;
        // The size's second call makes the mapping as it converts.
        EXPECT_TRUE(SameBytes(*viaKept, *RectToPolarOf(*src, zoom))) << size[0] << " x " << size[1] << " zoom " << zoom;
        // Now kept: another picture of the size goes through it.
        EXPECT_TRUE(SameBytes(*RectToPolarOf(*other, zoom), *WrittenOutRectToPolar(*other, zoom, size[0], size[1])));
      }
    }
  }
}

// A picture converted once (the command line's) pays for no mapping: the
// first call of a size keeps none, the second keeps one, and a call of
// another zoom or size is a first call of its own.
TEST(RectToPolarKeptMappings, AreKeptFromASizesSecondCallOn) {
  ClearPolarMapCache();
  const Bitmap src = CodedPicture(40, 30), wide = CodedPicture(41, 30);
  const Bitmap first = RectToPolarOf(*src, 1);
  EXPECT_EQ(KeptPolarMapCount(), 0u);
  RectToPolarOf(*src, 0);
  RectToPolarOf(*wide, 1);
  EXPECT_EQ(KeptPolarMapCount(), 0u);
  EXPECT_TRUE(SameBytes(*RectToPolarOf(*src, 1), *first));
  EXPECT_EQ(KeptPolarMapCount(), 1u);
  EXPECT_TRUE(SameBytes(*RectToPolarOf(*src, 1), *first));  // through the kept one
  EXPECT_EQ(KeptPolarMapCount(), 1u);
  ClearPolarMapCache();
  RectToPolarOf(*src, 1);
  EXPECT_EQ(KeptPolarMapCount(), 0u);
}

TEST(RectToPolarKeptMappings, ConcurrentCallsGiveTheirOwnResults) {
  const int sizes[][2] = {{64, 48}, {47, 33}, {100, 100}, {9, 150}, {64, 48}, {47, 33}};
  std::vector<Bitmap> sources, expected;
  for (const auto& size : sizes) {
    sources.push_back(CodedPicture(size[0], size[1]));
    expected.push_back(WrittenOutRectToPolar(*sources.back(), sources.size() % 2, size[0], size[1]));
  }
  ClearPolarMapCache();
  std::vector<int> failures(sources.size(), 0);
  std::vector<std::thread> callers;
  for (std::size_t k = 0; k < sources.size(); ++k) {
    callers.emplace_back([&, k] {
      for (int n = 0; n < 30; ++n) {
        if (n % 10 == 9) ClearPolarMapCache();
        const Bitmap out = RectToPolarOf(*sources[k], static_cast<int>((k + 1) % 2), n % 3);
        if (!SameBytes(*out, *expected[k])) ++failures[k];
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (std::size_t k = 0; k < sources.size(); ++k) EXPECT_EQ(failures[k], 0) << "caller " << k;
}

// ---- Threads -----------------------------------------------------------------

TEST(MappingThreads, ThreadedResultsEqualTheSingleThreadedOnes) {
  Bitmap src = CreateDib24(1001, 777);
  std::uint32_t state = 7;
  for (int y = 0; y < src->height; ++y) {
    for (int k = 0; k < 3 * src->width; ++k) {
      state = state * 1664525u + 1013904223u;
      src->PictureRow(y)[k] = static_cast<std::uint8_t>(state >> 24);
    }
  }
  for (int zoom : {0, 1}) {
    const Bitmap one = RectToPolarOf(*src, zoom, 1);
    for (int threads : {2, 7, 0}) {
      EXPECT_TRUE(SameBytes(*one, *RectToPolarOf(*src, zoom, threads))) << "zoom " << zoom << ", " << threads;
    }
  }
  const Bitmap one = PolarToRectOf(*src, 1);
  for (int threads : {2, 7, 0}) EXPECT_TRUE(SameBytes(*one, *PolarToRectOf(*src, threads))) << threads;
}

}  // namespace
