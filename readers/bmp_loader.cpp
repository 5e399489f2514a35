// BMP files, as users have them.
//
// A 14-byte file header ("BM", file size, two reserved words, offset of the
// pixel data), then an information header whose first 4 bytes give its size:
//   12        OS/2 1.x core header: 16-bit width and height, palette of 3-byte
//             entries, no compression;
//   16, 64    OS/2 2.x: 32-bit width and height; the 64-byte form adds the
//             Windows fields (compression, colours used, ...); 4-byte entries;
//   40        Windows: compression, colours used; BI_BITFIELDS puts 3 masks
//             (BI_ALPHABITFIELDS 4) right after the header;
//   52, 56, 108, 124  its successors, which hold the masks themselves.
// Then the palette (1, 2, 4, 8 bits: the colours-used count, 0 meaning 2^bits)
// and the pixel rows, each padded to 4 bytes, bottom row first unless the
// height is negative. BI_RLE8 and BI_RLE4 code the rows as runs and escapes
// (end of line, end of bitmap, delta, literal runs); they are bottom-up only.
//
// Damage we recover from, and how: palette indexes beyond the palette show
// black; pixel data cut short leave the missing pixels black (a pixel only
// partly present counts as missing); run-length codes that leave pixels out,
// or run past the row or the picture, leave black what they did not reach.
#include "readers/bmp_loader.h"
#include "base/regular_file.h"
#include "base/split_over_threads.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;  // OS/2 2.x: Huffman 1D
constexpr std::uint32_t kBiJpeg = 4;       // OS/2 2.x: RLE24
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitfields = 6;

constexpr std::size_t kFileHeaderBytes = 14;

int Fail(BmpLoadError* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
int Fail(BmpLoadError* error, const char* format, ...) {
  if (error) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error->text, sizeof error->text, format, args);
    va_end(args);
  }
  return 0;
}

// Bounded little-endian reads over the file's bytes.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;

  bool Has(std::size_t n) const { return pos <= size && n <= size - pos; }
  bool U8(std::uint8_t& v) {
    if (!Has(1)) return false;
    v = data[pos++];
    return true;
  }
  bool U16(std::uint16_t& v) {
    if (!Has(2)) return false;
    v = static_cast<std::uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (!Has(4)) return false;
    v = std::uint32_t{data[pos]} | (std::uint32_t{data[pos + 1]} << 8) | (std::uint32_t{data[pos + 2]} << 16) |
        (std::uint32_t{data[pos + 3]} << 24);
    pos += 4;
    return true;
  }
  bool S32(std::int32_t& v) {
    std::uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<std::int32_t>(u);
    return true;
  }
  // Up to n bytes at the cursor: the pointer, and in available how many.
  const std::uint8_t* Bytes(std::size_t n, std::size_t& available) const {
    available = Has(n) ? n : size - std::min(pos, size);
    return data + std::min(pos, size);
  }
  void Skip(std::size_t n) { pos += n; }
};

struct BmpInfo {
  std::uint32_t headerSize = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t colorsUsed = 0;
  std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
  bool os2 = false;  // 12, 16 and 64-byte headers
};

bool KnownHeaderSize(std::uint32_t size) {
  switch (size) {
    case 12: case 16: case 64: case 40: case 52: case 56: case 108: case 124:
      return true;
    default:
      return false;
  }
}

const char* CompressionName(std::uint32_t c) {
  switch (c) {
    case kBiRgb: return "BI_RGB";
    case kBiRle8: return "BI_RLE8";
    case kBiRle4: return "BI_RLE4";
    case kBiBitfields: return "BI_BITFIELDS";
    default: return "BI_ALPHABITFIELDS";
  }
}

// Which depths each compression allows.
bool DepthGoesWith(std::uint32_t compression, unsigned bits) {
  switch (compression) {
    case kBiRgb: return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case kBiRle8: return bits == 8;
    case kBiRle4: return bits == 4;
    default: return bits == 16 || bits == 32;  // the two bit-field forms
  }
}

bool Contiguous(std::uint32_t mask) {
  if (mask == 0) return true;
  const std::uint32_t m = mask >> std::countr_zero(mask);
  return (m & (m + 1)) == 0;
}

