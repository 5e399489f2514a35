// PNG reader, on libpng, with the pixel data of plain pictures decoded here.
//
// libspng was tried first; on the benchmarks' 4000 x 3000 photo libpng (with
// its SIMD filters) decoded about 12 % faster here, so it is libpng's
// low-level API, without any of its colour transforms but the expansions:
// no gamma, no sRGB or ICC handling, samples as stored.
//
// libpng reads the header of every file (the signature, IHDR and the chunks
// before the pixels, with their checks) but a small picture's whose chunks
// are such that libpng would read them without a word (ReadPlainHeader):
// that one is read here, for libpng's set-up and reading of the header are
// most of a small file's time, and anything else in it goes to libpng as
// before. The pixels of a picture without interlacing are then decoded here (in about a third of libpng's time on a
// photo, which inflates with zlib and unfilters a row at a time): the IDAT
// data is read whole, its CRCs checked, inflated at once by libdeflate (which
// checks the Adler-32) into the pixel buffer, unfiltered (png_unfilter.h) and
// expanded to R, G, B row after row in that same buffer, each row's pixels
// written behind the raw rows still to be read; then the chunks after the
// pixels are walked to IEND. Only a file that libpng reads without a word
// goes this way to the end: at anything else (a CRC, the zlib stream, too
// little or too much data, a bad filter byte, a chunk after the pixels that
// is not a plain ancillary one) the file is read again by libpng alone, so
// that what it shows and every refusal's text stay libpng's. Large
// interlaced pictures, and those whose raw rows would hold more memory than
// libpng's way (DecodeHere's rule: most 16-bit RGB and RGBA ones), are
// libpng's.
//
// On libpng's way the library checks the file (chunk order and CRCs, the
// zlib stream and its Adler-32, IEND) and expands palette and low-depth grey
// pictures and grey to R, G, B. 16-bit pictures are read at 16 bits and
// reduced here, because the library's own reduction takes the high byte where
// every other reader of ours rounds. On both ways transparency (tRNS) is not
// applied and the alpha channel is stripped: the colour stored under a
// transparent pixel is what shows, as for every format we read.
//
// Before any pixel is decoded the header's size is checked against the
// shared pixel cap (the library's own limits set to it), and the IDAT
// chunks' total length against the bytes the picture needs: deflate expands
// at most 1032 to 1, so a file with fewer compressed bytes than that cannot
// hold the picture it claims and is refused before the pixels are allocated.
//
// The file is read up to IEND: nothing after the picture is read, whatever
// the file's size.
//
// Asked for the bitmap alone (Image::bitmapOnly, no kept samples), every way
// writes the bitmap's rows, B, G, R, and makes no picture of R, G, B rows:
// here, the raw rows are inflated into a block of their own that gives its
// pages back as the rows are unfiltered and expanded into the bitmap (each
// row's padding zeroed as it is written), so that the two hold about one
// picture; an interlaced picture's passes are put straight in their places;
// libpng writes 8-bit rows into the bitmap's, turned in place once whole, and
// 16-bit ones are reduced into it. Every pixel is written before a load
// succeeds (a PNG read never stops short with a part of its picture), so the
// bitmap's memory is not filled first.
//
// The library's errors jump back with setjmp; its messages become the
// reason and its warnings are dropped, so nothing is printed.
#include <libdeflate.h>
#include <png.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "base/split_over_threads.h"
#include "image/dib.h"
#include "image/rgb_swap.h"
#include "readers/png_reader.h"
#include "readers/png_unfilter.h"
#include "readers/reader_limits.h"

namespace {

constexpr std::uint64_t kDeflateMaxRatio = 1032;
// Ancillary chunks the library keeps (text, profiles) may use this much.
constexpr png_alloc_size_t kChunkLimit = png_alloc_size_t{64} << 20;
constexpr char kCutShort[] = "file cut short";
// Below this many bytes of pixels a thread costs more than building the
// bitmap after the decode.
constexpr std::uint64_t kAlongsideFrom = std::uint64_t{4} << 20;

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A chunk read through the file's window; a longer one straight to where it goes.
constexpr std::uint64_t kShortChunk = 4096;

struct ChunkWalk {
  std::uint64_t idatBytes = 0;  // IDAT data present in the file
};

// The chunks walked by their lengths (the library checks them properly when
// it decodes), up to IEND; a chunk cut short counts the bytes it has.
ChunkWalk WalkChunks(FileBuffer& file) {
  ChunkWalk walk;
  const std::uint64_t size = file.size;
  std::uint64_t pos = 8;  // after the signature
  std::uint64_t got = 0;
  std::uint64_t length = 0;
  std::uint8_t far[8];
  while (size >= 8 && pos <= size - 8) {
    // After a long chunk the header alone: the window would bring its next 64 KiB.
    const std::uint8_t* header = length < kShortChunk ? file.View(pos, 8, got) : (got = file.ReadAt(pos, far, 8), far);
    if (got < 8) break;  // the file shrank
    length = BigEndian32(header);
    const std::uint8_t* type = header + 4;
    const std::uint64_t present = std::min(length, size - pos - 8);
    if (type[0] == 'I' && type[1] == 'D' && type[2] == 'A' && type[3] == 'T') walk.idatBytes += present;
    if (type[0] == 'I' && type[1] == 'E' && type[2] == 'N' && type[3] == 'D') break;
    pos += 12 + length;  // at most 2^32 + pos: no wrap in 64 bits
  }
  return walk;
}

unsigned ChannelsOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // grey, palette
  }
}

// The file's bytes as the library reads them, and the library's last error.
struct Source {
  FileBuffer* file;
  std::uint64_t pos;
  char message[128];
};

void OnError(png_structp png, png_const_charp message) {
  auto* source = static_cast<Source*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message ? message : "error");
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  std::uint64_t got = 0;
  if (count <= FileBuffer::kWindowBytes) {
    const std::uint8_t* bytes = source->file->View(source->pos, count, got);
    if (got == count) std::memcpy(out, bytes, count);
  } else {
    got = source->file->ReadAt(source->pos, out, count);
  }
  if (got != count) png_error(png, kCutShort);
  source->pos += count;
}

inline std::uint8_t Reduce16(unsigned v) { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); }

// count big-endian 16-bit R, G, B pixels to R, G, B bytes.
void ReduceRgb16(const std::uint8_t* in, std::uint8_t* out, std::uint64_t count) {
  for (std::uint64_t i = 0; i < 3 * count; ++i, in += 2) out[i] = Reduce16((in[0] << 8) | in[1]);
}

struct Header {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  int passes = 1;  // of the rows, as the library reads them
};

// Reads up to the first IDAT and sets the expansions. 0 on an error, with
// the message in the Source the error handler was given. Nothing here has
// a destructor a jump would skip.
// keep: the file's own samples (Image::keepSamples): grey stays grey, alpha
// and tRNS become an alpha channel, 16-bit samples in the machine's order.
// A file of 8-bit RGB (or a palette) without tRNS holds nothing more than the
// bitmap: keep is then cleared and it is read as unasked, as fast.
int ReadHeader(png_structp png, png_infop info, Header& h, bool& keep) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_read_info(png, info);
  png_get_IHDR(png, info, &h.width, &h.height, &h.depth, &h.colourType, &h.interlace, nullptr, nullptr);
  const bool plainRgb8 = (h.colourType == PNG_COLOR_TYPE_PALETTE ||
                          (h.colourType == PNG_COLOR_TYPE_RGB && h.depth == 8)) &&
                         !png_get_valid(png, info, PNG_INFO_tRNS);
  if (plainRgb8) keep = false;
  if (h.colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (h.colourType == PNG_COLOR_TYPE_GRAY && h.depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (keep) {
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (h.depth == 16) png_set_swap(png);
#endif
    h.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return 1;
  }
  if (h.colourType == PNG_COLOR_TYPE_GRAY || h.colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // The expansions turn tRNS into alpha; that alpha goes as the file's own.
  if ((h.colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS)) png_set_strip_alpha(png);
  h.passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return 1;
}

// Decodes every row and reads on to IEND, which checks the last CRCs. The
// rows go where rowAt(y) says (as the library gives them: R, G, B at 8 or 16
// bits; one buffer for all of them, or a place for each row);
// an interlaced picture goes whole, pass after pass over every row (as
// png_read_image does, without its table of a pointer per row, which for a
// narrow picture outweighs the pixels). Without interlacing each row is
// handed to store once decoded.
// handed to store once decoded. 1 when done, 0 on the library's error, -1
// when asked to stop (checked every kStopCheckRows rows).
constexpr png_uint_32 kStopCheckRows = 64;
template <typename RowAt, typename Store>
int ReadRows(png_structp png, png_infop info, const RowAt& rowAt, int passes, png_uint_32 height,
             const Store& store) {
  if (setjmp(png_jmpbuf(png))) return 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (y % kStopCheckRows == 0 && StopRequested()) return -1;
      png_read_row(png, rowAt(y), nullptr);
      if (passes == 1) store(y);
    }
  }
  png_read_end(png, info);
  return 1;
}

