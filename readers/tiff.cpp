// TIFF reader, on libtiff.
//
// Only the first directory is read: libtiff reads it when the file is opened
// and we never ask for the next one, so directory loops and sub-directory
// chains are never walked. libtiff reads the file as it needs it (bytes
// already in memory are lent to it as a mapped file, decoded straight from
// there); a large picture in bands of strips or tiles on a few threads, each
// band with a libtiff handle of its own, the result the same as on one thread.
//
// What shows is the stored samples, with no colour management:
// - 1, 2, 4 and 8-bit samples are scaled to 0..255 (v x 255 / (2^bits - 1));
//   16-bit ones are reduced by (v x 255 + 32767) / 65535, as the PNM reader
//   does. Float, signed, complex and 32-bit samples are refused, but for
//   32 and 64-bit floats of grey and RGB pictures asked for the file's
//   samples (Image::keepSamples), which shows them clamped to [0, 1].
// - Asked for the file's samples, grey and RGB pictures keep their depth
//   (below 8 bits as 8) and their first extra sample when it is alpha;
//   palette, CMYK and YCbCr pictures give none (the caller takes the bitmap's).
// - Grey (min-is-white turned over), palette, RGB and CMYK (ink set CMYK:
//   R = (255 - C) x (255 - K) / 255, rounded) are decoded from the samples;
//   other photometrics (Lab, LogLuv, CFA...) are refused (LogLuv and SGILOG
//   files by name), as are YCbCr files the library cannot hand over as RGB:
//   JPEG-compressed YCbCr is decoded to RGB by the JPEG codec, any other
//   YCbCr through libtiff's RGBA interface.
// - Extra samples (alpha and others) are dropped, so the colour stored under
//   a transparent pixel is what shows. Associated alpha is the exception: its
//   colour is stored premultiplied, so it is divided back
//   (c x max / a, rounded, at the samples' own depth; a = 0 leaves c), and a
//   picture shows the same colours whichever alpha its writer chose.
// - A colour map is 16 bits an entry; maps whose entries are all below 256
//   (old writers) or all multiples of 256 (v x 256) are read as those 8-bit
//   values, any other by the 16-bit rule.
// - The Orientation tag (1 to 8, as EXIF's) is applied; any other value is 1.
//
// libtiff's messages go to handlers of this file alone (TIFFOpenOptions), so
// loads on several threads keep their own and nothing reaches the terminal;
// the first error becomes the reason. A warning of the JPEG or fax decoders
// means damaged or cut-short data, shown partly made up: it fails the load too.
#include "readers/tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "readers/orientation.h"
#include "readers/reader_limits.h"
#include "base/split_over_threads.h"

namespace {

// Decoded strips and tiles are allocated whole; none may be larger than this.
constexpr std::uint64_t kMaxChunkBytes = std::uint64_t{1} << 31;
// A tile may cover more than the picture, but not hugely more.
constexpr std::uint64_t kMinTilePixelsAllowed = std::uint64_t{1} << 20;

// The reader's bytes as libtiff reads them: each handle has its own offset
// on the one file, whose reads keep no state, so the bands' handles read at
// once.
struct MemoryFile {
  const FileBuffer* file;
  std::uint64_t pos;
};

tmsize_t MemoryRead(thandle_t handle, void* out, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(handle);
  if (n <= 0) return 0;
  const std::uint64_t count = f->file->ReadAt(f->pos, out, static_cast<std::uint64_t>(n));
  f->pos += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t MemoryWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  else if (whence == SEEK_END) base = f->file->size;
  if (offset > ~std::uint64_t{0} - base) return static_cast<toff_t>(-1);
  f->pos = base + offset;  // reads past the end return nothing
  return f->pos;
}

int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->file->size; }

// Bytes already in memory are lent to the library whole; a file read on
// demand is not mapped.
int MemoryMap(thandle_t handle, void** base, toff_t* size) {
  const FileBuffer& file = *static_cast<MemoryFile*>(handle)->file;
  if (file.OnDemand() || !file.data) return 0;
  *base = const_cast<std::uint8_t*>(file.data.get());  // libtiff only reads a mapping opened for reading
  *size = file.size;
  return 1;
}

void MemoryUnmap(thandle_t, void*, toff_t) {}

// What libtiff said about this one file.
struct Messages {
  char error[96] = {};
  char damage[96] = {};  // a decoder's warning that the data are cut short or broken
};

int OnError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* m = static_cast<Messages*>(user);
  if (!m->error[0]) std::vsnprintf(m->error, sizeof m->error, format, args);
  return 1;  // handled: the process-wide handlers never see it
}

