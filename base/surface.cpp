/*
 * Allocates surfaces and reads, converts and draws their pixels. CreateSurface gives a zeroed
 * block whose rows are padded to 32 bits; the drawing functions write to 24-bit targets only, clip
 * to both surfaces or to the target, and reach rows through PictureRow. GetPixelAnyDepth defines
 * the colour of a pixel at each depth, and BitBlt gets the same colours faster through
 * RowConverter, so a change to palette, mask or rounding rules must be made in both.
 */
#include "base/surface.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr std::uint64_t kMaxBlock = std::uint64_t{1} << 40;  // far beyond any picture we accept

bool SupportedDepth(int bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Scales a masked channel value to 0..255, rounding to nearest.
unsigned ScaleMasked(std::uint32_t value, std::uint32_t mask) {
  // A zero mask must leave here: its shift would be 32 and its maximum 0, the divisor below.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint64_t m = mask >> shift;
  const std::uint64_t v = (value & mask) >> shift;
  // Half the maximum is added before dividing, to round: 16 in a 5-bit field gives (4080 + 15) /
  // 31 = 132.
  return static_cast<unsigned>((v * 255 + m / 2) / m);
}

// A picture's block is touched page by page as it is first written, and each
// 4 KiB page fault costs far more than filling the page. Asking for 2 MiB
// pages where the system offers them (transparent huge pages) cuts the faults
// 512-fold. Large blocks come straight from mmap, still untouched, so the
// advice comes before any page is made; on a system without huge pages it is
// ignored.
constexpr std::uint64_t kHugePage = std::uint64_t{1} << 21;
// A block of this length holds at least one whole aligned 2 MiB page wherever it starts.
constexpr std::uint64_t kAdviseFrom = 2 * kHugePage;

void AdviseHugePages(void* block, std::uint64_t bytes) {
  if (bytes < kAdviseFrom) return;
  // The start is rounded up and the end down, so the advice covers only huge pages wholly inside
  // the block, never a neighbour's memory. A block from 3 to 9 MiB is advised from 4 to 8.
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kHugePage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

// Null for 0 bytes, for more than kMaxBlock and when memory is short, so callers have one failure
// to test.
ByteBuffer AllocZeroed(std::uint64_t bytes) noexcept {
  if (bytes == 0 || bytes > kMaxBlock) return nullptr;
  // calloc hands over a fresh mapping of a large block without writing it.
  void* block = std::calloc(static_cast<std::size_t>(bytes), 1);
  if (block) AdviseHugePages(block, bytes);
  return ByteBuffer(static_cast<std::uint8_t*>(block));
}

// Fails as AllocZeroed does, but the bytes are indeterminate: the caller must write each one
// before reading it.
ByteBuffer AllocUnfilled(std::uint64_t bytes) noexcept {
  if (bytes == 0 || bytes > kMaxBlock) return nullptr;
  void* block = std::malloc(static_cast<std::size_t>(bytes));
  if (block) AdviseHugePages(block, bytes);
  return ByteBuffer(static_cast<std::uint8_t*>(block));
}

std::uint64_t SurfaceRowBytes(std::int64_t width, int bitsPerPixel) noexcept {
  if (width <= 0 || bitsPerPixel <= 0) return 0;
  const std::uint64_t bits = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitsPerPixel);
  // Rounds up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, so 4 words or 16 bytes.
  return ((bits + 31) / 32) * 4;
}

Bitmap CreateSurface(int width, int height, int bitsPerPixel) noexcept {
  if (width <= 0 || height <= 0 || !SupportedDepth(bitsPerPixel)) return nullptr;
  const std::uint64_t stride = SurfaceRowBytes(width, bitsPerPixel);
  const std::uint64_t total = stride * static_cast<std::uint64_t>(height);
  // Dividing back shows that the product did not wrap before it is used as the block's size.
  if (stride == 0 || total / stride != static_cast<std::uint64_t>(height)) return nullptr;
  // make_unique can throw, and an exception leaving this noexcept function would end the process.
  try {
    auto s = std::make_unique<Surface>();
    s->bits = AllocZeroed(total);
    if (!s->bits) return nullptr;
    s->width = width;
    s->height = height;
    s->bitsPerPixel = bitsPerPixel;
    s->stride = static_cast<std::size_t>(stride);
    return s;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

COLORREF GetPixelAnyDepth(const Surface& s, int x, int y) noexcept {
  if (!InsideSurface(s, x, y) || !s.bits) return CLR_INVALID;
  const std::uint8_t* row = s.PictureRow(y);
  auto fromPalette = [&](unsigned index) -> COLORREF {
    // An index past a short palette reads as black. The mask clears the top byte, so no palette
    // entry can look like CLR_INVALID.
    return index < s.palette.size() ? (s.palette[index] & 0xFFFFFFu) : 0;
  };
  switch (s.bitsPerPixel) {
    case 1:
    case 2:
    case 4: {
      const int bits = s.bitsPerPixel;
      const std::size_t bitPos = static_cast<std::size_t>(x) * bits;
      const unsigned byte = row[bitPos / 8];
      // The leftmost pixel sits in the highest bits: at 2 bits, x = 1 has bitPos 2 and shift 4.
      const unsigned shift = 8 - bits - static_cast<unsigned>(bitPos % 8);
      return fromPalette((byte >> shift) & ((1u << bits) - 1));
    }
    case 8:
      return fromPalette(row[x]);
    case 16:
    case 32: {
      std::uint32_t v = 0;
      std::uint32_t r = s.redMask, g = s.greenMask, b = s.blueMask;
      if (s.bitsPerPixel == 16) {
        v = row[2 * x] | (row[2 * x + 1] << 8);
        // The 5-5-5 default applies only when all three masks are 0; if just one is set, the other
        // channels read as 0.
        if ((r | g | b) == 0) r = 0x7C00, g = 0x03E0, b = 0x001F;
      } else {
        const std::uint8_t* p = row + 4 * static_cast<std::size_t>(x);
        // The top byte is widened to unsigned first, since shifting it as an int could reach the
        // sign bit.
        v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        if ((r | g | b) == 0) r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
      }
      return RGB(ScaleMasked(v, r), ScaleMasked(v, g), ScaleMasked(v, b));
    }
    case 24:
      return GetPixel(s, x, y);
    default:
      return CLR_INVALID;
  }
}

namespace {

// Rows of a palette, 16 or 32-bit surface as 24-bit B, G, R, giving for each
// pixel what GetPixelAnyDepth gives, without its per-pixel lookups: the
// palette as ready B, G, R bytes, and each channel's scaling as a table.
class RowConverter {
 public:
  // The tables are made once from the palette or masks, so later changes to those are not seen.
  // The surface is held by reference and must outlive the converter.
  explicit RowConverter(const Surface& s) : s_(s) {
    const int bits = s.bitsPerPixel;
    if (bits <= 8) {
      // All 256 entries are filled, black past the palette's end, so Row can index with any byte
      // unchecked.
      for (unsigned i = 0; i < 256; ++i) {
        const COLORREF c = i < s.palette.size() ? (s.palette[i] & 0xFFFFFFu) : 0;
        bgr_[i][0] = static_cast<std::uint8_t>(GetBValue(c));
        bgr_[i][1] = static_cast<std::uint8_t>(GetGValue(c));
        bgr_[i][2] = static_cast<std::uint8_t>(GetRValue(c));
      }
      return;
    }
    std::uint32_t masks[3] = {s.blueMask, s.greenMask, s.redMask};
    if ((masks[0] | masks[1] | masks[2]) == 0) {
      if (bits == 16) masks[0] = 0x001F, masks[1] = 0x03E0, masks[2] = 0x7C00;
      else masks[0] = 0x0000FF, masks[1] = 0x00FF00, masks[2] = 0xFF0000;
    }
    for (int c = 0; c < 3; ++c) {
      Channel& ch = channels_[c];
      ch.mask = masks[c];
      if (ch.mask == 0) continue;
      ch.shift = std::countr_zero(ch.mask);
      // Mask, shift and maximum are set before the table is tried, because Masked divides by the
      // maximum when there is no table.
      ch.maximum = ch.mask >> ch.shift;
      if (ch.maximum <= 0xFFFF) {  // the usual fields of up to 16 bits: a table
        try {
          ch.table.resize(ch.maximum + 1);
        } catch (const std::bad_alloc&) {
          // Without memory the table stays empty, and this channel gives the same values by
          // division, only slower.
          continue;
        }
        for (std::uint64_t v = 0; v <= ch.maximum; ++v) {
          ch.table[v] = static_cast<std::uint8_t>((v * 255 + ch.maximum / 2) / ch.maximum);
        }
      }
    }
  }

  // Picture row y, the first w pixels, into dst.
  void Row(int y, int w, std::uint8_t* dst) const {
    // Nothing is checked here: w must not pass the surface's width, and dst needs 3 * w bytes.
    const std::uint8_t* row = s_.PictureRow(y);
    switch (s_.bitsPerPixel) {
      case 1: case 2: case 4: {
        const unsigned bits = static_cast<unsigned>(s_.bitsPerPixel);
        const unsigned perByte = 8 / bits, low = (1u << bits) - 1;
        for (int x = 0; x < w; ++x, dst += 3) {
          // For x = 5 at 2 bits, the pixel is the second in byte 1, with shift 8 - 2 - 2 = 4.
          const unsigned shift = 8 - bits - (static_cast<unsigned>(x) % perByte) * bits;
          Put(dst, bgr_[(row[static_cast<unsigned>(x) / perByte] >> shift) & low]);
        }
        break;
      }
      case 8:
        for (int x = 0; x < w; ++x, dst += 3) Put(dst, bgr_[row[x]]);
        break;
      case 16:
        for (int x = 0; x < w; ++x, dst += 3) {
          Masked(dst, static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8)));
        }
        break;
      default: {  // 32
        const std::uint8_t* p = row;
        for (int x = 0; x < w; ++x, p += 4, dst += 3) {
          Masked(dst, p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
        }
      }
    }
  }

 private:
  struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t maximum = 0;
    std::vector<std::uint8_t> table;  // empty: scale by division
  };

  static void Put(std::uint8_t* dst, const std::uint8_t (&bgr)[3]) {
    dst[0] = bgr[0], dst[1] = bgr[1], dst[2] = bgr[2];
  }

  void Masked(std::uint8_t* dst, std::uint32_t v) const {
    for (int c = 0; c < 3; ++c) {
      const Channel& ch = channels_[c];
      if (ch.mask == 0) {
        dst[c] = 0;
        continue;
      }
      const std::uint64_t field = (v & ch.mask) >> ch.shift;
      dst[c] =
          ch.table.empty() ? static_cast<std::uint8_t>((field * 255 + ch.maximum / 2) / ch.maximum) : ch.table[field];
    }
  }

  const Surface& s_;
  std::uint8_t bgr_[256][3] = {};
  Channel channels_[3];  // blue, green, red: the order of the bytes written
};

}  // namespace

// Copies the common top left part at its own size; target pixels beyond the source keep what they
// had.
void BitBlt(Surface& target, const Surface& source) noexcept {
  if (!target.bits || !source.bits || target.bitsPerPixel != 24) return;
  const int w = std::min(target.width, source.width);
  const int h = std::min(target.height, source.height);
  if (w <= 0 || h <= 0) return;
  if (source.bitsPerPixel == 24) {
    for (int y = 0; y < h; ++y) {
      // Only the pixels are copied, not the row padding, since the two strides may differ. The
      // surfaces must not share memory, as memcpy allows no overlap.
      std::memcpy(target.PictureRow(y), source.PictureRow(y), static_cast<std::size_t>(w) * 3);
    }
    return;
  }
  // Must come before RowConverter, whose Row takes any depth it does not name as 32 bits and would
  // read 4 bytes a pixel.
  if (!SupportedDepth(source.bitsPerPixel)) {  // what GetPixelAnyDepth cannot read shows black
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) SetPixel(target, x, y, GetPixelAnyDepth(source, x, y));
    }
    return;
  }
  const RowConverter convert(source);
  for (int y = 0; y < h; ++y) convert.Row(y, w, target.PictureRow(y));
}