// ReadRows into the bitmap's rows (PictureRows), as B, G, R: 8-bit rows as
// the library writes them (an interlaced pass only its own pixels of each),
// turned once whole; 16-bit ones through a row of their own (interlaced: the
// whole picture's, which the passes fill), reduced into the bitmap's. As
// ReadRows, or kNoMemory.
constexpr int kNoMemory = -2;
int ReadRowsIntoBitmap(png_structp png, png_infop info, const Header& h, std::uint64_t rowBytes,
                       const PictureRows& rows) {
  const bool interlaced = h.interlace != PNG_INTERLACE_NONE;
  if (h.depth != 16) {
    const int done = ReadRows(
        png, info, [&](png_uint_32 y) { return rows.Row(y); }, h.passes, h.height,
        [&](png_uint_32 y) { rows.ToBitmapOrder(y, y + 1); });
    if (done > 0 && interlaced) rows.ToBitmapOrder(0, h.height);
    return done;
  }
  ByteBuffer sixteen = AllocUnfilled(interlaced ? rowBytes * h.height : rowBytes);
  if (!sixteen) return kNoMemory;
  const std::uint64_t width = h.width;
  const auto reduce = [&](const std::uint8_t* in, png_uint_32 y) {
    std::uint8_t* out = rows.Row(y);
    for (std::uint64_t x = 0; x < width; ++x, out += 3, in += 6)
      for (unsigned k = 0; k < 3; ++k) out[2 - k] = Reduce16((in[2 * k] << 8) | in[2 * k + 1]);
  };
  std::uint8_t* const target = sixteen.get();
  const int done = ReadRows(
      png, info, [&](png_uint_32 y) { return interlaced ? target + y * rowBytes : target; }, h.passes, h.height,
      [&](png_uint_32 y) { reduce(target, y); });
  if (done > 0 && interlaced)
    for (png_uint_32 y = 0; y < h.height; ++y) reduce(target + y * rowBytes, y);
  return done;
}

// Builds the bitmap on a thread of its own from the rows decoded so far, so
// that the single-threaded decode and the bitmap overlap. With populate it
// first has the system map the pixels' pages (zeroed; no byte is changed),
// which the decoding thread would otherwise stop for as it reaches each one.
class BitmapAlongside {
 public:
  BitmapAlongside(const Image& image, std::uint32_t height, bool populate = true)
      : image_(image), height_(height), populate_(populate) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (...) {
      // No thread: the bitmap is built after the decode, as for every reader.
    }
  }
  // After a failure: the thread gives up.
  ~BitmapAlongside() {
    if (!thread_.joinable()) return;
    ready_.store(kGiveUp, std::memory_order_release);
    ready_.notify_one();
    thread_.join();
  }

  // Rows [0, rows) are decoded; the thread is woken every 16 rows, or each
  // time with every.
  void Decoded(std::uint32_t rows, bool every = false) {
    ready_.store(rows, std::memory_order_release);
    if (every || rows % 16 == 0 || rows == height_) ready_.notify_one();
  }
  // Once every row is decoded: the whole bitmap, or null if it could not be made.
  Bitmap Take() {
    if (thread_.joinable()) thread_.join();
    return built_ ? std::move(bitmap_) : nullptr;
  }

 private:
  static constexpr std::uint32_t kGiveUp = UINT32_MAX;  // beyond any height under the pixel cap

  void Run() {
    constexpr std::uintptr_t kPage = 4096;
    const auto first = reinterpret_cast<std::uintptr_t>(image_.pixels.get());
    const std::uintptr_t start = (first + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (first + 3ull * static_cast<std::uint32_t>(image_.width) * height_) & ~(kPage - 1);
    if (populate_ && end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    bitmap_ = CreateDib24(image_.width, image_.height);
    if (!bitmap_) return;
    std::uint32_t done = 0;
    while (done < height_) {
      const std::uint32_t ready = ready_.load(std::memory_order_acquire);
      if (ready == kGiveUp) return;
      if (ready > done) {
        image_.CopyRowsToBitmap(*bitmap_, done, ready);
        done = ready;
      } else {
        ready_.wait(ready, std::memory_order_acquire);
      }
    }
    built_ = true;
  }

  const Image& image_;
  const std::uint32_t height_;
  const bool populate_;
  std::atomic<std::uint32_t> ready_{0};
  Bitmap bitmap_;
  bool built_ = false;
  std::thread thread_;
};


// The decode of the pixel data here, for a picture without interlacing.

// How a row of unfiltered samples becomes R, G, B bytes.
enum class RowKind { kRgb8, kGrey8, kIndexed, kGrey16, kGreyAlpha8, kGreyAlpha16, kRgba8, kRgb16, kRgba16 };

struct RowLayout {
  RowKind kind = RowKind::kRgb8;
  unsigned bpp = 3;         // bytes of a pixel for the filters (1 below 8 bits)
  unsigned depth = 8;       // of an indexed row: bits of an index
  std::uint64_t bytes = 0;  // of a row, without its filter byte
  std::uint8_t table[256][4] = {};  // an indexed row's colours (R, G, B, 0): the palette, or the grey levels
};

// The layout of a picture the decode here takes, but a palette's colours;
// else false.
bool LayoutFor(const Header& h, RowLayout& layout) {
  const unsigned bits = ChannelsOf(h.colourType) * static_cast<unsigned>(h.depth);
  layout.bpp = bits < 8 ? 1 : bits / 8;
  layout.bytes = (std::uint64_t{h.width} * bits + 7) / 8;
  layout.depth = static_cast<unsigned>(h.depth);
  switch (h.colourType) {
    case PNG_COLOR_TYPE_RGB: layout.kind = h.depth == 16 ? RowKind::kRgb16 : RowKind::kRgb8; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: layout.kind = h.depth == 16 ? RowKind::kRgba16 : RowKind::kRgba8; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: layout.kind = h.depth == 16 ? RowKind::kGreyAlpha16 : RowKind::kGreyAlpha8; break;
    case PNG_COLOR_TYPE_GRAY:
      if (h.depth >= 8) {
        layout.kind = h.depth == 16 ? RowKind::kGrey16 : RowKind::kGrey8;
        break;
      }
      // 1, 2 and 4 bits: the level times 255 / (2^depth - 1), as libpng expands them.
      layout.kind = RowKind::kIndexed;
      for (unsigned v = 0, top = (1u << h.depth) - 1; v <= top; ++v) {
        const std::uint8_t g = static_cast<std::uint8_t>(v * 255 / top);
        layout.table[v][0] = layout.table[v][1] = layout.table[v][2] = g;
      }
      break;
    // An index past the palette shows black, as libpng expands it: the
    // table's zeros.
    case PNG_COLOR_TYPE_PALETTE: layout.kind = RowKind::kIndexed; break;
    default: return false;
  }
  return true;
}

// The same from libpng's reading of the header, the palette's colours too.
bool LayoutOf(png_structp png, png_infop info, const Header& h, RowLayout& layout) {
  if (!LayoutFor(h, layout)) return false;
  if (h.colourType != PNG_COLOR_TYPE_PALETTE) return true;
  png_colorp palette = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &palette, &count) != PNG_INFO_PLTE) return false;
  for (int i = 0; i < count && i < 256; ++i) {
    layout.table[i][0] = palette[i].red, layout.table[i][1] = palette[i].green, layout.table[i][2] = palette[i].blue;
  }
  return true;
}

