// Small real picture files in a fresh temporary folder, and the checks the
// flows' tests make on pictures. No test framework in here: the GoogleTest
// and the Qt Test programs both use it.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "writers/bmp_writer.h"
#include "convert/dispatch.h"
#include "image/dib.h"
#include "resources/resource.h"

// A colour that tells where it came from.
inline COLORREF PatternColour(int x, int y) { return RGB(x * 7 + 1, y * 13 + 2, (x + y) * 3 + 5); }

inline Bitmap PatternDib(int width, int height, COLORREF (*colour)(int, int) = PatternColour) {
  Bitmap dib = CreateDib24(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetPixel(*dib, x, y, colour(x, y));
  return dib;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Binary PPM (P6): the header as text, then R, G, B per pixel, top row first.
inline void WritePpm(const std::string& path, int width, int height, COLORREF (*colour)(int, int) = PatternColour) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const COLORREF c = colour(x, y);
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(GetRValue(c)), static_cast<std::uint8_t>(GetGValue(c)),
                                 static_cast<std::uint8_t>(GetBValue(c))});
    }
  WriteBytes(path, bytes);
}

// Binary PGM (P5): one grey byte per pixel, the pattern's green.
inline void WritePgm(const std::string& path, int width, int height) {
  const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bytes.push_back(static_cast<std::uint8_t>(GetGValue(PatternColour(x, y))));
  WriteBytes(path, bytes);
}

// Uncompressed 24-bit TGA, top row first (descriptor bit 5), B, G, R.
inline void WriteTga(const std::string& path, int width, int height, COLORREF (*colour)(int, int) = PatternColour) {
  std::vector<std::uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                                     static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8),
                                     24, 0x20};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const COLORREF c = colour(x, y);
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(GetBValue(c)), static_cast<std::uint8_t>(GetGValue(c)),
                                 static_cast<std::uint8_t>(GetRValue(c))});
    }
  WriteBytes(path, bytes);
}

// A 24-bit BMP of the pattern, as Save writes one.
inline void WriteBmpPicture(const std::string& path, int width, int height) {
  const Bitmap dib = PatternDib(width, height);
  WriteBmp(path, dib.get());
}

// A fresh folder under /tmp, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/swirlwarp_flows.XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // A path inside the folder; sub-folders named in it are made.
  std::string File(const std::string& relative) const {
    const std::filesystem::path full = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(full.parent_path());
    return full.string();
  }

 private:
  std::string path_;
};

// Whether two surfaces hold the same picture.
inline bool SamePicture(const Surface& a, const Surface& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (GetPixel(a, x, y) != GetPixel(b, x, y)) return false;
  return true;
}

// The options as the engine takes them, for the buttons given; mapped here
// rather than through the shell's table, so the tests check that table too.
inline ConvertOptions Options(int conversionButton, int filterButton, int zoom) {
  ConvertOptions options;
  options.conversion = conversionButton == IDC_RECT_TO_POLAR   ? Conversion::RectToPolar
                       : conversionButton == IDC_POLAR_TO_RECT ? Conversion::PolarToRect
                                                               : Conversion::None;
  options.filter = filterButton == IDC_FILTER_BOX        ? Filter::Box
                   : filterButton == IDC_FILTER_BILINEAR ? Filter::Bilinear
                                                         : Filter::None;
  options.zoom = zoom;
  return options;
}

// source converted into a new bitmap of its size with the given options.
inline Bitmap Converted(const Surface& source, const ConvertOptions& options) {
  Bitmap target = CreateDib24(source.width, source.height);
  ConvertPicture(options, &source, target.get());
  return target;
}

inline bool AllOneColour(const Surface& s, COLORREF colour) {
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (GetPixel(s, x, y) != colour) return false;
  return true;
}