// libjpeg's warnings (JPEG strips) and the fax decoders' (a line cut short or
// of the wrong length) come with pixels made up in place of the data.
int OnWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* m = static_cast<Messages*>(user);
  const bool damage = module && (std::strcmp(module, "JPEGLib") == 0 || std::strncmp(module, "Fax", 3) == 0);
  if (damage && !m->damage[0]) std::vsnprintf(m->damage, sizeof m->damage, format, args);
  return 1;
}

// A message libtiff gives without a file would go to the process-wide
// handlers, which print to the terminal; they are silenced once.
void SilenceProcessWideHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// libtiff on the file's bytes, its messages to this one handle's handlers.
TiffHandle OpenInMemory(MemoryFile& file, Messages& messages) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxChunkBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &messages);
  TiffHandle tif(TIFFClientOpenExt("TIFF", "r", &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose, MemorySize,
                                   MemoryMap, MemoryUnmap, options));
  TIFFOpenOptionsFree(options);
  return tif;
}

struct FreeChunk {
  void operator()(void* p) const { _TIFFfree(p); }
};
using Chunk = std::unique_ptr<std::uint8_t, FreeChunk>;

Chunk AllocateChunk(std::uint64_t bytes) {
  return Chunk(static_cast<std::uint8_t*>(_TIFFmalloc(static_cast<tmsize_t>(std::max<std::uint64_t>(bytes, 1)))));
}

enum class Colour { Grey, Palette, Rgb, Cmyk, ByLibrary };

// How the decoded samples of one file are turned into R, G, B.
struct Layout {
  Colour colour = Colour::Grey;
  unsigned bits = 8;
  bool minIsWhite = false;
  bool planar = false;
  unsigned samplesPerPixel = 1;  // in one contiguous stream; 1 per plane when planar
  unsigned colourSamples = 1;
  int alphaSample = -1;           // associated alpha to divide by, or -1
  std::vector<std::uint8_t> palette;  // R, G, B for each index
  bool jpegToRgb = false;             // YCbCr JPEG data, which the codec is told to hand over as RGB
  // The file's own samples kept (Image::keepSamples): grey or RGB at their
  // depth, float too, and the first extra sample when it is alpha.
  bool kept = false;
  bool keptAlpha = false;
  SampleType keptType = SampleType::U8;
  unsigned KeptChannels() const { return colourSamples + (keptAlpha ? 1 : 0); }
  unsigned PixelBytes() const { return kept ? KeptChannels() * static_cast<unsigned>(BytesPerSample(keptType)) : 3; }
};

// How the picture is cut into strips or tiles, and the bytes of one.
struct Grid {
  bool tiled = false;
  std::uint32_t width = 0, height = 0;       // the picture's
  std::uint32_t chunkWidth = 0, chunkHeight = 0;
  std::uint64_t chunkBytes = 0;              // decoded
  std::uint64_t rowBytes = 0;                // of one row of one plane of a chunk
  std::uint32_t chunksPerPlane = 0, across = 0, down = 0;
  unsigned planesNeeded = 1;                 // planes read for each chunk
};



template <unsigned Bits>
inline unsigned Get(const std::uint8_t* p, std::uint64_t index) {
  if constexpr (Bits == 8) {
    return p[index];
  } else if constexpr (Bits == 16) {
    std::uint16_t v;  // libtiff hands samples over in the machine's order
    std::memcpy(&v, p + 2 * index, 2);
    return v;
  } else {
    const std::uint64_t bit = index * Bits;
    return (p[bit >> 3] >> (8 - Bits - (bit & 7))) & ((1u << Bits) - 1);
  }
}

template <unsigned Bits>
inline unsigned To8(unsigned v) {
  if constexpr (Bits == 16) return (v * 255u + 32767u) / 65535u;
  else return v * (255u / ((1u << Bits) - 1));
}