// A row of width pixels as R, G, B, pixel x from the low three bytes of
// colour(x): four bytes stored a pixel, the fourth on the next pixel's first
// (written after it), but for the last pixel (one store a pixel in place of three).
template <typename Colour>
[[gnu::always_inline]] inline void PutPixels(std::uint8_t* out, std::uint64_t width, const Colour& colour) {
  if (!width) return;
  for (std::uint64_t x = 0; x + 1 < width; ++x, out += 3) {
    const std::uint32_t v = colour(x);
    std::memcpy(out, &v, 4);
  }
  const std::uint32_t v = colour(width - 1);
  std::memcpy(out, &v, 3);
}

inline std::uint32_t ColourOf(const RowLayout& layout, unsigned index) {
  std::uint32_t v;
  std::memcpy(&v, layout.table[index], 4);
  return v;
}

// A row of width indices of kDepth bits, first in the high bits, to their colours.
template <unsigned kDepth>
[[gnu::always_inline]] inline void ExpandIndices(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width,
                                                 const RowLayout& layout) {
  constexpr unsigned kPerByte = 8 / kDepth, kMask = (1u << kDepth) - 1;
  // A byte's indices at once while a pixel is left after them, then the rest.
  std::uint64_t x = 0;
  for (; x + kPerByte < width; x += kPerByte, out += 3 * kPerByte) {
    const unsigned byte = in[x / kPerByte];
    for (unsigned k = 0; k < kPerByte; ++k) {
      const std::uint32_t v = ColourOf(layout, (byte >> (8 - kDepth * (k + 1))) & kMask);
      std::memcpy(out + 3 * k, &v, 4);
    }
  }
  PutPixels(out, width - x, [&](std::uint64_t i) {
    const std::uint64_t at = x + i;
    const unsigned shift = 8 - kDepth * (1 + static_cast<unsigned>(at % kPerByte));
    return ColourOf(layout, (in[at / kPerByte] >> shift) & kMask);
  });
}

// One unfiltered row of width pixels to R, G, B, or with kBgr to B, G, R (an
// indexed row's table then holds its colours so).
template <RowKind kKind, bool kBgr = false>
[[gnu::always_inline]] inline void Expand(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width,
                                          const RowLayout& layout) {
  if constexpr (kBgr && kKind == RowKind::kRgb8) {
    SwapRedBlue(in, out, static_cast<int>(width));
  } else if constexpr (kBgr && kKind == RowKind::kRgba8) {
    PutPixels(out, width, [in](std::uint64_t x) {
      std::uint32_t v;
      std::memcpy(&v, in + 4 * x, 4);
      return __builtin_bswap32(v) >> 8;  // R, G, B, A (low first) to B, G, R
    });
  } else if constexpr (kKind == RowKind::kGrey8 || kKind == RowKind::kGreyAlpha8) {
    constexpr unsigned kStep = kKind == RowKind::kGrey8 ? 1 : 2;
    PutPixels(out, width, [in](std::uint64_t x) { return in[kStep * x] * 0x01010101u; });
  } else if constexpr (kKind == RowKind::kRgba8) {
    PutPixels(out, width, [in](std::uint64_t x) {
      std::uint32_t v;
      std::memcpy(&v, in + 4 * x, 4);
      return v;
    });
  } else if constexpr (kKind == RowKind::kGrey16 || kKind == RowKind::kGreyAlpha16) {
    constexpr unsigned kStep = kKind == RowKind::kGrey16 ? 2 : 4;
    PutPixels(out, width, [in](std::uint64_t x) {
      const std::uint8_t* p = in + kStep * x;
      return Reduce16((p[0] << 8) | p[1]) * 0x01010101u;
    });
  } else if constexpr (kKind == RowKind::kRgb16 || kKind == RowKind::kRgba16) {
    constexpr unsigned kStep = kKind == RowKind::kRgb16 ? 6 : 8;
    for (std::uint64_t x = 0; x < width; ++x, out += 3, in += kStep)
      for (unsigned k = 0; k < 3; ++k) out[kBgr ? 2 - k : k] = Reduce16((in[2 * k] << 8) | in[2 * k + 1]);
  } else if constexpr (kKind == RowKind::kIndexed) {
    switch (layout.depth) {
      case 1: return ExpandIndices<1>(in, out, width, layout);
      case 2: return ExpandIndices<2>(in, out, width, layout);
      case 4: return ExpandIndices<4>(in, out, width, layout);
      default: return ExpandIndices<8>(in, out, width, layout);
    }
  }
}

// Where the rows are: the raw rows (a filter byte and layout.bytes each)
// end the buffer, the pixels begin it. Row y's pixels are written once row y
// is read, and end no later than row y + 1 begins.
// Bytes after the last raw row and after each row of the reader's own that
// the unfiltering reads (png_unfilter_sse2.h reads a byte past a row).
constexpr std::uint64_t kRowTail = 16;

struct RowSpan {
  std::uint64_t rawStart = 0;  // where raw row 0 begins
  std::uint64_t raw = 0;       // bytes of all raw rows
  std::uint64_t total = 0;     // of the buffer, with kRowTail after the raw rows
};

RowSpan SpanOf(std::uint64_t width, std::uint64_t height, std::uint64_t rowBytes) {
  RowSpan s;
  const std::uint64_t out = 3 * width, in = rowBytes + 1;
  s.raw = height * in;
  // Pixels of row y end at out (y + 1), raw row y begins at rawStart + in y:
  // rawStart >= out (y + 1) - in y for every y, the largest at y = 0 or the last.
  // Four Paeth rows at once write row y + 3 while row y is read, 3 pixels
  // behind: 2 rows' pixels more keep the writes behind the reads.
  s.rawStart = std::max(out, out * height > in * (height - 1) ? out * height - in * (height - 1) : 0) + 2 * out;
  s.total = s.rawStart + s.raw + kRowTail;
  return s;
}

enum class RowsEnd { kDone, kBadFilter, kStopped };