// File header, information header and masks; all checks that need no pixel.
int ReadHeaders(Reader& r, BmpInfo& info, std::uint32_t& offBits, BmpLoadError* error) {
  std::uint8_t b, m;
  if (!r.U8(b) || !r.U8(m)) return Fail(error, "BMP: file too short for its header");
  if (b != 'B' || m != 'M') return Fail(error, "BMP: no BM signature");
  std::uint32_t fileSize;
  std::uint16_t reserved1, reserved2;
  if (!r.U32(fileSize) || !r.U16(reserved1) || !r.U16(reserved2) || !r.U32(offBits) || !r.U32(info.headerSize)) {
    return Fail(error, "BMP: file too short for its header");
  }
  if (!KnownHeaderSize(info.headerSize)) return Fail(error, "BMP: unknown header size %u", info.headerSize);
  if (!r.Has(info.headerSize - 4)) return Fail(error, "BMP: file too short for its header");
  const std::size_t headerEnd = r.pos + (info.headerSize - 4);

  if (info.headerSize == 12) {
    std::uint16_t w = 0, h = 0;
    r.U16(w), r.U16(h), r.U16(info.planes), r.U16(info.bitCount);
    info.width = w;
    info.height = h;
    info.os2 = true;
  } else {
    r.S32(info.width), r.S32(info.height), r.U16(info.planes), r.U16(info.bitCount);
    info.os2 = info.headerSize == 16 || info.headerSize == 64;
    if (info.headerSize >= 40) {
      std::uint32_t sizeImage, xPels, yPels, important;
      r.U32(info.compression), r.U32(sizeImage), r.U32(xPels), r.U32(yPels), r.U32(info.colorsUsed),
          r.U32(important);
    }
    if (info.headerSize >= 52 && !info.os2) r.U32(info.redMask), r.U32(info.greenMask), r.U32(info.blueMask);
  }
  r.pos = headerEnd;

  if (info.planes != 1) return Fail(error, "BMP: %u planes, must be 1", info.planes);
  if (info.width == 0) return Fail(error, "BMP: width 0");
  if (info.width < 0) return Fail(error, "BMP: negative width %d", info.width);
  if (info.height == 0) return Fail(error, "BMP: height 0");
  if (info.height == INT32_MIN) return Fail(error, "BMP: height %d out of range", info.height);

  const std::uint32_t c = info.compression;
  if (info.os2 && c == kBiBitfields) return Fail(error, "BMP: OS/2 Huffman compression not supported");
  if (info.os2 && c == kBiJpeg) return Fail(error, "BMP: OS/2 RLE24 compression not supported");
  if (c == kBiJpeg) return Fail(error, "BMP: embedded JPEG not supported");
  if (c == kBiPng) return Fail(error, "BMP: embedded PNG not supported");
  const unsigned bits = info.bitCount;
  if (!DepthGoesWith(kBiRgb, bits)) return Fail(error, "BMP: bit depth %u not supported", bits);
  if (c != kBiRgb && c != kBiRle8 && c != kBiRle4 && c != kBiBitfields && c != kBiAlphaBitfields) {
    return Fail(error, "BMP: compression %u not supported", c);
  }
  if (info.headerSize == 12 && (bits == 16 || bits == 32)) {
    return Fail(error, "BMP: bit depth %u not allowed with the 12-byte header", bits);
  }
  if (!DepthGoesWith(c, bits)) return Fail(error, "BMP: %s does not go with bit depth %u", CompressionName(c), bits);
  if ((c == kBiRle8 || c == kBiRle4) && info.height < 0) {
    return Fail(error, "BMP: top-down run-length pictures not allowed");
  }

  if (c == kBiBitfields || c == kBiAlphaBitfields) {
    if (info.headerSize == 40) {  // the masks follow the header
      std::uint32_t alpha;
      if (!r.U32(info.redMask) || !r.U32(info.greenMask) || !r.U32(info.blueMask) ||
          (c == kBiAlphaBitfields && !r.U32(alpha))) {
        return Fail(error, "BMP: file too short for its colour masks");
      }
    }
    for (std::uint32_t mask : {info.redMask, info.greenMask, info.blueMask}) {
      if (!Contiguous(mask)) return Fail(error, "BMP: colour mask 0x%08X is not contiguous", mask);
      if (bits == 16 && mask > 0xFFFFu) return Fail(error, "BMP: colour mask 0x%08X does not fit 16 bits", mask);
    }
  } else if (bits == 16) {
    info.redMask = 0x7C00, info.greenMask = 0x03E0, info.blueMask = 0x001F;
  } else if (bits == 32) {
    info.redMask = 0xFF0000, info.greenMask = 0x00FF00, info.blueMask = 0x0000FF;
  }
  return 1;
}

