#include "resources/icon.h"

#include <cmath>

#include "base/surface.h"

namespace {

// A disc with rings and spokes, and a spiral arm swept across it; outside is
// everything beyond the disc.
Bitmap DrawSwirl(int size, COLORREF outside) {
  Bitmap b = CreateSurface(size, size, 24);
  if (!b) return b;
  const double c = (size - 1) / 2.0;
  const double radius = size / 2.0 - 0.5;
  const double pi = 3.14159265358979323846;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double dx = x - c, dy = y - c;
      const double r = std::sqrt(dx * dx + dy * dy);
      const double a = std::atan2(dy, dx);
      if (r > radius) {
        SetPixel(*b, x, y, outside);
        continue;
      }
      const double t = r / radius;
      // Deep blue at the rim, light at the centre.
      unsigned red = static_cast<unsigned>(30 + 60 * (1 - t));
      unsigned green = static_cast<unsigned>(60 + 120 * (1 - t));
      unsigned blue = static_cast<unsigned>(140 + 100 * (1 - t));
      const double ring = std::fmod(t * 4, 1.0);
      const double spoke = std::fmod((a + pi) / (2 * pi) * 8, 1.0);
      if (ring < 0.12 || spoke < 0.06) red = 120, green = 170, blue = 230;
      // The swirl: a spiral arm whose angle grows with the radius.
      double arm = std::fmod(a - t * 2.6 * pi + 8 * pi, 2 * pi) / (2 * pi);
      if (arm < 0.18 || (arm > 0.5 && arm < 0.68)) red = 250, green = 190, blue = 40;
      SetPixel(*b, x, y, RGB(red, green, blue));
    }
  }
  return b;
}

}  // namespace

// White around the disc: the icon's clear part.
Bitmap DrawAppIcon(int size) { return DrawSwirl(size, RGB(255, 255, 255)); }

Bitmap DrawAboutPicture(COLORREF background) { return DrawSwirl(64, background); }