// Unfilters and expands every row, row y's pixels to pixels + 3 width y.
// Rows of R, G, B bytes are unfiltered straight into the pixels (the row
// above is the pixels above); the others through two rows of their own.
// kIntoBitmap: row y to pixels + step y as B, G, R (a bitmap's rows, the
// layout's table in that order), every row through the rows of its own, for
// the row above must stay R, G, B.
template <RowKind kKind, bool kIntoBitmap = false, typename Decoded>
RowsEnd UnfilterRows(const std::uint8_t* raw, std::uint8_t* pixels, std::uint64_t width, std::uint32_t height,
                     const RowLayout& layout, std::uint8_t* rows, const Decoded& decoded,
                     std::int64_t step = 0) {
  const std::uint64_t n = layout.bytes, out = 3 * width;
  if constexpr (!kIntoBitmap) step = static_cast<std::int64_t>(out);
  const unsigned bpp = layout.bpp;
  std::uint8_t* const zero = rows;  // above the first row
  // Rows unfiltered in turn into three (into the bitmap five, for four
  // Paeth rows at once), so that the last is kept above the next ones.
  constexpr unsigned kSlots = kIntoBitmap ? 5 : 3;
  std::uint8_t* scratch[kSlots];
  for (unsigned k = 0; k < kSlots; ++k) scratch[k] = rows + (k + 1) * (n + kRowTail);
  unsigned slot = 0;
  const std::uint8_t* above = zero;  // the row above, unfiltered
  // Rows between the checks for a stop and the reports to the bitmap: about 64 KiB of pixels.
  const std::uint32_t batch = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (std::uint64_t{1} << 16) / out));
  std::uint32_t next = std::min(batch, height);
  for (std::uint32_t y = 0; y < height; ++y, raw += n + 1) {
    const unsigned filter = raw[0];
    if (filter > 4) return RowsEnd::kBadFilter;
    std::uint8_t* const target = pixels + step * static_cast<std::int64_t>(y);
    if constexpr (kKind == RowKind::kRgb8 && !kIntoBitmap) {
      if (filter == 4 && y + 3 < height && raw[n + 1] == 4 && raw[2 * (n + 1)] == 4 && raw[3 * (n + 1)] == 4) {
        // Four Paeth rows at once: the rows below are written behind the
        // reads of the first by the room SpanOf leaves.
        const std::uint8_t* const in[4] = {raw + 1, raw + n + 2, raw + 2 * n + 3, raw + 3 * n + 4};
        std::uint8_t* const to[4] = {target, target + out, target + 2 * out, target + 3 * out};
        png_unfilter::kernels::PaethRows4(in, to, y ? target - out : zero, n, bpp);
        y += 3, raw += 3 * (n + 1);
      } else if (filter == 4 && y + 1 < height && raw[n + 1] == 4) {  // two Paeth rows at once
        png_unfilter::kernels::PaethRows(raw + 1, target, y ? target - out : zero, raw + n + 2, target + out, n, bpp);
        ++y, raw += n + 1;
      } else {
        png_unfilter::kernels::Row(filter, raw + 1, target, y ? target - out : zero, n, bpp);
      }
    } else {
      // A row without a filter is its own samples, and stays where it is
      // (SpanOf's room) while the next row needs it above.
      const std::uint8_t* row = raw + 1;
      if (kIntoBitmap && kKind == RowKind::kRgb8 && filter == 4 && y + 3 < height && raw[n + 1] == 4 &&
          raw[2 * (n + 1)] == 4 && raw[3 * (n + 1)] == 4) {  // four Paeth rows at once
        const std::uint8_t* const in[4] = {raw + 1, raw + n + 2, raw + 2 * n + 3, raw + 3 * n + 4};
        std::uint8_t* const to[4] = {scratch[slot], scratch[(slot + 1) % kSlots], scratch[(slot + 2) % kSlots],
                                     scratch[(slot + 3) % kSlots]};
        slot = (slot + 4) % kSlots;
        png_unfilter::kernels::PaethRows4(in, to, above, n, bpp);
        for (unsigned k = 0; k < 4; ++k) Expand<kKind, kIntoBitmap>(to[k], target + k * step, width, layout);
        above = to[3];
        y += 3, raw += 3 * (n + 1);
      } else if (filter == 4 && bpp >= 3 && y + 1 < height && raw[n + 1] == 4) {  // two Paeth rows at once
        std::uint8_t* const first = scratch[slot];
        std::uint8_t* const second = scratch[(slot + 1) % kSlots];
        slot = (slot + 2) % kSlots;
        png_unfilter::kernels::PaethRows(raw + 1, first, above, raw + n + 2, second, n, bpp);
        for (unsigned k = 0; k < 2; ++k) Expand<kKind, kIntoBitmap>(k ? second : first, target + k * step, width, layout);
        above = second;
        ++y, raw += n + 1;
      } else {
        if (filter) {
          std::uint8_t* const to = scratch[slot];
          slot = (slot + 1) % kSlots;
          png_unfilter::kernels::Row(filter, raw + 1, to, above, n, bpp);
          row = to;
        }
        Expand<kKind, kIntoBitmap>(row, target, width, layout);
        above = row;
      }
    }
    if (y + 1 >= next) {
      decoded(y + 1);
      if (StopRequested()) return RowsEnd::kStopped;
      next = std::min(y + 1 + batch, height);
    }
  }
  return RowsEnd::kDone;
}

template <bool kIntoBitmap = false, typename Decoded>
RowsEnd UnfilterAll(const std::uint8_t* raw, std::uint8_t* pixels, std::uint64_t width, std::uint32_t height,
                    const RowLayout& layout, std::uint8_t* rows, const Decoded& decoded, std::int64_t step = 0) {
  switch (layout.kind) {
    case RowKind::kRgb8:
      return UnfilterRows<RowKind::kRgb8, kIntoBitmap>(raw, pixels, width, height, layout, rows, decoded, step);
    case RowKind::kGrey8:
      return UnfilterRows<RowKind::kGrey8, kIntoBitmap>(raw, pixels, width, height, layout, rows, decoded, step);
    case RowKind::kIndexed:
      return UnfilterRows<RowKind::kIndexed, kIntoBitmap>(raw, pixels, width, height, layout, rows, decoded, step);
    case RowKind::kGrey16:
      return UnfilterRows<RowKind::kGrey16, kIntoBitmap>(raw, pixels, width, height, layout, rows, decoded, step);
    case RowKind::kGreyAlpha8:
      return UnfilterRows<RowKind::kGreyAlpha8, kIntoBitmap>(raw, pixels, width, height, layout, rows, decoded, step);
    case RowKind::kGreyAlpha16:
      return UnfilterRows<RowKind::kGreyAlpha16, kIntoBitmap>(raw, pixels, width, height, layout, rows, decoded, step);
    case RowKind::kRgba8:
      return UnfilterRows<RowKind::kRgba8, kIntoBitmap>(raw, pixels, width, height, layout, rows, decoded, step);
    case RowKind::kRgb16:
      return UnfilterRows<RowKind::kRgb16, kIntoBitmap>(raw, pixels, width, height, layout, rows, decoded, step);
    case RowKind::kRgba16:
      return UnfilterRows<RowKind::kRgba16, kIntoBitmap>(raw, pixels, width, height, layout, rows, decoded, step);
  }
  return RowsEnd::kBadFilter;
}

// The layout for rows written B, G, R: an indexed row's colours turned.
void TurnTable(RowLayout& layout) {
  for (auto& colour : layout.table) std::swap(colour[0], colour[2]);
}

bool IsChunkType(const std::uint8_t* t, const char* name) { return std::memcmp(t, name, 4) == 0; }
bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The CRC of the chunk whose type is at `at` + 4 and data of length after
// it, read from the file, checked against the one stored after the data.
bool ChunkCrcHolds(FileBuffer& file, std::uint64_t at, std::uint64_t length, std::uint32_t crc) {
  std::uint64_t pos = at + 8, left = length, got = 0;
  while (left) {
    const std::uint8_t* bytes = file.ViewSome(pos, got);
    if (!got) return false;
    const std::uint64_t take = std::min(left, got);
    crc = libdeflate_crc32(crc, bytes, static_cast<std::size_t>(take));
    pos += take, left -= take;
  }
  const std::uint8_t* stored = file.View(pos, 4, got);
  return got == 4 && BigEndian32(stored) == crc;
}

// The type and length of the chunk at `at`: false when the file ends first,
// or the length or type is one libpng refuses (over 2^31 - 1, not letters).
bool ChunkHeaderAt(FileBuffer& file, std::uint64_t at, std::uint8_t (&type)[4], std::uint64_t& length) {
  std::uint64_t got = 0;
  const std::uint8_t* header = file.View(at, 8, got);
  if (got < 8) return false;
  std::memcpy(type, header + 4, 4);
  length = BigEndian32(header);
  return length <= 0x7FFFFFFF && IsLetter(type[0]) && IsLetter(type[1]) && IsLetter(type[2]) && IsLetter(type[3]);
}

// The chunks from the one at `at` to IEND are such that libpng reads them
// after the pixels without an error or a warning of its own: ancillary
// chunks, whole, with their CRCs and of at most the chunk limit, then IEND.
bool PlainTail(FileBuffer& file, std::uint64_t at) {
  for (;;) {
    std::uint8_t type[4];
    std::uint64_t length = 0;
    if (!ChunkHeaderAt(file, at, type, length)) return false;
    const bool end = IsChunkType(type, "IEND");
    if (end ? length != 0 : ((type[0] & 0x20) == 0 || length > kChunkLimit)) return false;
    if (!ChunkCrcHolds(file, at, length, libdeflate_crc32(0, type, 4))) return false;
    if (end) return true;
    at += 12 + length;
  }
}

