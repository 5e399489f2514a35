// Device-independent surfaces: our stand-in for the platform's DIB sections.
//
// A surface is width x height pixels stored bottom-up (the first memory row is
// the bottom row of the picture), each row padded to a multiple of 4 bytes.
// 24-bit surfaces hold B, G, R per pixel; that is the only kind the system
// creates itself. The BMP loader also hands over 1, 2, 4, 8, 16 and 32-bit
// surfaces with their palette or channel masks, which ConvertTo24 brings to 24.
//
// Pixel access follows the platform's rules: (x, y) from the top-left, colours
// as COLORREF (R + 256 G + 65536 B), CLR_INVALID for a read outside, a write
// outside ignored. Writing CLR_INVALID inside stores black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using COLORREF = std::uint32_t;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}
constexpr unsigned GetRValue(COLORREF c) { return c & 0xFFu; }
constexpr unsigned GetGValue(COLORREF c) { return (c >> 8) & 0xFFu; }
constexpr unsigned GetBValue(COLORREF c) { return (c >> 16) & 0xFFu; }

// Frees memory that came from std::malloc / std::calloc.
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
using ByteBuffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// Zero-filled heap block, or null when the size is 0 or memory runs out.
ByteBuffer AllocZeroed(std::uint64_t bytes) noexcept;

// A heap block whose bytes are whatever the memory held, for a maker that
// writes every byte of it: a block the allocator reuses is not filled first.
// Large ones ask for huge pages as AllocZeroed's do. Null as AllocZeroed.
ByteBuffer AllocUnfilled(std::uint64_t bytes) noexcept;

// Bytes per row of a surface: bits rounded up to 32-bit words. 0 when it does
// not fit (the caller treats that as a failed creation).
std::uint64_t SurfaceRowBytes(std::int64_t width, int bitsPerPixel) noexcept;

struct Surface {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 24;
  std::size_t stride = 0;            // bytes per memory row
  ByteBuffer bits;                   // stride * height bytes, bottom row first
  std::vector<COLORREF> palette;     // 1, 2, 4 and 8 bits: the colour table
  std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;  // 16 and 32 bits

  std::uint8_t* Row(int memoryRow) noexcept { return bits.get() + static_cast<std::size_t>(memoryRow) * stride; }
  const std::uint8_t* Row(int memoryRow) const noexcept {
    return bits.get() + static_cast<std::size_t>(memoryRow) * stride;
  }
  // The row that shows at picture row y (0 = top).
  std::uint8_t* PictureRow(int y) noexcept { return Row(height - 1 - y); }
  const std::uint8_t* PictureRow(int y) const noexcept { return Row(height - 1 - y); }
  std::size_t ByteSize() const noexcept { return stride * static_cast<std::size_t>(height); }
};

// A bitmap handle: owned, null when creation failed.
using Bitmap = std::unique_ptr<Surface>;

// Creates a surface of the given depth, zero-filled (black, or palette index 0).
// Null for a width or height of 0 or less, an unsupported depth, or no memory.
Bitmap CreateSurface(int width, int height, int bitsPerPixel) noexcept;

inline bool InsideSurface(const Surface& s, int x, int y) noexcept {
  return static_cast<unsigned>(x) < static_cast<unsigned>(s.width) &&
         static_cast<unsigned>(y) < static_cast<unsigned>(s.height);
}

// Pixel access on a 24-bit surface.
inline COLORREF GetPixel(const Surface& s, int x, int y) noexcept {
  if (!InsideSurface(s, x, y)) return CLR_INVALID;
  const std::uint8_t* p = s.PictureRow(y) + static_cast<std::size_t>(x) * 3;
  return RGB(p[2], p[1], p[0]);
}

inline void SetPixel(Surface& s, int x, int y, COLORREF colour) noexcept {
  if (!InsideSurface(s, x, y)) return;
  if (colour == CLR_INVALID) colour = 0;
  std::uint8_t* p = s.PictureRow(y) + static_cast<std::size_t>(x) * 3;
  p[0] = static_cast<std::uint8_t>(GetBValue(colour));
  p[1] = static_cast<std::uint8_t>(GetGValue(colour));
  p[2] = static_cast<std::uint8_t>(GetRValue(colour));
}

// Reads any surface depth as a colour (palette and masks applied); CLR_INVALID
// outside. Slow path for the loader's surfaces; 24-bit code uses GetPixel.
COLORREF GetPixelAnyDepth(const Surface& s, int x, int y) noexcept;

// Block copy of the whole of source onto target at (0, 0), clipped to both;
// target must be 24 bits. Source may be of any depth.
void BitBlt(Surface& target, const Surface& source) noexcept;

// Fills the rectangle (x, y, w, h), clipped, of a 24-bit surface with one colour.
void FillRect(Surface& target, int x, int y, int w, int h, COLORREF colour) noexcept;

// Stretches the whole source onto the rectangle (x, y, w, h) of the target,
// clipped to the target, as the platform's default stretch mode does when it
// enlarges: each target pixel takes the source pixel it falls on (nearest,
// replicated). At equal size it is an exact copy. Both surfaces 24 bits.
void StretchBlt(Surface& target, int x, int y, int w, int h, const Surface& source) noexcept;