// Where the palette ends and the pixels begin. The palette is cut short when
// the pixel offset says so, or when the file ends first.
bool ReadPalette(Reader& r, const BmpInfo& info, std::uint32_t offBits, Surface& s, std::size_t& dataStart) {
  const std::size_t entryBytes = info.headerSize == 12 ? 3 : 4;
  const std::size_t paletteStart = r.pos;
  std::size_t entries = 0;
  if (info.bitCount <= 8) {
    const std::size_t full = std::size_t{1} << info.bitCount;
    entries = (info.headerSize == 12 || info.headerSize == 16 || info.colorsUsed == 0)
                  ? full
                  : std::min<std::size_t>(info.colorsUsed, full);
  }
  std::size_t paletteEnd = paletteStart + entries * entryBytes;
  if (offBits >= paletteStart && offBits < paletteEnd) {
    entries = (offBits - paletteStart) / entryBytes;
    paletteEnd = offBits;
  }
  // An offset pointing into the headers cannot be right; take the palette's end.
  dataStart = offBits < paletteStart ? paletteEnd : offBits;

  entries = std::min<std::size_t>(entries, (r.size > paletteStart ? r.size - paletteStart : 0) / entryBytes);
  try {
    s.palette.resize(entries);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* e = r.data + paletteStart + i * entryBytes;
    s.palette[i] = RGB(e[2], e[1], e[0]);
  }
  return true;
}

COLORREF PaletteColour(const std::vector<COLORREF>& palette, unsigned index) {
  return index < palette.size() ? palette[index] : 0;
}