// The header of a small picture read here without libpng, when libpng
// would read it without a word: IHDR first, with its CRC and values that
// pass libpng's checks (and the side limit), then, before the first IDAT,
// a palette type's one PLTE of at most its depth's colours and any of the
// known ancillary chunks, whole, with their CRCs and of at most the chunk
// limit; none of those changes the pixels shown. Anything else, and every
// larger picture, is libpng's header to read, as before. h's fields (but
// passes), the layout and the first IDAT chunk's offset are set when true.
constexpr std::uint64_t kOwnHeaderBelow = kAlongsideFrom;  // bytes of 24-bit pixels

bool KnownAncillary(const std::uint8_t* t) {
  static constexpr char kNames[][5] = {"gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "bKGD", "hIST", "tRNS", "pHYs",
                                       "sPLT", "tIME", "tEXt", "zTXt", "iTXt", "oFFs", "pCAL", "sCAL", "eXIf"};
  for (const char* name : kNames)
    if (IsChunkType(t, name)) return true;
  return false;
}

bool ReadPlainHeader(FileBuffer& file, png_uint_32 sideLimit, Header& h, RowLayout& layout, std::uint64_t& at) {
  std::uint64_t got = 0;
  const std::uint8_t* ihdr = file.View(8, 25, got);
  if (got < 25 || BigEndian32(ihdr) != 13 || !IsChunkType(ihdr + 4, "IHDR") ||
      BigEndian32(ihdr + 21) != libdeflate_crc32(0, ihdr + 4, 17))
    return false;
  const std::uint32_t width = BigEndian32(ihdr + 8), height = BigEndian32(ihdr + 12);
  const unsigned depth = ihdr[16], colourType = ihdr[17];
  if (width == 0 || height == 0 || width > sideLimit || height > sideLimit || ihdr[18] != 0 || ihdr[19] != 0 ||
      ihdr[20] > 1)
    return false;
  if (3 * std::uint64_t{width} * height >= kOwnHeaderBelow) return false;
  const bool lowDepth = depth == 1 || depth == 2 || depth == 4;
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: if (!lowDepth && depth != 8 && depth != 16) return false; break;
    case PNG_COLOR_TYPE_PALETTE: if (!lowDepth && depth != 8) return false; break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA: if (depth != 8 && depth != 16) return false; break;
    default: return false;
  }
  h.width = width, h.height = height, h.depth = static_cast<int>(depth), h.colourType = static_cast<int>(colourType);
  h.interlace = ihdr[20];
  bool palette = false;
  for (std::uint64_t pos = 33;;) {
    std::uint8_t type[4];
    std::uint64_t length = 0;
    if (!ChunkHeaderAt(file, pos, type, length)) return false;
    if (IsChunkType(type, "IDAT")) {
      if ((colourType == PNG_COLOR_TYPE_PALETTE && !palette) || length > kChunkLimit) return false;
      at = pos;
      break;
    }
    if (IsChunkType(type, "PLTE")) {
      const std::uint64_t colours = length / 3;
      if (colourType != PNG_COLOR_TYPE_PALETTE || palette || length == 0 || length % 3 || colours > (1u << depth))
        return false;
      const std::uint8_t* entries = file.View(pos + 8, length, got);
      if (got < length) return false;
      for (std::uint64_t i = 0; i < colours; ++i) std::memcpy(layout.table[i], entries + 3 * i, 3);
      palette = true;
    } else if (!KnownAncillary(type) || length > kChunkLimit) {
      return false;
    }
    if (!ChunkCrcHolds(file, pos, length, libdeflate_crc32(0, type, 4))) return false;
    pos += 12 + length;
  }
  return LayoutFor(h, layout);
}

// The IDAT data's block: a large one mapped on its own and unmapped whole
// when done, so that the allocator does not take the freeing of a block that
// large as a reason to keep the program's later large blocks on its heap
// (where, freed, they would stay in memory).
class DataBlock {
 public:
  // zeroSmall: a small block zero-filled (a large one is the system's fresh
  // pages, zero already); else left as the heap gives it.
  explicit DataBlock(std::uint64_t bytes, bool zeroSmall = true) noexcept : bytes_(bytes) {
    if (bytes >= kMapFrom) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      mapped_ = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
      // Large pages, as for every large block (AllocZeroed): far fewer faults as it is read into.
      if (mapped_) ::madvise(p, static_cast<std::size_t>(bytes), MADV_HUGEPAGE);
    } else {
      small_ = zeroSmall ? AllocZeroed(bytes) : AllocUnfilled(bytes);
    }
  }
  ~DataBlock() { reset(); }
  DataBlock(const DataBlock&) = delete;
  DataBlock& operator=(const DataBlock&) = delete;
  std::uint8_t* get() const noexcept { return mapped_ ? mapped_ : small_.get(); }
  void reset() noexcept {
    if (mapped_) ::munmap(mapped_, static_cast<std::size_t>(bytes_));
    mapped_ = nullptr;
    small_.reset();
  }
  // The first `bytes` are read no more: a mapped block gives back the whole
  // large pages among them, so that it shrinks as what it feeds grows.
  void Drop(std::uint64_t bytes) noexcept {
    constexpr std::uint64_t kStep = std::uint64_t{2} << 20;
    const std::uint64_t upTo = std::min(bytes, bytes_) & ~(kStep - 1);
    if (!mapped_ || upTo <= dropped_) return;
    ::madvise(mapped_ + dropped_, static_cast<std::size_t>(upTo - dropped_), MADV_DONTNEED);
    dropped_ = upTo;
  }

 private:
  static constexpr std::uint64_t kMapFrom = std::uint64_t{1} << 20;
  std::uint64_t bytes_;
  std::uint8_t* mapped_ = nullptr;
  std::uint64_t dropped_ = 0;
  ByteBuffer small_;
};

// Has the system map a large buffer's pages (zeroed; no byte is changed) on
// a thread of its own while the decode goes on, which would otherwise stop
// for each page as it first writes it; joined when it goes.
class PagesAhead {
 public:
  PagesAhead(std::uint8_t* block, std::uint64_t bytes) noexcept {
    constexpr std::uintptr_t kPage = 4096;
    const auto first = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t start = (first + kPage - 1) & ~(kPage - 1), end = (first + bytes) & ~(kPage - 1);
    if (bytes < kAlongsideFrom || end <= start) return;
    try {
      thread_ = std::thread([start, end] { ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE); });
    } catch (...) {
      // No thread: the pages come as they are written.
    }
  }
  ~PagesAhead() {
    if (thread_.joinable()) thread_.join();
  }
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

 private:
  std::thread thread_;
};

struct DecompressorRelease {
  void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
};

// One decompressor for each thread, kept from file to file: its allocation
// and the fixed codes' tables it builds once are a large part of a small
// file's decode. Null if it could not be made (tried again next time).
libdeflate_decompressor* ThreadInflater() noexcept {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorRelease> inflater;
  if (!inflater) inflater.reset(libdeflate_alloc_decompressor());
  return inflater.get();
}


// Reads the IDAT chunks from the first one's header at `at` (moved on past
// the last), their data joined in data (idatBytes and 12 bytes) and their
// CRCs checked; have is the data's length. False for whatever libpng must judge.
bool GatherIdat(FileBuffer& file, std::uint64_t& at, std::uint64_t idatBytes, const DataBlock& data,
                std::uint64_t& have) {
  if (!data.get()) return false;
  // The IDAT chunks in a row, their data joined and their CRCs checked. A
  // long chunk is read with its CRC and the next header, straight into data.
  std::uint64_t got = 0;
  const std::uint32_t idatCrc = libdeflate_crc32(0, "IDAT", 4);
  std::uint8_t header[8], after[12];  // the next chunk's header; a CRC and the header after it
  const std::uint8_t* first = file.View(at, 8, got);
  if (got < 8) return false;
  std::memcpy(header, first, 8);
  while (IsChunkType(header + 4, "IDAT")) {
    const std::uint64_t length = BigEndian32(header);
    if (length > 0x7FFFFFFF || length > idatBytes - have) return false;
    std::uint8_t* const to = data.get() + have;
    if (length + 12 <= kShortChunk) {
      const std::uint8_t* bytes = file.View(at + 8, length + 12, got);
      if (got < length + 4) return false;
      std::memcpy(to, bytes, length);
      std::memcpy(after, bytes + length, std::min<std::uint64_t>(12, got - length));
    } else {
      got = file.ReadAt(at + 8, to, length + 12);  // data has 12 bytes to spare
      if (got < length + 4) return false;
      std::memcpy(after, to + length, std::min<std::uint64_t>(12, got - length));
    }
    if (BigEndian32(after) != libdeflate_crc32(idatCrc, to, length)) return false;
    have += length;
    at += 12 + length;
    if (got < length + 12) return false;  // no next chunk: libpng says the file is cut short
    std::memcpy(header, after + 4, 8);
  }
  return true;
}