// Converts count pixels from the planes (one pointer per sample; for a
// contiguous stream the same pointer for all) into R, G, B at out.
template <unsigned Bits>
void ConvertPixels(const Layout& l, const std::uint8_t* const* planes, std::uint32_t count, std::uint8_t* out) {
  static constexpr unsigned kMax = (1u << Bits) - 1;
  const std::uint64_t step = l.planar ? 1 : l.samplesPerPixel;
  auto sample = [&](unsigned s, std::uint64_t i) {
    return l.planar ? Get<Bits>(planes[s], i) : Get<Bits>(planes[0], i * step + s);
  };
  auto unpremultiply = [](unsigned c, unsigned a) -> unsigned {
    return a == 0 ? c : std::min<unsigned>(kMax, static_cast<unsigned>((std::uint64_t{c} * kMax + a / 2) / a));
  };
  for (std::uint32_t i = 0; i < count; ++i, out += 3) {
    switch (l.colour) {
      case Colour::Grey: {
        unsigned v = sample(0, i);
        if (l.alphaSample >= 0) v = unpremultiply(v, sample(static_cast<unsigned>(l.alphaSample), i));
        if (l.minIsWhite) v = kMax - v;
        out[0] = out[1] = out[2] = static_cast<std::uint8_t>(To8<Bits>(v));
        break;
      }
      case Colour::Palette: {
        const std::uint8_t* entry = l.palette.data() + 3 * std::uint64_t{sample(0, i)};
        out[0] = entry[0], out[1] = entry[1], out[2] = entry[2];
        break;
      }
      case Colour::Rgb: {
        unsigned r = sample(0, i), g = sample(1, i), b = sample(2, i);
        if (l.alphaSample >= 0) {
          const unsigned a = sample(static_cast<unsigned>(l.alphaSample), i);
          r = unpremultiply(r, a), g = unpremultiply(g, a), b = unpremultiply(b, a);
        }
        out[0] = static_cast<std::uint8_t>(To8<Bits>(r));
        out[1] = static_cast<std::uint8_t>(To8<Bits>(g));
        out[2] = static_cast<std::uint8_t>(To8<Bits>(b));
        break;
      }
      case Colour::Cmyk: {
        const unsigned white = 255 - To8<Bits>(sample(3, i));
        for (unsigned s = 0; s < 3; ++s) {
          out[s] = static_cast<std::uint8_t>(((255 - To8<Bits>(sample(s, i))) * white + 127) / 255);
        }
        break;
      }
      case Colour::ByLibrary:
        break;
    }
  }
}

void Convert(const Layout& l, const std::uint8_t* const* planes, std::uint32_t count, std::uint8_t* out) {
  if (l.bits == 8 && !l.planar && l.alphaSample < 0) {  // the common cases, straight
    const std::uint8_t* p = planes[0];
    if (l.colour == Colour::Rgb && l.samplesPerPixel == 3) {
      std::memcpy(out, p, 3ull * count);
      return;
    }
    if (l.colour == Colour::Rgb) {
      for (std::uint32_t i = 0; i < count; ++i, p += l.samplesPerPixel, out += 3) {
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
      }
      return;
    }
    if (l.colour == Colour::Grey && !l.minIsWhite) {
      for (std::uint32_t i = 0; i < count; ++i, p += l.samplesPerPixel, out += 3) out[0] = out[1] = out[2] = *p;
      return;
    }
  }
  switch (l.bits) {
    case 1: ConvertPixels<1>(l, planes, count, out); break;
    case 2: ConvertPixels<2>(l, planes, count, out); break;
    case 4: ConvertPixels<4>(l, planes, count, out); break;
    case 8: ConvertPixels<8>(l, planes, count, out); break;
    default: ConvertPixels<16>(l, planes, count, out); break;
  }
}

template <typename T, unsigned Bits>
inline T KeptGet(const std::uint8_t* p, std::uint64_t index) {
  if constexpr (std::is_floating_point_v<T>) {
    T v;
    std::memcpy(&v, p + sizeof(T) * index, sizeof(T));  // libtiff hands them over in the machine's order
    return v;
  } else if constexpr (Bits < 8) {
    return static_cast<T>(To8<Bits>(Get<Bits>(p, index)));
  } else {
    return static_cast<T>(Get<Bits>(p, index));
  }
}

// count pixels as the kept samples: the colour samples and alpha at their own
// type, associated alpha divided back and min-is-white turned over as for
// the bitmap (so the bitmap made from them is today's).
template <typename T, unsigned Bits>
void ConvertKept(const Layout& l, const std::uint8_t* const* planes, std::uint32_t count, std::uint8_t* out) {
  const std::uint64_t step = l.planar ? 1 : l.samplesPerPixel;
  const unsigned colours = l.colourSamples, channels = l.KeptChannels();
  auto sample = [&](unsigned s, std::uint64_t i) {
    return l.planar ? KeptGet<T, Bits>(planes[s], i) : KeptGet<T, Bits>(planes[0], i * step + s);
  };
  for (std::uint32_t i = 0; i < count; ++i, out += channels * sizeof(T)) {
    T px[4];
    for (unsigned c = 0; c < channels; ++c) px[c] = sample(c, i);
    if (l.alphaSample >= 0) {
      const T a = px[colours];
      for (unsigned c = 0; c < colours; ++c) {
        if constexpr (std::is_floating_point_v<T>) {
          if (a > 0) px[c] = px[c] / a;
        } else {
          constexpr unsigned kMax = (1u << Bits) - 1;
          if (a != 0) px[c] = static_cast<T>(std::min<std::uint64_t>(kMax, (std::uint64_t{px[c]} * kMax + a / 2) / a));
        }
      }
    }
    if (l.minIsWhite) {
      if constexpr (std::is_floating_point_v<T>) px[0] = 1 - px[0];
      else px[0] = static_cast<T>((Bits < 8 ? 255u : (1u << Bits) - 1) - px[0]);
    }
    std::memcpy(out, px, channels * sizeof(T));
  }
}