void FillRect(Surface& target, int x, int y, int w, int h, COLORREF colour) noexcept {
  if (!target.bits || target.bitsPerPixel != 24) return;
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // Added in 64 bits, as x + w can pass the range of int. With x = -3 and w = 10, columns 0 to 6
  // are filled.
  const int x1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{x} + w, target.width));
  const int y1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{y} + h, target.height));
  if (x0 >= x1 || y0 >= y1) return;
  const std::uint8_t b = GetBValue(colour), g = GetGValue(colour), r = GetRValue(colour);
  for (int yy = y0; yy < y1; ++yy) {
    std::uint8_t* p = target.PictureRow(yy) + static_cast<std::size_t>(x0) * 3;
    for (int xx = x0; xx < x1; ++xx, p += 3) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
}

// Takes the nearest source pixel at or before each position, without blending. Positions are
// counted from the unclipped x and y, so a rectangle partly off the target shows the right part of
// the picture, not a shifted one.
void StretchBlt(Surface& target, int x, int y, int w, int h, const Surface& source) noexcept {
  if (!target.bits || !source.bits || target.bitsPerPixel != 24 || source.bitsPerPixel != 24) return;
  if (w <= 0 || h <= 0 || source.width <= 0 || source.height <= 0) return;
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{x} + w, target.width));
  const int y1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{y} + h, target.height));
  if (x0 >= x1 || y0 >= y1) return;
  // Source column of target column tx: (tx - x) * source.width / w, stepped
  // by its quotient and remainder so that no table of columns is needed.
  const std::int64_t first = std::int64_t{x0 - x} * source.width;
  // For 5 source columns over w = 3, the step is 1 with remainder 2, giving columns 0, 1 and 3.
  const std::int64_t firstColumn = first / w, firstRemainder = first % w;
  const std::int64_t step = source.width / w, stepRemainder = source.width % w;
  for (int ty = y0; ty < y1; ++ty) {
    // ty - y stays below h, so the row stays below source.height.
    const int sy = static_cast<int>(std::int64_t{ty - y} * source.height / h);
    const std::uint8_t* src = source.PictureRow(sy);
    std::uint8_t* dst = target.PictureRow(ty) + static_cast<std::size_t>(x0) * 3;
    // With equal widths and no clipping on the left, columns match one to one, even when the
    // height is scaled.
    if (w == source.width && x0 == x) {
      std::memcpy(dst, src, static_cast<std::size_t>(x1 - x0) * 3);
      continue;
    }
    std::int64_t column = firstColumn, remainder = firstRemainder;
    for (int tx = x0; tx < x1; ++tx, dst += 3) {
      const std::uint8_t* p = src + static_cast<std::size_t>(column) * 3;
      dst[0] = p[0];
      dst[1] = p[1];
      dst[2] = p[2];
      column += step;
      remainder += stepRemainder;
      // Both remainders are below w, so their sum is below 2 * w and one subtraction is enough.
      if (remainder >= w) remainder -= w, ++column;
    }
  }
}