// Runs and escapes of BI_RLE8 / BI_RLE4, drawn onto a black 24-bit surface.
template <class Codes>
void DecodeRle(Codes& r, bool rle4, const std::vector<COLORREF>& palette, Surface& s) {
  const std::uint64_t w = static_cast<std::uint64_t>(s.width), h = static_cast<std::uint64_t>(s.height);
  std::uint64_t x = 0, y = 0;  // y counts rows from the bottom, as the codes do
  auto put = [&](unsigned index) {
    if (x < w && y < h) {
      const COLORREF c = PaletteColour(palette, index);
      std::uint8_t* p = s.Row(static_cast<int>(y)) + 3 * x;
      p[0] = static_cast<std::uint8_t>(GetBValue(c));
      p[1] = static_cast<std::uint8_t>(GetGValue(c));
      p[2] = static_cast<std::uint8_t>(GetRValue(c));
    }
    ++x;
  };
  std::uint8_t count, value;
  std::uint64_t codes = 0;
  while (y < h && r.U8(count) && r.U8(value)) {
    if ((++codes & 0xFFFF) == 0 && StopRequested()) break;  // the load then fails as stopped
    if (count > 0) {  // a run of count pixels
      for (unsigned k = 0; k < count && x < w; ++k) put(rle4 ? ((k & 1) ? value & 15u : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta: move right and up
      std::uint8_t dx, dy;
      if (!r.U8(dx) || !r.U8(dy)) break;
      x += dx;
      y += dy;
    } else {  // literal pixels, padded to a 16-bit boundary
      const unsigned n = value;
      const std::size_t bytes = rle4 ? (n + 1) / 2 : n;
      std::size_t available = 0;
      const std::uint8_t* p = r.Bytes(bytes, available);
      for (unsigned k = 0; k < n; ++k) {
        const std::size_t byte = rle4 ? k / 2 : k;
        if (byte >= available) break;
        put(rle4 ? ((k & 1) ? p[byte] & 15u : p[byte] >> 4) : p[byte]);
      }
      if (available < bytes) break;
      r.Skip(bytes + (bytes & 1));
    }
  }
}

// The memory row that file row r lands in.
int MemoryRow(const Surface& s, std::uint64_t fileRow, bool topDown) {
  return topDown ? s.height - 1 - static_cast<int>(fileRow) : static_cast<int>(fileRow);
}

// Pixel rows as stored, into a surface of the file's depth. Only whole pixels
// are copied; returns how many bytes of rows the data held.
std::uint64_t CopyRows(const std::uint8_t* data, std::uint64_t available, bool topDown, Surface& s) {
  const std::uint64_t rowBytes = s.stride;
  const unsigned bits = static_cast<unsigned>(s.bitsPerPixel);
  const std::uint64_t used = std::min<std::uint64_t>(available, rowBytes * static_cast<std::uint64_t>(s.height));
  for (std::uint64_t fileRow = 0; fileRow * rowBytes < used; ++fileRow) {
    std::uint64_t n = std::min(rowBytes, used - fileRow * rowBytes);
    if (bits >= 8) n -= n % (bits / 8);
    std::memcpy(s.Row(MemoryRow(s, fileRow, topDown)), data + fileRow * rowBytes, static_cast<std::size_t>(n));
  }
  return used;
}

// After the first used bytes of rows went into the surface whole: clears what
// CopyRows would have left out, the bytes of a pixel not wholly present (in
// the last row, and for 24 bits the row padding that is no whole pixel).
void ClearPartialPixels(std::uint64_t used, bool topDown, Surface& s) {
  const unsigned bits = static_cast<unsigned>(s.bitsPerPixel);
  if (bits < 8 || used == 0) return;
  const std::uint64_t rowBytes = s.stride, pixelBytes = bits / 8;
  const std::uint64_t rows = (used + rowBytes - 1) / rowBytes;
  // Only the last row can be short; the others all lose rowBytes % pixelBytes.
  const std::uint64_t first = rowBytes % pixelBytes ? 0 : rows - 1;
  for (std::uint64_t fileRow = first; fileRow < rows; ++fileRow) {
    const std::uint64_t n = std::min(rowBytes, used - fileRow * rowBytes);
    const std::uint64_t cut = n % pixelBytes;
    if (cut) std::memset(s.Row(MemoryRow(s, fileRow, topDown)) + (n - cut), 0, static_cast<std::size_t>(cut));
  }
}

// A palette surface whose data ended early: brought to 24 bits with every
// pixel the data did not reach black (palette entry 0 need not be black).
Bitmap BlackenMissing(const Surface& indexed, std::uint64_t usedBytes, bool topDown) {
  Bitmap out = CreateSurface(indexed.width, indexed.height, 24);
  if (!out) return nullptr;
  BitBlt(*out, indexed);
  const std::uint64_t rowBytes = indexed.stride;
  const std::uint64_t fullRows = usedBytes / rowBytes;
  const std::uint64_t tailPixels = (usedBytes % rowBytes) * 8 / static_cast<unsigned>(indexed.bitsPerPixel);
  for (std::uint64_t fileRow = fullRows; fileRow < static_cast<std::uint64_t>(indexed.height); ++fileRow) {
    const int y = topDown ? static_cast<int>(fileRow) : indexed.height - 1 - static_cast<int>(fileRow);
    const int firstMissing =
        fileRow == fullRows ? static_cast<int>(std::min<std::uint64_t>(tailPixels, indexed.width)) : 0;
    FillRect(*out, firstMissing, y, indexed.width - firstMissing, 1, 0);
  }
  return out;
}

// The pixel data of a file whose bytes are all in memory.
struct MemoryPixels {
  const std::uint8_t* data;
  std::size_t size;

  bool Rows(std::uint64_t dataStart, std::uint64_t used, bool topDown, Surface& s, BmpLoadError*) const {
    CopyRows(data + std::min<std::uint64_t>(dataStart, size), used, topDown, s);
    return true;
  }
  bool RunLength(std::uint64_t dataStart, bool rle4, const std::vector<COLORREF>& palette, Surface& s,
                 BmpLoadError*) const {
    Reader r{data, size, static_cast<std::size_t>(std::min<std::uint64_t>(dataStart, size))};
    DecodeRle(r, rle4, palette, s);
    return true;
  }
};

// Reads the byte ranges of the pieces from the file at offset, in order. False
// when the file ends before they are full, or a read fails.
bool ReadPieces(int fd, std::uint64_t offset, iovec* pieces, int count) {
  while (count > 0) {
    const ssize_t got = ::preadv(fd, pieces, std::min(count, IOV_MAX), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    offset += static_cast<std::uint64_t>(got);
    for (std::size_t left = static_cast<std::size_t>(got); left > 0;) {
      const std::size_t take = std::min(left, pieces->iov_len);
      pieces->iov_base = static_cast<std::uint8_t*>(pieces->iov_base) + take;
      pieces->iov_len -= take;
      left -= take;
      if (pieces->iov_len == 0) ++pieces, --count;
    }
  }
  return true;
}

// Run-length codes read from the file a chunk at a time, as DecodeRle takes
// them: codes need not end before the file does, so the file is never held.
struct FileCodes {
  int fd;
  std::uint64_t offset;  // of the next byte not yet in the chunk
  std::uint64_t end;     // the file's size; where a failed read stopped
  bool failed = false;   // a read failed, or the file shrank
  std::size_t start = 0, stop = 0;
  std::uint8_t chunk[std::size_t{1} << 16];

  // Brings up to n bytes (a literal run at the most) into the chunk; how many.
  std::size_t Ensure(std::size_t n) {
    if (stop - start >= n) return n;
    std::memmove(chunk, chunk + start, stop - start);
    stop -= start;
    start = 0;
    while (stop < n && offset < end) {
      const std::uint64_t want = std::min<std::uint64_t>(sizeof chunk - stop, end - offset);
      const ssize_t got = ::pread(fd, chunk + stop, static_cast<std::size_t>(want), static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failed = true;
        end = offset;
        break;
      }
      stop += static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return std::min(n, stop - start);
  }
  bool U8(std::uint8_t& v) {
    if (!Ensure(1)) return false;
    v = chunk[start++];
    return true;
  }
  const std::uint8_t* Bytes(std::size_t n, std::size_t& available) {
    available = Ensure(n);
    return chunk + start;
  }
  void Skip(std::size_t n) {
    const std::size_t held = std::min(n, stop - start);
    start += held;
    offset += n - held;  // past the end, every later read finds nothing
  }
};

// The pixel data of a file still on disk: rows are read straight into their
// place in the surface, which saves holding and copying the whole file.
struct FilePixels {
  int fd;
  std::uint64_t size;

  bool Rows(std::uint64_t dataStart, std::uint64_t used, bool topDown, Surface& s, BmpLoadError* error) const {
    if (used == 0) return true;
    const std::uint64_t rowBytes = s.stride;
    const std::uint64_t rows = (used + rowBytes - 1) / rowBytes;
    std::atomic<bool> whole{true};
    SplitOverThreads(rows, used, [&](std::uint64_t first, std::uint64_t last) {
      const std::uint64_t end = std::min(last * rowBytes, used);
      if (!topDown) {  // file rows are memory rows, in order
        iovec band{s.Row(static_cast<int>(first)), static_cast<std::size_t>(end - first * rowBytes)};
        if (!ReadPieces(fd, dataStart + first * rowBytes, &band, 1)) whole = false;
        return;
      }
      constexpr int kBatch = 256;
      iovec batch[kBatch];
      for (std::uint64_t fileRow = first; fileRow < last;) {
        const std::uint64_t offset = dataStart + fileRow * rowBytes;
        int count = 0;
        for (; count < kBatch && fileRow < last; ++count, ++fileRow) {
          batch[count] = {s.Row(MemoryRow(s, fileRow, true)),
                          static_cast<std::size_t>(std::min(rowBytes, end - fileRow * rowBytes))};
        }
        if (!ReadPieces(fd, offset, batch, count)) {
          whole = false;
          return;
        }
      }
    });
    if (!whole) return Fail(error, "cannot read the whole file");
    ClearPartialPixels(used, topDown, s);
    return true;
  }
  bool RunLength(std::uint64_t dataStart, bool rle4, const std::vector<COLORREF>& palette, Surface& s,
                 BmpLoadError* error) const {
    // Default-initialised: the chunk is filled before it is read.
    std::unique_ptr<FileCodes> codes(new (std::nothrow) FileCodes);
    if (!codes) return Fail(error, "out of memory");
    codes->fd = fd;
    codes->offset = dataStart;
    codes->end = size;
    DecodeRle(*codes, rle4, palette, s);
    if (codes->failed) return Fail(error, "cannot read the whole file");
    return true;
  }
};

// headers reads the file from its start (it need hold no more than the
// headers and the palette); size is the whole file's.
template <class Pixels>
Bitmap Decode(Reader headers, std::uint64_t size, const Pixels& source, std::uint64_t maxPixels,
              BmpLoadError* error) {
  Reader& r = headers;
  BmpInfo info;
  std::uint32_t offBits = 0;
  if (!ReadHeaders(r, info, offBits, error)) return nullptr;

  const bool topDown = info.height < 0;
  const std::int32_t height = topDown ? -info.height : info.height;
  const std::uint64_t pixels = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(height);
  if (pixels > maxPixels) {
    Fail(error, "BMP: picture too large (%lld x %lld)", static_cast<long long>(info.width),
         static_cast<long long>(height));
    return nullptr;
  }

  const bool rle = info.compression == kBiRle8 || info.compression == kBiRle4;
  // Run-length pictures are drawn straight in 24 bits, so that what no code
  // reaches stays black.
  Bitmap s = CreateSurface(info.width, height, rle ? 24 : info.bitCount);
  std::vector<COLORREF> palette;
  std::size_t dataStart = 0;
  if (!s || !ReadPalette(r, info, offBits, *s, dataStart)) {
    Fail(error, "out of memory");
    return nullptr;
  }
  s->redMask = info.redMask, s->greenMask = info.greenMask, s->blueMask = info.blueMask;
  const std::uint64_t available = dataStart < size ? size - dataStart : 0;

  if (rle) {
    palette.swap(s->palette);
    if (!source.RunLength(dataStart, info.compression == kBiRle4, palette, *s, error)) return nullptr;
    return s;
  }
  const std::uint64_t used = std::min<std::uint64_t>(available, s->ByteSize());
  if (!source.Rows(dataStart, used, topDown, *s, error)) return nullptr;
  if (info.bitCount <= 8 && used < s->ByteSize()) {
    Bitmap out = BlackenMissing(*s, used, topDown);
    if (!out) Fail(error, "out of memory");
    return out;
  }
  return s;
}

// Bytes read from the start of a file for its headers: enough for the largest
// header, its masks and a palette of 256 four-byte entries.
constexpr std::size_t kHeadBytes = 4096;
static_assert(kHeadBytes >= kFileHeaderBytes + 124 + 16 + 256 * 4);

}  // namespace

Bitmap DecodeBmpImage(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                      BmpLoadError* error) noexcept {
  if (!data) size = 0;
  static const std::uint8_t kNothing = 0;
  const MemoryPixels whole{data ? data : &kNothing, size};
  return Decode(Reader{whole.data, size}, size, whole, maxPixels, error);
}

Bitmap LoadBmpImage(const char* path, std::uint64_t maxPixels, BmpLoadError* error) noexcept {
  RegularFile file;
  const char* why = nullptr;
  // Any size: only the headers, the palette and the picture's bytes are read.
  if (!file.Open(path, &why, RegularFile::kAnySize)) {
    Fail(error, "%s", why);
    return nullptr;
  }
  const std::uint64_t size = file.size();
  // The headers and palette from the first bytes; a small file is read whole.
  std::uint8_t head[kHeadBytes];
  const std::size_t headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes));
  iovec start{head, headBytes};
  if (headBytes && !ReadPieces(file.fd(), 0, &start, 1)) {
    Fail(error, "cannot read the whole file");
    return nullptr;
  }
  if (size <= kHeadBytes) {
    const MemoryPixels whole{head, headBytes};
    return Decode(Reader{head, headBytes}, size, whole, maxPixels, error);
  }
  return Decode(Reader{head, headBytes}, size, FilePixels{file.fd(), size}, maxPixels, error);
}