void ConvertAny(const Layout& l, const std::uint8_t* const* planes, std::uint32_t count, std::uint8_t* out) {
  if (!l.kept) return Convert(l, planes, count, out);
  switch (l.keptType) {
    case SampleType::F32: return ConvertKept<float, 32>(l, planes, count, out);
    case SampleType::F64: return ConvertKept<double, 64>(l, planes, count, out);
    case SampleType::U16: return ConvertKept<std::uint16_t, 16>(l, planes, count, out);
    case SampleType::U8: break;
  }
  switch (l.bits) {
    case 1: return ConvertKept<std::uint8_t, 1>(l, planes, count, out);
    case 2: return ConvertKept<std::uint8_t, 2>(l, planes, count, out);
    case 4: return ConvertKept<std::uint8_t, 4>(l, planes, count, out);
    default: return ConvertKept<std::uint8_t, 8>(l, planes, count, out);
  }
}

// Puts runs of stored pixels where the Orientation tag says they show.
class Placer {
 public:
  Placer(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, unsigned orientation, unsigned pixelBytes = 3)
      : pixels_(pixels), w_(width), h_(height), orientation_(static_cast<int>(orientation)), bytes_(pixelBytes) {
    if (orientation_ < 1 || orientation_ > 8) orientation_ = 1;
    scratch_.resize(std::uint64_t{bytes_} * std::max(w_, h_));
  }
  // Into the rows of a 24-bit picture (PictureRows: maybe the bitmap's, in
  // its order of the channels); the converters write R, G, B all the same.
  Placer(const PictureRows& rows, std::uint32_t width, std::uint32_t height, unsigned orientation)
      : Placer(nullptr, width, height, orientation) {
    rows_ = &rows;
  }
  // Where count pixels of stored row y from column x are converted to: the
  // picture itself when they land there in order, else a scratch row.
  std::uint8_t* Target(std::uint32_t x, std::uint32_t y) {
    const Placement p = Place(orientation_, w_, h_, y);
    if (InOrder(p)) return At(p.start + x);
    return scratch_.data();
  }
  // Moves what Target gave into place.
  void Put(std::uint32_t x, std::uint32_t y, std::uint32_t count) {
    const Placement p = Place(orientation_, w_, h_, y);
    if (InOrder(p)) {
      if (rows_ && rows_->IntoBitmap()) SwapRedBlueInPlace(At(p.start + x), count);
      return;
    }
    const std::int64_t b = bytes_;
    std::uint8_t* out = At(p.start + std::int64_t{x} * p.step);
    const std::uint8_t* in = scratch_.data();
    if (b == 3) {
      const std::int64_t step = rows_ ? rows_->StepOf(p.step) : 3 * p.step;
      const int red = rows_ ? rows_->Red() : 0, blue = rows_ ? rows_->Blue() : 2;
      for (std::uint32_t i = 0; i < count; ++i, in += 3, out += step) out[red] = in[0], out[1] = in[1], out[blue] = in[2];
      return;
    }
    for (std::uint32_t i = 0; i < count; ++i, in += b, out += b * p.step) std::memcpy(out, in, static_cast<std::size_t>(b));
  }

 private:
  // A step of 1 is along a row, but for a turned picture one pixel wide
  // (rows apart in the bitmap).
  bool InOrder(const Placement& p) const {
    return p.step == 1 && (!rows_ || !OrientationSwapsSides(orientation_));
  }
  std::uint8_t* At(std::int64_t index) const { return rows_ ? rows_->At(index) : pixels_ + bytes_ * index; }

  const PictureRows* rows_ = nullptr;
  std::uint8_t* pixels_;
  std::uint32_t w_, h_;
  int orientation_;
  unsigned bytes_;  // of one pixel: 3, or the kept samples'
  std::vector<std::uint8_t> scratch_;
};

// A step's reason, until the reader takes it over: as long as the reader's
// own (127 characters), so nothing is cut that it would have kept.
struct Failure {
  char text[128] = {};
  // Records the reason and returns 0, so a step can `return why.Fail(...)`.
  int Fail(const char* format, ...) noexcept __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return 0;
  }
};

// libtiff's first error when it gave one, else what the step says went wrong.
int LibraryFailure(Failure& why, const Messages& messages, const char* fallback) {
  return why.Fail("TIFF: %s", messages.error[0] ? messages.error : fallback);
}

