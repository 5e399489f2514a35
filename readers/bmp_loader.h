// Our BMP loader, standing in for the platform's image loader: reads a Windows
// or OS/2 bitmap file into a bottom-up surface of the file's own size.
//
// The surface keeps the file's depth where it can: 1, 2, 4 and 8 bits with
// the palette, 16 and 32 bits with the channel masks, 24 bits as it is.
// Run-length files, and palette files whose pixel data are cut short, come
// back as 24-bit surfaces, so that pixels no data reach are black rather than
// palette entry 0. ConvertTo24 brings any of them to 24 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/surface.h"

struct BmpLoadError {
  char text[112] = {};  // e.g. "BMP: unknown header size 20"
};

// Reads the file at path. Null on failure, with the reason in error when given.
// Pictures of more than maxPixels pixels are refused before anything is
// allocated for them.
Bitmap LoadBmpImage(const char* path, std::uint64_t maxPixels, BmpLoadError* error = nullptr) noexcept;

// The same on the bytes of a file already in memory.
Bitmap DecodeBmpImage(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                      BmpLoadError* error = nullptr) noexcept;