// The IDAT data joined, with have its length: where it lies when it is one
// chunk that the file's window holds whole with the next chunk's header
// (not another IDAT's), its CRC checked (no copy for a small file), else
// gathered into block (GatherIdat); at moves on past the last IDAT chunk.
// Null for whatever libpng must judge.
const std::uint8_t* IdatData(FileBuffer& file, std::uint64_t& at, std::uint64_t idatBytes,
                             std::optional<DataBlock>& block, std::uint64_t& have) {
  if (idatBytes + 20 <= FileBuffer::kWindowBytes) {
    std::uint64_t got = 0;
    const std::uint8_t* chunk = file.View(at, idatBytes + 20, got);
    if (got == idatBytes + 20 && BigEndian32(chunk) == idatBytes && IsChunkType(chunk + 4, "IDAT") &&
        !IsChunkType(chunk + idatBytes + 16, "IDAT")) {
      if (BigEndian32(chunk + 8 + idatBytes) != libdeflate_crc32(0, chunk + 4, static_cast<std::size_t>(idatBytes + 4)))
        return nullptr;
      have = idatBytes;
      at += 12 + idatBytes;
      return chunk + 8;
    }
  }
  block.emplace(idatBytes + 12);
  if (!GatherIdat(file, at, idatBytes, *block, have)) return nullptr;
  return block->get();
}

enum class Here { kDone, kRetry, kStopped };

// The pixel data as IdatData gives it, for inflating `raw` bytes of rows
// here: null, with why, after a stop (kStopped) or when libpng must judge it
// (kRetry). libpng's inflate refuses a distance past the window the zlib
// header gives, libdeflate only one past the start: a smaller window than
// 32 KiB counts only when the rows fit in it.
const std::uint8_t* InflatableIdat(FileBuffer& file, std::uint64_t& at, std::uint64_t idatBytes, std::uint64_t raw,
                                   std::optional<DataBlock>& block, std::uint64_t& have, Here& why) {
  why = Here::kRetry;
  const std::uint8_t* const data = IdatData(file, at, idatBytes, block, have);
  if (!data) return nullptr;
  if (StopRequested()) {
    why = Here::kStopped;
    return nullptr;
  }
  if (have < 2) return nullptr;
  const unsigned windowBits = (data[0] >> 4) + 8u;
  if (windowBits < 15 && raw > (std::uint64_t{1} << windowBits)) return nullptr;
  return data;
}

// Inflates the zlib stream at data (have bytes) into exactly raw bytes at
// to, its Adler-32 checked; false for a stream that ends early or late, or
// has bytes after it, which is libpng's to judge.
bool InflateRows(const std::uint8_t* data, std::uint64_t have, std::uint8_t* to, std::uint64_t raw) {
  libdeflate_decompressor* const inflater = ThreadInflater();
  if (!inflater) return false;
  std::size_t used = 0, made = 0;
  const libdeflate_result r = libdeflate_zlib_decompress_ex(inflater, data, static_cast<std::size_t>(have), to,
                                                            static_cast<std::size_t>(raw), &used, &made);
  return r == LIBDEFLATE_SUCCESS && used == have && made == raw;
}

// DecodeHere's way when the bitmap alone is wanted (Image::bitmapOnly): the
// raw rows inflated into a buffer of their own, each row unfiltered beside
// them and expanded B, G, R straight into its bitmap row, so that no picture
// of R, G, B rows is made and none copied. Every pixel is written before it
// succeeds (any failure leaves no bitmap), so the bitmap is not filled
// first; its row padding is zero.
Here DecodeIntoBitmap(FileBuffer& file, Image& image, RowLayout layout, std::uint64_t width, std::uint32_t height,
                      std::uint64_t at, std::uint64_t raw, const std::uint8_t* data, std::uint64_t have,
                      std::optional<DataBlock>& block) {
  // The raw rows' block gives back its pages as the rows are done, and the
  // bitmap's are first touched as its rows are written (each row's padding
  // zeroed with it): the two together hold about one picture, not two.
  DataBlock rawRows(raw + kRowTail, false);
  std::uint8_t* const rawBytes = rawRows.get();
  if (!rawBytes) return Here::kRetry;
  std::memset(rawBytes + raw, 0, kRowTail);  // read past the last row, never used
  {
    const PagesAhead ahead(rawBytes, raw);
    if (!InflateRows(data, have, rawBytes, raw)) return Here::kRetry;
  }
  block.reset();  // before the bitmap is made
  if (StopRequested()) return Here::kStopped;
  ByteBuffer rows = AllocZeroed(6 * (layout.bytes + kRowTail));  // zeros above the first row, and five rows
  Bitmap bitmap = CreateDib24Unpadded(static_cast<int>(width), static_cast<int>(height));
  if (!rows || !bitmap) return Here::kRetry;
  TurnTable(layout);
  Surface& target = *bitmap;
  std::uint32_t padded = 0;
  const RowsEnd end = UnfilterAll<true>(
      rawBytes, target.PictureRow(0), width, height, layout, rows.get(),
      [&](std::uint32_t done) {
        ZeroRowPadding(target, static_cast<int>(padded), static_cast<int>(done));
        padded = done;
        // Raw row done - 1 may be the next one's row above.
        rawRows.Drop((done - 1) * (layout.bytes + 1));
      },
      -static_cast<std::int64_t>(target.stride));
  if (end == RowsEnd::kStopped) return Here::kStopped;
  rawRows.reset();
  // The chunks after the pixels last, as libpng reads them.
  if (end != RowsEnd::kDone || !PlainTail(file, at)) return Here::kRetry;
  image.bitmap = std::move(bitmap);
  return Here::kDone;
}