// Decodes the chunk rows [first, last) into the picture; 0 with the reason
// when the data fail.
int DecodeChunkRows(TIFF* tif, const Messages& messages, const Layout& l, const Grid& g, Placer& placer,
                    std::uint32_t first, std::uint32_t last, Failure& why) {
  std::vector<Chunk> chunks;
  for (unsigned p = 0; p < g.planesNeeded; ++p) {
    chunks.push_back(AllocateChunk(g.chunkBytes));
    if (!chunks.back()) return why.Fail("%s", kOutOfMemory);
  }
  const std::uint8_t* planes[8] = {};
  for (std::uint32_t row = first; row < last; ++row) {
    for (std::uint32_t column = 0; column < g.across; ++column) {
      if (StopRequested()) return why.Fail("%s", kStopped);  // between strips or tiles
      const std::uint32_t x0 = column * g.chunkWidth, y0 = row * g.chunkHeight;
      const std::uint32_t rows = std::min(g.chunkHeight, g.height - y0);
      const std::uint32_t count = std::min(g.chunkWidth, g.width - x0);
      for (unsigned p = 0; p < g.planesNeeded; ++p) {
        const std::uint32_t index = (row * g.across + column) + p * g.chunksPerPlane;
        // A strip's last rows may be left out of the file: ask for those present.
        const tmsize_t wanted = g.tiled ? static_cast<tmsize_t>(g.chunkBytes) : static_cast<tmsize_t>(rows * g.rowBytes);
        const tmsize_t got = g.tiled ? TIFFReadEncodedTile(tif, index, chunks[p].get(), wanted)
                                     : TIFFReadEncodedStrip(tif, index, chunks[p].get(), wanted);
        if (got < 0 || messages.error[0]) return LibraryFailure(why, messages, "bad picture data");
        if (messages.damage[0]) return why.Fail("TIFF: damaged data: %s", messages.damage);
        if (static_cast<std::uint64_t>(got) < rows * g.rowBytes) return why.Fail("TIFF: picture data end early");
        planes[p] = chunks[p].get();
      }
      const std::uint8_t* rowPlanes[8];
      for (std::uint32_t y = 0; y < rows; ++y) {
        for (unsigned s = 0; s <= l.colourSamples; ++s) {
          // contiguous: every sample in plane 0; planar: the alpha plane is the last kept
          const unsigned p = !l.planar ? 0 : std::min<unsigned>(s, g.planesNeeded - 1);
          rowPlanes[s] = planes[p] + y * g.rowBytes;
        }
        std::uint8_t* out = placer.Target(x0, y0 + y);
        ConvertAny(l, rowPlanes, count, out);
        placer.Put(x0, y0 + y, count);
      }
    }
  }
  return 1;
}

// The 8-bit colour map: see the top of the file for the three readings.
std::vector<std::uint8_t> PaletteOf(const std::uint16_t* r, const std::uint16_t* g, const std::uint16_t* b,
                                    std::uint64_t entries) {
  bool below256 = true, multiplesOf256 = true;
  for (const std::uint16_t* map : {r, g, b}) {
    for (std::uint64_t i = 0; i < entries; ++i) {
      below256 = below256 && map[i] < 256;
      multiplesOf256 = multiplesOf256 && (map[i] & 0xFF) == 0;
    }
  }
  std::vector<std::uint8_t> palette(3 * entries);
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint16_t* maps[3] = {r, g, b};
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned v = maps[c][i];
      palette[3 * i + c] = static_cast<std::uint8_t>(below256 ? v : multiplesOf256 ? v >> 8 : (v * 255u + 32767u) / 65535u);
    }
  }
  return palette;
}


// What the first directory's tags say, the defaults filled in.
struct Directory {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planarConfig = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
};

