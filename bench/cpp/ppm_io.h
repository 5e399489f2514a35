// Binary PPM (P6, maximum 255) in and out of 24-bit surfaces, for the
// benchmark programs that time the engines on real pictures.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "image/dib.h"

namespace bench {

// The picture as a 24-bit surface, or null.
inline Bitmap ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  if (!(in >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255) return nullptr;
  in.get();
  Bitmap b = CreateDib24(width, height);
  if (!b) return nullptr;
  std::vector<char> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    if (!in.read(row.data(), static_cast<std::streamsize>(row.size()))) return nullptr;
    std::uint8_t* out = b->PictureRow(y);
    for (int x = 0; x < width; ++x) {  // R, G, B in the file
      out[3 * x] = static_cast<std::uint8_t>(row[3 * x + 2]);
      out[3 * x + 1] = static_cast<std::uint8_t>(row[3 * x + 1]);
      out[3 * x + 2] = static_cast<std::uint8_t>(row[3 * x]);
    }
  }
  return b;
}

// False when the file could not be written whole.
inline bool WritePpm(const std::string& path, const Surface& s) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << s.width << " " << s.height << "\n255\n";
  std::vector<char> row(static_cast<std::size_t>(s.width) * 3);
  for (int y = 0; y < s.height; ++y) {
    const std::uint8_t* in = s.PictureRow(y);
    for (int x = 0; x < s.width; ++x) {
      row[3 * x] = static_cast<char>(in[3 * x + 2]);
      row[3 * x + 1] = static_cast<char>(in[3 * x + 1]);
      row[3 * x + 2] = static_cast<char>(in[3 * x]);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

}  // namespace bench