// Decodes the pixels of a picture of the given layout here, the file read
// from the first IDAT chunk's header at `at` (libpng has read the chunks
// before it); image's fields are set. kRetry for whatever libpng must judge,
// or when memory runs out here (libpng needs less).
Here DecodeHere(FileBuffer& file, Image& image, const RowLayout& layout, std::uint64_t width, std::uint32_t height,
                std::uint64_t at, std::uint64_t idatBytes) {
  const RowSpan span = SpanOf(width, height, layout.bytes);
  // More compressed data than a deflate of the rows takes (stored blocks add
  // 5 bytes to each 65535, zlib 6): there is data past the rows.
  if (idatBytes > span.raw + span.raw / 8 + 1024) return Here::kRetry;
  // The raw rows are held with the compressed data while inflating, and
  // with the bitmap after: at most 3 x the 24-bit picture (and 1 MiB) each
  // time, else libpng reads it a row at a time. So most 16-bit RGB and RGBA
  // pictures (raw rows of 2 and 2.7 x the picture) but small ones, and a
  // narrow picture of 4-byte pixels hardly compressed, are libpng's.
  const std::uint64_t bitmapBytes = ((3 * width + 3) & ~std::uint64_t{3}) * height;
  if (span.total + std::max(idatBytes, bitmapBytes) > 9 * width * height + (std::uint64_t{1} << 20))
    return Here::kRetry;
  // Valid until the file is read again (the window), or block goes.
  std::optional<DataBlock> block;
  std::uint64_t have = 0;
  Here why = Here::kRetry;
  const std::uint8_t* const data = InflatableIdat(file, at, idatBytes, span.raw, block, have, why);
  if (!data) return why;
  if (PictureRows::IntoBitmapFor(image))
    return DecodeIntoBitmap(file, image, layout, width, height, at, span.raw, data, have, block);

  ByteBuffer pixels = AllocZeroed(span.total);
  if (!pixels) return Here::kRetry;
  const PagesAhead ahead(pixels.get(), span.total);  // gone before pixels is
  {
    libdeflate_decompressor* const inflater = ThreadInflater();
    if (!inflater) return Here::kRetry;
    std::size_t used = 0, made = 0;
    // The Adler-32 is checked; a stream that ends early or late, or has bytes
    // after it, is libpng's to judge.
    const libdeflate_result r =
        libdeflate_zlib_decompress_ex(inflater, data, static_cast<std::size_t>(have),
                                      pixels.get() + span.rawStart, static_cast<std::size_t>(span.raw), &used, &made);
    if (r != LIBDEFLATE_SUCCESS || used != have || made != span.raw) return Here::kRetry;
  }
  block.reset();  // before the bitmap is made
  if (StopRequested()) return Here::kStopped;
  ByteBuffer rows = AllocZeroed(4 * (layout.bytes + kRowTail));  // zeros above the first row, and three rows
  if (!rows) return Here::kRetry;

  image.pixels = std::move(pixels);
  const std::uint64_t bytes = 3 * width * height;
  std::optional<BitmapAlongside> alongside;
  // The pixels' pages are mapped ahead already.
  if (bytes >= kAlongsideFrom) alongside.emplace(image, height, false);
  const RowsEnd end = UnfilterAll(image.pixels.get() + span.rawStart, image.pixels.get(), width, height, layout,
                                  rows.get(), [&](std::uint32_t done) {
                                    if (alongside) alongside->Decoded(done, true);
                                  });
  if (end == RowsEnd::kStopped) return Here::kStopped;
  // The chunks after the pixels last, as libpng reads them: a file cut
  // short while it is decoded fails.
  if (end != RowsEnd::kDone || !PlainTail(file, at)) return Here::kRetry;
  if (alongside) image.bitmap = alongside->Take();
  alongside.reset();
  if (span.total > bytes) {  // the raw rows' room beyond the pixels goes back
    std::uint8_t* const whole = image.pixels.release();
    void* fitted = std::realloc(whole, static_cast<std::size_t>(bytes));
    image.pixels.reset(fitted ? static_cast<std::uint8_t*>(fitted) : whole);
  }
  return Here::kDone;
}


// Adam7's seven passes: the first column and row of each, and its steps.
constexpr unsigned kPassX[7] = {0, 4, 0, 2, 0, 1, 0}, kPassDx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr unsigned kPassY[7] = {0, 0, 4, 0, 2, 0, 1}, kPassDy[7] = {8, 8, 8, 4, 4, 2, 2};
// Interlaced pictures are decoded here up to this many bytes of raw rows;
// larger ones are libpng's, which holds no raw rows beside the pixels.
constexpr std::uint64_t kInterlacedHereUpTo = std::uint64_t{4} << 20;

// Decodes the pixels of an interlaced picture as DecodeHere does a plain
// one: the data inflated whole into the passes' raw rows, each pass
// unfiltered and expanded into a picture of its own, whose pixels are then
// put in their places.
Here DecodeInterlacedHere(FileBuffer& file, Image& image, const RowLayout& layout, std::uint64_t width,
                          std::uint32_t height, std::uint64_t at, std::uint64_t idatBytes, unsigned bits) {
  std::uint64_t passWidth[7], passHeight[7], raw = 0, largest = 0;
  for (int p = 0; p < 7; ++p) {
    passWidth[p] = width > kPassX[p] ? (width - kPassX[p] + kPassDx[p] - 1) / kPassDx[p] : 0;
    passHeight[p] = height > kPassY[p] ? (height - kPassY[p] + kPassDy[p] - 1) / kPassDy[p] : 0;
    if (!passWidth[p] || !passHeight[p]) continue;  // an empty pass has no rows
    raw += passHeight[p] * (1 + (passWidth[p] * bits + 7) / 8);
    largest = std::max(largest, passWidth[p] * passHeight[p]);
  }
  if (raw > kInterlacedHereUpTo) return Here::kRetry;
  // DecodeHere's memory rule: the raw rows with the compressed data while
  // inflating, then with the pixels and the largest pass's.
  const std::uint64_t held = std::max(idatBytes + 12, 3 * width * height + 3 * largest + 3 * width);
  if (raw + held > 9 * width * height + (std::uint64_t{1} << 20)) return Here::kRetry;
  if (idatBytes > raw + raw / 8 + 1024) return Here::kRetry;  // data past the rows, as in DecodeHere
  // Valid until the file is read again (the window), or block goes.
  std::optional<DataBlock> block;
  std::uint64_t have = 0;
  Here why = Here::kRetry;
  const std::uint8_t* const data = InflatableIdat(file, at, idatBytes, raw, block, have, why);
  if (!data) return why;

  ByteBuffer rawRows = AllocZeroed(raw + kRowTail);
  if (!rawRows) return Here::kRetry;
  {
    libdeflate_decompressor* const inflater = ThreadInflater();
    if (!inflater) return Here::kRetry;
    std::size_t used = 0, made = 0;
    const libdeflate_result r = libdeflate_zlib_decompress_ex(inflater, data, static_cast<std::size_t>(have),
                                                              rawRows.get(), static_cast<std::size_t>(raw), &used, &made);
    if (r != LIBDEFLATE_SUCCESS || used != have || made != raw) return Here::kRetry;
  }
  block.reset();
  if (StopRequested()) return Here::kStopped;
  // Into the bitmap's rows, B, G, R, when it alone is wanted: the seven
  // passes write every pixel once, so it is not filled first.
  const bool intoBitmap = PictureRows::IntoBitmapFor(image);
  ByteBuffer pixels = intoBitmap ? ByteBuffer() : AllocZeroed(3 * width * height);
  Bitmap bitmap = intoBitmap ? CreateDib24Unfilled(static_cast<int>(width), static_cast<int>(height)) : Bitmap();
  // A pass's pixels, with room after them for the 4 Paeth rows' reads past a row.
  ByteBuffer pass = AllocZeroed(3 * largest + 3 * width + kRowTail);
  if (!(pixels || bitmap) || !pass) return Here::kRetry;
  const std::uint8_t* in = rawRows.get();
  for (int p = 0; p < 7; ++p) {
    const std::uint64_t pw = passWidth[p], ph = passHeight[p];
    if (!pw || !ph) continue;
    RowLayout passLayout = layout;
    passLayout.bytes = (pw * bits + 7) / 8;
    ByteBuffer rows = AllocZeroed(4 * (passLayout.bytes + kRowTail));
    if (!rows) return Here::kRetry;
    const RowsEnd end = UnfilterAll(in, pass.get(), pw, static_cast<std::uint32_t>(ph), passLayout, rows.get(),
                                    [](std::uint32_t) {});
    if (end == RowsEnd::kStopped) return Here::kStopped;
    if (end != RowsEnd::kDone) return Here::kRetry;
    in += ph * (1 + passLayout.bytes);
    const std::uint8_t* from = pass.get();
    for (std::uint64_t y = kPassY[p]; y < height; y += kPassDy[p]) {
      if (intoBitmap) {
        std::uint8_t* to = bitmap->PictureRow(static_cast<int>(y)) + 3 * kPassX[p];
        for (std::uint64_t x = 0; x < pw; ++x, from += 3, to += 3 * kPassDx[p])
          to[0] = from[2], to[1] = from[1], to[2] = from[0];
        continue;
      }
      std::uint8_t* to = pixels.get() + 3 * (width * y + kPassX[p]);
      for (std::uint64_t x = 0; x < pw; ++x, from += 3, to += 3 * kPassDx[p]) std::memcpy(to, from, 3);
    }
  }
  if (!PlainTail(file, at)) return Here::kRetry;
  image.pixels = std::move(pixels);
  image.bitmap = std::move(bitmap);
  return Here::kDone;
}

}  // namespace

int PngReader::LoadPng(Image& image, const char* path) noexcept {
  if (!BeginLoadOnDemand(image, path)) return 0;
  return Finish(image, ParsePng(image));
}