// The tags, and the checks of the samples and the compression they allow.
int ReadDirectory(TIFF* tif, Directory& d, bool keep, Failure& why) {
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.height)) {
    return why.Fail("TIFF: no picture size");
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &d.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &d.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &d.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &d.planarConfig);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &d.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &d.orientation);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &d.photometric)) return why.Fail("TIFF: no photometric interpretation");

  // Named before the samples' checks: LogLuv files store their samples signed.
  if (d.photometric == PHOTOMETRIC_LOGLUV || d.photometric == PHOTOMETRIC_LOGL || d.compression == COMPRESSION_SGILOG ||
      d.compression == COMPRESSION_SGILOG24) {
    return why.Fail("TIFF: LogLuv samples not supported");
  }
  if (d.format == SAMPLEFORMAT_IEEEFP) {
    // Read only as the file's own samples, float32 or float64.
    const bool greyOrRgb = d.photometric == PHOTOMETRIC_MINISBLACK || d.photometric == PHOTOMETRIC_MINISWHITE ||
                           d.photometric == PHOTOMETRIC_RGB;
    if (!keep || !greyOrRgb) return why.Fail("TIFF: floating-point samples not supported");
    if (d.bits != 32 && d.bits != 64) return why.Fail("TIFF: %u-bit floating-point samples not supported", d.bits);
    if (!TIFFIsCODECConfigured(d.compression)) return why.Fail("TIFF: compression %u not supported", d.compression);
    return 1;
  }
  if (d.format == SAMPLEFORMAT_INT) return why.Fail("TIFF: signed samples not supported");
  if (d.format != SAMPLEFORMAT_UINT && d.format != SAMPLEFORMAT_VOID) {
    return why.Fail("TIFF: sample format %u not supported", d.format);
  }
  if (d.bits != 1 && d.bits != 2 && d.bits != 4 && d.bits != 8 && d.bits != 16) {
    return why.Fail("TIFF: %u bits per sample not supported", d.bits);
  }
  if (!TIFFIsCODECConfigured(d.compression)) return why.Fail("TIFF: compression %u not supported", d.compression);
  return 1;
}

// How the samples become R, G, B: the photometric interpretation, the alpha
// divided by and the colour map. YCbCr JPEG data are asked of the codec as RGB.
int ChooseLayout(TIFF* tif, const Messages& messages, const Directory& d, Layout& l, Failure& why) {
  l.bits = d.bits;
  l.planar = d.planarConfig == PLANARCONFIG_SEPARATE;
  l.samplesPerPixel = l.planar ? 1 : d.samples;
  switch (d.photometric) {
    case PHOTOMETRIC_MINISWHITE: l.minIsWhite = true; [[fallthrough]];
    case PHOTOMETRIC_MINISBLACK: l.colour = Colour::Grey, l.colourSamples = 1; break;
    case PHOTOMETRIC_PALETTE: l.colour = Colour::Palette, l.colourSamples = 1; break;
    case PHOTOMETRIC_RGB: l.colour = Colour::Rgb, l.colourSamples = 3; break;
    case PHOTOMETRIC_SEPARATED: {
      std::uint16_t inkSet = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
      if (inkSet != INKSET_CMYK) return why.Fail("TIFF: separated inks other than CMYK not supported");
      l.colour = Colour::Cmyk, l.colourSamples = 4;
      break;
    }
    case PHOTOMETRIC_YCBCR:
      if (d.compression == COMPRESSION_JPEG) {  // the codec hands it over as RGB
        if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) {
          return LibraryFailure(why, messages, "bad JPEG data");
        }
        l.colour = Colour::Rgb, l.colourSamples = 3, l.jpegToRgb = true;
      } else {
        if (d.bits != 8) return why.Fail("TIFF: YCbCr with %u bits per sample not supported", d.bits);
        l.colour = Colour::ByLibrary, l.colourSamples = 3;
      }
      break;
    default:
      return why.Fail("TIFF: photometric interpretation %u not supported", d.photometric);
  }
  if (d.samples < l.colourSamples) {
    return why.Fail("TIFF: %u samples per pixel too few for the photometric interpretation", d.samples);
  }
  if (l.colour != Colour::Palette && l.colour != Colour::Cmyk && l.colour != Colour::ByLibrary) {
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0 && extraTypes &&
        extraTypes[0] == EXTRASAMPLE_ASSOCALPHA && d.samples > l.colourSamples) {
      l.alphaSample = static_cast<int>(l.colourSamples);
    }
  }
  if (l.colour == Colour::Palette) {
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
      return why.Fail("TIFF: palette picture without a colour map");
    }
    l.palette = PaletteOf(r, g, b, std::uint64_t{1} << d.bits);
  }
  return 1;
}

// Whether the picture's samples can be kept as the file holds them: grey or
// RGB (palette, CMYK and YCbCr pictures give their 8-bit RGB), with the
// first extra sample as alpha when it is one.
void ChooseKept(TIFF* tif, const Directory& d, Layout& l) {
  if (l.colour != Colour::Grey && l.colour != Colour::Rgb) return;
  std::uint16_t extraCount = 0;
  std::uint16_t* extraTypes = nullptr;
  l.keptAlpha = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0 && extraTypes &&
                (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA) &&
                d.samples > l.colourSamples;
  if (d.bits < 8 && l.keptAlpha) {  // kept as the bitmap has it
    l.keptAlpha = false;
    return;
  }
  // 8-bit RGB holds no more than the bitmap: read as unasked, as fast.
  if (l.colour == Colour::Rgb && d.bits == 8 && d.format != SAMPLEFORMAT_IEEEFP && !l.keptAlpha) return;
  l.kept = true;
  l.keptType = d.format == SAMPLEFORMAT_IEEEFP ? (d.bits == 64 ? SampleType::F64 : SampleType::F32)
               : d.bits == 16                  ? SampleType::U16
                                               : SampleType::U8;
}

