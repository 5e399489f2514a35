// PNG reader, on libpng.
//
// libspng was tried first; on the benchmarks' 4000 x 3000 photo libpng (with
// its SIMD filters) decoded about 12 % faster here, so it is libpng's
// low-level API, without any of its colour transforms but the expansions:
// no gamma, no sRGB or ICC handling, samples as stored.
//
// The library parses and checks the file (signature, chunk order and CRCs,
// the zlib stream and its Adler-32, IEND) and expands palette and low-depth
// grey pictures and grey to R, G, B. 16-bit pictures are read at 16 bits and
// reduced here, because the library's own reduction takes the high byte where
// every other reader of ours rounds. Transparency (tRNS) is not applied and
// the alpha channel is stripped: the colour stored under a transparent pixel
// is what shows, as for every format we read.
//
// Before any pixel is decoded the header's size is checked against the
// shared pixel cap (the library's own limits set to it), and the IDAT
// chunks' total length against the bytes the picture needs: deflate expands
// at most 1032 to 1, so a file with fewer compressed bytes than that cannot
// hold the picture it claims and is refused before the pixels are allocated.
//
// The file is read as the library asks for it, up to IEND: nothing after
// the picture is read, whatever the file's size.
//
// The library's errors jump back with setjmp; its messages become the
// reason and its warnings are dropped, so nothing is printed.
#include <png.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "image/dib.h"
#include "readers/png_reader.h"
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
  while (size >= 8 && pos <= size - 8) {
    const std::uint8_t* header = file.View(pos, 8, got);
    if (got < 8) break;  // the file shrank
    const std::uint64_t length = BigEndian32(header);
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
int ReadHeader(png_structp png, png_infop info, Header& h) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_read_info(png, info);
  png_get_IHDR(png, info, &h.width, &h.height, &h.depth, &h.colourType, &h.interlace, nullptr, nullptr);
  if (h.colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (h.colourType == PNG_COLOR_TYPE_GRAY && h.depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (h.colourType == PNG_COLOR_TYPE_GRAY || h.colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // The expansions turn tRNS into alpha; that alpha goes as the file's own.
  if ((h.colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS)) png_set_strip_alpha(png);
  h.passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return 1;
}

// Decodes every row and reads on to IEND, which checks the last CRCs. The
// rows go to target (rowBytes each, as the library gives them: R, G, B at 8
// or 16 bits), row y at y x rowBytes, or all to target itself when single;
// an interlaced picture goes whole, pass after pass over every row (as
// png_read_image does, without its table of a pointer per row, which for a
// narrow picture outweighs the pixels). Without interlacing each row is
// handed to store once decoded.
template <typename Store>
int ReadRows(png_structp png, png_infop info, std::uint8_t* target, std::uint64_t rowBytes, bool single,
             int passes, png_uint_32 height, const Store& store) {
  if (setjmp(png_jmpbuf(png))) return 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, single ? target : target + y * rowBytes, nullptr);
      if (passes == 1) store(y);
    }
  }
  png_read_end(png, info);
  return 1;
}

// Builds the bitmap on a thread of its own from the rows decoded so far, so
// that the single-threaded decode and the bitmap overlap. It first has the
// system map the pixels' pages (zeroed; no byte is changed), which the
// decoding thread would otherwise stop for as it reaches each one.
class BitmapAlongside {
 public:
  BitmapAlongside(const Image& image, std::uint32_t height) : image_(image), height_(height) {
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

  // Rows [0, rows) are decoded.
  void Decoded(std::uint32_t rows) {
    ready_.store(rows, std::memory_order_release);
    if (rows % 16 == 0 || rows == height_) ready_.notify_one();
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
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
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
  std::atomic<std::uint32_t> ready_{0};
  Bitmap bitmap_;
  bool built_ = false;
  std::thread thread_;
};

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
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::uint8_t signature[8];
  const std::uint64_t have = buffer.ReadAt(0, signature, 8);
  if (have && std::memcmp(signature, kSignature, have) != 0) return Fail("PNG: invalid signature");
  if (have < 8) return Fail("PNG: %s", kCutShort);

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
  const png_uint_32 sideLimit = static_cast<png_uint_32>(std::min<std::uint64_t>(kMaxPixels, 0x7FFFFFFF));
  png_set_user_limits(png, sideLimit, sideLimit);
  png_set_chunk_malloc_max(png, kChunkLimit);
  // The library's benign errors (a bad ancillary chunk, a palette index past
  // the palette, which shows black) stay warnings, as in every program on it.

  Header h;
  if (!ReadHeader(png, info, h)) return Fail("PNG: %s", source.message);
  if (!CheckPictureSize("PNG", h.width, h.height)) return 0;
  const std::uint64_t width = h.width, height = h.height;
  const std::uint64_t bits = std::uint64_t{ChannelsOf(h.colourType)} * static_cast<std::uint64_t>(h.depth);
  // Without interlacing every row has a filter byte; with it the rows of the
  // passes hold at least the picture's bits.
  const std::uint64_t rawBytes = h.interlace == PNG_INTERLACE_NONE ? height * (1 + (width * bits + 7) / 8)
                                                                   : (width * height * bits + 7) / 8;
  const std::uint64_t idat = WalkChunks(buffer).idatBytes;
  if (idat * kDeflateMaxRatio < rawBytes) {
    return Fail("PNG: compressed data too short for a %llu x %llu picture (%llu bytes)",
                static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                static_cast<unsigned long long>(idat));
  }
  const std::uint64_t rowBytes = png_get_rowbytes(png, info);
  const bool wide = h.depth == 16;
  if (rowBytes != (wide ? 6 : 3) * width) return Fail("PNG: unexpected row layout");

  if (!AllocatePixels(image, h.width, h.height)) return 0;
  std::uint8_t* const pixels = image.pixels.get();
  const bool interlaced = h.interlace != PNG_INTERLACE_NONE;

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
  if (!ReadRows(png, info, target, rowBytes, wide && !interlaced, h.passes, h.height, store)) {
    return Fail("PNG: %s", source.message);
  }
  if (wide && interlaced) ReduceRgb16(sixteen.get(), pixels, width * height);
  if (alongside) image.bitmap = alongside->Take();  // else, or when it failed, built after
  return 1;
}