int PngReader::DecodePng(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  if (!BeginDecode(image, bytes, size)) return 0;
  return Finish(image, ParsePng(image));
}

int PngReader::ParsePng(Image& image) noexcept {
  bool retry = false;
  const int parsed = ParsePng(image, true, retry);
  if (!retry) return parsed;
  image.Reset();  // and read again by libpng alone
  return ParsePng(image, false, retry);
}

int PngReader::ParsePng(Image& image, bool here, bool& retry) noexcept {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Through the window the chunks are then read through: one read for a small file.
  std::uint64_t have = 0;
  const std::uint8_t* signature = buffer.View(0, 8, have);
  if (have && std::memcmp(signature, kSignature, have) != 0) return Fail("PNG: invalid signature");
  if (have < 8) return Fail("PNG: %s", kCutShort);
  const png_uint_32 sideLimit = static_cast<png_uint_32>(std::min<std::uint64_t>(kMaxPixels, 0x7FFFFFFF));

  // The checks after the header, whoever read it: the size, and enough
  // compressed data for the rows. The IDAT data's length when they hold, else 0.
  std::uint64_t idat = 0;
  const auto checked = [&](const Header& h) {
    if (!CheckPictureSize("PNG", h.width, h.height)) return false;
    const std::uint64_t width = h.width, height = h.height;
    const std::uint64_t bits = std::uint64_t{ChannelsOf(h.colourType)} * static_cast<std::uint64_t>(h.depth);
    // Without interlacing every row has a filter byte; with it the rows of the
    // passes hold at least the picture's bits.
    const std::uint64_t rawBytes = h.interlace == PNG_INTERLACE_NONE ? height * (1 + (width * bits + 7) / 8)
                                                                     : (width * height * bits + 7) / 8;
    idat = WalkChunks(buffer).idatBytes;
    if (idat * kDeflateMaxRatio < rawBytes) {
      Fail("PNG: compressed data too short for a %llu x %llu picture (%llu bytes)",
           static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
           static_cast<unsigned long long>(idat));
      return false;
    }
    return true;
  };
  // The pixels decoded here, the file read from the first IDAT chunk's header at `at`.
  const auto decodeHere = [&](const Header& h, const RowLayout& layout, std::uint64_t at) {
    SetPixelFields(image, h.width, h.height);
    const std::uint64_t width = h.width, height = h.height;
    const unsigned bits = ChannelsOf(h.colourType) * static_cast<unsigned>(h.depth);
    const Here done = h.interlace == PNG_INTERLACE_NONE
                          ? DecodeHere(buffer, image, layout, width, h.height, at, idat)
                          : DecodeInterlacedHere(buffer, image, layout, width, h.height, at, idat, bits);
    switch (done) {
      case Here::kDone:
        // A small picture's bitmap at once: the shared build's plan of
        // threads costs more than the copy.
        if (!image.bitmap && 3 * width * height < kAlongsideFrom) {
          image.bitmap = CreateDib24(image.width, image.height);
          // Rows of R, G, B, top first, without padding: each row's pixels
          // swapped to where the bitmap shows it, as CopyRowsToBitmap puts them.
          if (image.bitmap)
            for (std::uint32_t y = 0; y < h.height; ++y)
              SwapRedBlue(image.pixels.get() + 3 * width * y, image.bitmap->PictureRow(static_cast<int>(y)), image.width);
        }
        return 1;
      case Here::kStopped: return Fail("%s", kStopped);
      case Here::kRetry: break;
    }
    retry = true;
    return 0;
  };

  if (here && !image.keepSamples) {
    // A small picture whose header libpng would read without a word: no
    // libpng at all (its set-up and reading are most of such a file's time).
    // Asked for its samples, libpng reads the header (it says what is kept).
    Header h;
    RowLayout layout;
    std::uint64_t at = 0;
    if (ReadPlainHeader(buffer, sideLimit, h, layout, at)) return checked(h) ? decodeHere(h, layout, at) : 0;
  }

  Source source{&buffer, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnError, OnWarning);
  if (!png) return Fail("%s", kOutOfMemory);
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Fail("%s", kOutOfMemory);
  }
  struct Release {
    png_structp* png;
    png_infop* info;
    ~Release() { png_destroy_read_struct(png, info, nullptr); }
  } release{&png, &info};
  png_set_read_fn(png, &source, ReadBytes);
  png_set_user_limits(png, sideLimit, sideLimit);
  png_set_chunk_malloc_max(png, kChunkLimit);
  // The library's benign errors (a bad ancillary chunk, a palette index past
  // the palette, which shows black) stay warnings, as in every program on it.

  Header h;
  bool keep = image.keepSamples;
  if (!ReadHeader(png, info, h, keep)) return Fail("PNG: %s", source.message);
  if (!checked(h)) return 0;
  const std::uint64_t width = h.width, height = h.height;
  const std::uint64_t rowBytes = png_get_rowbytes(png, info);
  const bool wide = h.depth == 16;
  if (keep) {
    // The samples as the file holds them, read by libpng alone.
    const int channels = png_get_channels(png, info);
    if (channels < 1 || channels > 4 || rowBytes != std::uint64_t(channels) * (wide ? 2 : 1) * width) {
      return Fail("PNG: unexpected row layout");
    }
    if (!AllocateSamples(image, wide ? SampleType::U16 : SampleType::U8, channels, h.width, h.height)) return 0;
    std::uint8_t* const samples = image.samples.Data();
    const int rows = ReadRows(
        png, info, [&](png_uint_32 y) { return samples + y * rowBytes; }, h.passes, h.height, [](png_uint_32) {});
    if (rows < 0) return Fail("%s", kStopped);
    if (!rows) return Fail("PNG: %s", source.message);
    return BitmapOfSamples(image);
  }
  if (rowBytes != (wide ? 6 : 3) * width) return Fail("PNG: unexpected row layout");

  RowLayout layout;
  // libpng has read up to the first IDAT chunk's data.
  if (here && LayoutOf(png, info, h, layout)) return decodeHere(h, layout, source.pos - 8);

  const bool interlaced = h.interlace != PNG_INTERLACE_NONE;
  if (PictureRows::IntoBitmapFor(image)) {
    // Every row is read, and every pass, before the load succeeds: the
    // bitmap is not filled first.
    PictureRows into;
    if (!AllocateRows(image, h.width, h.height, into, true)) return 0;
    const int rows = ReadRowsIntoBitmap(png, info, h, rowBytes, into);
    if (rows == kNoMemory) return Fail("%s", kOutOfMemory);
    if (rows < 0) return Fail("%s", kStopped);
    if (!rows) return Fail("PNG: %s", source.message);
    return 1;
  }

  if (!AllocatePixels(image, h.width, h.height)) return 0;
  std::uint8_t* const pixels = image.pixels.get();

  // The rows go into the pixels at 8 bits; at 16 bits into a buffer of the
  // whole picture when interlaced (the passes fill it), else of one row.
  ByteBuffer sixteen = wide ? AllocZeroed(interlaced ? rowBytes * height : rowBytes) : ByteBuffer();
  if (wide && !sixteen) return Fail("%s", kOutOfMemory);
  std::uint8_t* const target = wide ? sixteen.get() : pixels;
  // Rows come out in order, final, only when not interlaced: then a large
  // picture's bitmap is built beside the decode.
  std::optional<BitmapAlongside> alongside;
  if (!interlaced && 3 * width * height >= kAlongsideFrom) alongside.emplace(image, h.height);
  const auto store = [&](png_uint_32 y) {
    if (wide) ReduceRgb16(sixteen.get(), pixels + 3 * width * y, width);
    if (alongside) alongside->Decoded(y + 1);
  };
  const bool single = wide && !interlaced;
  const int rows = ReadRows(
      png, info, [&](png_uint_32 y) { return single ? target : target + y * rowBytes; }, h.passes, h.height, store);
  if (rows < 0) return Fail("%s", kStopped);
  if (!rows) return Fail("PNG: %s", source.message);
  if (wide && interlaced) ReduceRgb16(sixteen.get(), pixels, width * height);
  if (alongside) image.bitmap = alongside->Take();  // else, or when it failed, built after
  return 1;
}