// The strips or tiles the picture is cut into, and the bytes of one decoded,
// checked before the picture is allocated.
int ReadChunkSize(TIFF* tif, const Messages& messages, const Directory& d, const Layout& l, Grid& g, Failure& why) {
  g.tiled = TIFFIsTiled(tif) != 0;
  g.width = d.width, g.height = d.height;
  g.chunkWidth = d.width, g.chunkHeight = 0;  // a tile, or a strip's width and rows
  if (g.tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &g.chunkWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &g.chunkHeight);
    if (g.chunkWidth == 0 || g.chunkHeight == 0) return why.Fail("TIFF: tiles without a size");
    const std::uint64_t tilePixels = std::uint64_t{g.chunkWidth} * g.chunkHeight;
    if (tilePixels > std::max<std::uint64_t>(std::uint64_t{d.width} * d.height, kMinTilePixelsAllowed)) {
      return why.Fail("TIFF: tiles of %u x %u too large for a %u x %u picture", g.chunkWidth, g.chunkHeight, d.width,
                      d.height);
    }
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &g.chunkHeight);
    g.chunkHeight = std::clamp<std::uint32_t>(g.chunkHeight, 1, d.height);
  }
  g.chunkBytes = g.tiled ? static_cast<std::uint64_t>(TIFFTileSize64(tif)) : static_cast<std::uint64_t>(TIFFStripSize64(tif));
  if (messages.error[0]) return LibraryFailure(why, messages, "bad layout");
  if (l.colour != Colour::ByLibrary && (g.chunkBytes == 0 || g.chunkBytes > kMaxChunkBytes)) {
    return why.Fail("TIFF: strips or tiles of %llu bytes not supported", static_cast<unsigned long long>(g.chunkBytes));
  }
  return 1;
}

// A picture whose colours only the library reads (YCbCr not JPEG-compressed),
// through its RGBA interface, asked to keep the stored order so that the
// orientation is applied here as for every other picture. std::bad_alloc
// when the raster cannot be had.
int DecodeThroughRgba(TIFF* tif, const Messages& messages, const Directory& d, Placer& placer, Failure& why) {
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) return why.Fail("TIFF: %.100s", message);
  TIFFRGBAImage rgba{};
  if (!TIFFRGBAImageBegin(&rgba, tif, 0, message)) return LibraryFailure(why, messages, message);
  rgba.orientation = ORIENTATION_TOPLEFT;
  rgba.req_orientation = ORIENTATION_TOPLEFT;
  std::vector<std::uint32_t> raster;
  try {
    raster.resize(std::uint64_t{d.width} * d.height);
  } catch (const std::bad_alloc&) {
    TIFFRGBAImageEnd(&rgba);
    throw;
  }
  const int got = TIFFRGBAImageGet(&rgba, raster.data(), d.width, d.height);
  TIFFRGBAImageEnd(&rgba);
  if (!got || messages.error[0]) return LibraryFailure(why, messages, "bad picture data");
  for (std::uint32_t y = 0; y < d.height; ++y) {
    std::uint8_t* out = placer.Target(0, y);
    const std::uint32_t* in = raster.data() + std::uint64_t{y} * d.width;
    for (std::uint32_t x = 0; x < d.width; ++x, out += 3) {
      out[0] = static_cast<std::uint8_t>(TIFFGetR(in[x]));
      out[1] = static_cast<std::uint8_t>(TIFFGetG(in[x]));
      out[2] = static_cast<std::uint8_t>(TIFFGetB(in[x]));
    }
    placer.Put(0, y, d.width);
  }
  return 1;
}

// Every other picture, from its strips or tiles. A large one is decoded in
// bands of chunk rows on a few threads, each band through a handle of its own
// (a handle is not shared between threads); the reason is that of the first
// failing chunk, as on one thread. pictureBytes sets how many threads.
int DecodeInBands(TIFF* tif, const MemoryFile& file, const Messages& messages, const Directory& d, const Layout& l,
                  Grid g, Placer& placer, std::uint64_t pictureBytes, Failure& why) {
  // The planes each pixel needs: the colour samples and the alpha divided by.
  g.planesNeeded = l.planar ? l.colourSamples + (l.alphaSample >= 0 || l.keptAlpha ? 1 : 0) : 1;
  g.rowBytes = l.planar ? (std::uint64_t{g.chunkWidth} * d.bits + 7) / 8
                        : (std::uint64_t{g.chunkWidth} * d.samples * d.bits + 7) / 8;
  g.chunksPerPlane = g.tiled ? TIFFNumberOfTiles(tif) / (l.planar ? d.samples : 1)
                             : TIFFNumberOfStrips(tif) / (l.planar ? d.samples : 1);
  g.across = g.tiled ? (d.width + g.chunkWidth - 1) / g.chunkWidth : 1;
  g.down = (d.height + g.chunkHeight - 1) / g.chunkHeight;
  if (std::uint64_t{g.across} * g.down > g.chunksPerPlane) {
    return why.Fail("TIFF: fewer strips or tiles than the picture needs");
  }

  std::mutex failed;
  std::uint32_t firstFailure = g.down;
  SplitOverThreads(g.down, pictureBytes, [&](std::uint64_t first, std::uint64_t last) {
    Failure band;
    int ok = 0;
    try {
      Placer bandPlacer = placer;
      if (first == 0) {
        ok = DecodeChunkRows(tif, messages, l, g, bandPlacer, 0, static_cast<std::uint32_t>(last), band);
      } else {
        MemoryFile own{file.file, 0};
        Messages ownMessages;
        TiffHandle handle = OpenInMemory(own, ownMessages);
        if (!handle || (l.jpegToRgb && !TIFFSetField(handle.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))) {
          band.Fail("TIFF: %s", ownMessages.error[0] ? ownMessages.error : kOutOfMemory);
        } else {
          ok = DecodeChunkRows(handle.get(), ownMessages, l, g, bandPlacer, static_cast<std::uint32_t>(first),
                               static_cast<std::uint32_t>(last), band);
        }
      }
    } catch (const std::bad_alloc&) {
      band.Fail("%s", kOutOfMemory);
    }
    if (ok) return;
    std::lock_guard<std::mutex> lock(failed);
    if (first < firstFailure) firstFailure = static_cast<std::uint32_t>(first), why = band;
  });
  return firstFailure < g.down ? 0 : 1;
}

}  // namespace

int TiffReader::LoadTiff(Image& image, const char* path) noexcept {
  if (!BeginLoadOnDemand(image, path)) return 0;
  return Finish(image, ParseTiff(image));
}

int TiffReader::DecodeTiff(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  if (!BeginDecode(image, bytes, size)) return 0;
  return Finish(image, ParseTiff(image));
}

int TiffReader::ParseTiff(Image& image) noexcept {
  try {
    return ParseTiffOrThrow(image);
  } catch (const std::bad_alloc&) {
    return Fail("%s", kOutOfMemory);
  }
}

int TiffReader::ParseTiffOrThrow(Image& image) {
  SilenceProcessWideHandlers();
  Messages messages;
  MemoryFile file{&buffer, 0};
  if (!buffer.OnDemand() && !buffer.data) return Fail("TIFF: file too short for the header");
  TiffHandle tif = OpenInMemory(file, messages);
  if (!tif) return Fail("TIFF: %s", messages.error[0] ? messages.error : "not a TIFF file");
  messages.error[0] = '\0';  // what the directory's reading got over is no failure

  Failure why;
  Directory d;
  Layout l;
  const bool keep = image.keepSamples;
  if (!ReadDirectory(tif.get(), d, keep, why) || !ChooseLayout(tif.get(), messages, d, l, why)) {
    return Fail("%s", why.text);
  }
  if (keep) ChooseKept(tif.get(), d, l);
  if (!CheckPictureSize("TIFF", d.width, d.height)) return 0;
  Grid g;
  if (!ReadChunkSize(tif.get(), messages, d, l, g, why)) return Fail("%s", why.text);

  const bool turned = OrientationSwapsSides(d.orientation);
  const std::uint32_t shownWidth = turned ? d.height : d.width, shownHeight = turned ? d.width : d.height;
  if (l.kept) {
    if (!AllocateSamples(image, l.keptType, static_cast<int>(l.KeptChannels()), shownWidth, shownHeight)) return 0;
    Placer placer(image.samples.Data(), d.width, d.height, d.orientation, l.PixelBytes());
    if (!DecodeInBands(tif.get(), file, messages, d, l, g, placer, image.samples.ByteCount(), why)) {
      return Fail("%s", why.text);
    }
    return BitmapOfSamples(image);
  }
  // Pixels a decode leaves out (none, when it succeeds) stay black.
  PictureRows rows;
  if (!AllocateRows(image, shownWidth, shownHeight, rows)) return 0;
  Placer placer(rows, d.width, d.height, d.orientation);
  const int decoded = l.colour == Colour::ByLibrary
                          ? DecodeThroughRgba(tif.get(), messages, d, placer, why)
                          : DecodeInBands(tif.get(), file, messages, d, l, g, placer,
                                          static_cast<std::uint64_t>(image.byteCount), why);
  return decoded ? 1 : Fail("%s", why.text);
}
