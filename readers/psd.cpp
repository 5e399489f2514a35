// Photoshop PSD reader: the merged picture of a layered document.
//
// All multi-byte fields are big-endian. A 26-byte header (signature "8BPS",
// version 1, 6 reserved bytes, channels, height, width, depth, colour mode),
// then three sections, each a 32-bit length and that many bytes: colour mode
// data (the palette of an indexed file: 256 reds, 256 greens, 256 blues),
// image resources and layer and mask information; the last two are skipped
// unread. Then a 16-bit compression value and the merged image data: channel
// 0 first, each channel row after row from the top.
//
// We read 8 or 16 bits per channel (16-bit samples big-endian, 2 bytes each
// in the planes), raw (compression 0) or PackBits (1). PackBits data begin
// with a table of height x channels 2-byte row lengths, which we skip: the
// stream is decoded as one sequence of bytes, so a run may cross the end of
// a row, of a channel or the middle of a 16-bit sample. A header byte n < 128 brings n + 1 literal bytes,
// 128 is passed over, n > 128 repeats the next byte 257 - n times.
//
// Grey (mode 1) shows channel 0, indexed (2) the palette entry of channel 0
// (all black when the colour mode data are not exactly 768 bytes), RGB (3)
// channels 0 to 2; a channel an RGB file lacks is 0. Any other mode (CMYK,
// Lab, multichannel...) shows the grey mean of all its channels as stored,
// the sum times 1 / channels in single precision, truncated. A 16-bit file
// shows its samples reduced to 8 bits by (v x 255 + 32767) / 65535 (the grey
// of a summing mode is taken at 16 bits, then reduced); an indexed file is
// 8-bit only. Asked for the file's samples (Image::keepSamples), a grey or
// RGB file keeps its depth and its next channel as its alpha.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "readers/psd_reader.h"
#include "readers/reader_limits.h"

namespace {

struct PsdHeader {
  std::uint8_t signature[4] = {};
  std::uint16_t version = 0;
  std::uint16_t channels = 0;
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  std::uint16_t depth = 0;
  std::uint16_t colourMode = 0;
};

constexpr std::uint8_t kSignature[4] = {'8', 'B', 'P', 'S'};
constexpr std::uint16_t kGrey = 1;
constexpr std::uint16_t kIndexed = 2;
constexpr std::uint16_t kRgb = 3;
constexpr std::uint16_t kRaw = 0;
constexpr std::uint16_t kPackBits = 1;
constexpr std::uint32_t kPaletteBytes = 768;

int ReadPsdHeader(FileBuffer& b, PsdHeader& h) {
  if (!b.ReadBlock(h.signature, 4) || !b.ReadU16BE(h.version)) return 0;
  b.Skip(6);  // reserved
  return b.ReadU16BE(h.channels) && b.ReadU32BE(h.height) && b.ReadU32BE(h.width) && b.ReadU16BE(h.depth) &&
         b.ReadU16BE(h.colourMode);
}

// Where the decoded channel bytes go. Only the channels the colour mode shows
// are kept: grey, indexed and RGB bytes go straight into the pixels; every
// other mode adds each channel into a per-pixel sum, turned into grey at the
// end. So no plane of a channel that is never shown is held in memory.
class PsdPlanes {
 public:
  // The pixels go where rows says, in its order of the channels.
  PsdPlanes(const PsdHeader& h, const std::uint8_t* palette, const PictureRows& rows, std::uint32_t* sums,
            std::uint8_t* alpha = nullptr)
      : mode_(h.colourMode), channels_(h.channels), palette_(palette), rows_(rows), sums_(sums), alpha_(alpha),
        red_(rows.Red()), blue_(rows.Blue()) {}
  // A 16-bit file: the shown channels' planes as stored (2 bytes a sample,
  // big-endian), one after the other in WidePlanes' order; sums as above.
  PsdPlanes(const PsdHeader& h, const PictureRows& rows, std::uint8_t* wide, std::uint64_t planeSize, bool alpha,
            std::uint32_t* sums)
      : mode_(h.colourMode), channels_(h.channels), palette_(nullptr), rows_(rows), sums_(sums), alpha_(nullptr),
        red_(rows.Red()), blue_(rows.Blue()), wide_(wide), wideBytes_(2 * planeSize), wideAlpha_(alpha),
        sixteen_(true) {}

  // The channel after the colour of a grey or RGB file, which is its
  // transparency; kept only when asked for (Image::keepSamples).
  static std::uint32_t AlphaChannel(std::uint16_t mode) { return mode == kRgb ? 3 : 1; }
  static bool HasAlpha(const PsdHeader& h) {
    return (h.colourMode == kRgb || h.colourMode == kGrey) && h.channels > AlphaChannel(h.colourMode);
  }

  static bool NeedsSums(std::uint16_t mode) { return mode != kGrey && mode != kIndexed && mode != kRgb; }

  // The planes a 16-bit file of this mode keeps: its colours, then its alpha.
  static std::uint32_t WidePlanes(std::uint16_t mode, bool alpha) {
    return (mode == kRgb ? 3 : mode == kGrey ? 1 : 0) + (alpha ? 1 : 0);
  }

  // Whether the bytes of channel k are shown at all.
  bool Shown(std::uint32_t k) const {
    if ((alpha_ || wideAlpha_) && k == AlphaChannel(mode_)) return true;
    if (mode_ == kGrey || mode_ == kIndexed) return k == 0;
    if (mode_ == kRgb) return k < 3;
    return k < channels_;
  }

  // n bytes of channel k from plane offset o on (all within the plane), either
  // n literal bytes at src or, when src is null, n copies of value.
  void Store(std::uint32_t k, std::uint64_t o, const std::uint8_t* src, std::uint8_t value, std::uint64_t n) const {
    if (!Shown(k)) return;
    if (sixteen_) return StoreWide(k, o, src, value, n);
    if (alpha_ && k == AlphaChannel(mode_)) {
      if (src) std::memcpy(alpha_ + o, src, n);
      else std::memset(alpha_ + o, value, n);
      return;
    }
    if (mode_ == kGrey) {
      ForPixels(o, n, [&](std::uint8_t* px, std::uint64_t j) { px[0] = px[1] = px[2] = src ? src[j] : value; });
    } else if (mode_ == kIndexed) {
      ForPixels(o, n, [&](std::uint8_t* px, std::uint64_t j) {
        const std::uint8_t v = src ? src[j] : value;
        px[red_] = palette_[v], px[1] = palette_[256 + v], px[blue_] = palette_[512 + v];
      });
    } else if (mode_ == kRgb) {
      const unsigned at = k == 0 ? red_ : (k == 2 ? blue_ : k);
      ForPixels(o, n, [&](std::uint8_t* px, std::uint64_t j) { px[at] = src ? src[j] : value; });
    } else {
      std::uint32_t* sum = sums_ + o;
      for (std::uint64_t j = 0; j < n; ++j) sum[j] += src ? src[j] : value;
    }
  }

  // The 8-bit pixels of a 16-bit file from its planes (or sums), and, given
  // samples, its 16-bit samples with the alpha last.
  void ComposeWide(std::uint64_t pixelCount, std::uint16_t* samples) const {
    const std::uint32_t colours = mode_ == kRgb ? 3 : 1;
    const std::uint32_t stride = colours + (wideAlpha_ ? 1 : 0);
    const unsigned at[3] = {red_, 1, blue_};
    const float w = 1.0f / static_cast<float>(channels_);
    ForPixels(0, pixelCount, [&](std::uint8_t* px, std::uint64_t i) {
      if (sums_) {
        const double g = static_cast<double>(sums_[i]) * static_cast<double>(w);
        px[0] = px[1] = px[2] = Reduce(static_cast<std::uint32_t>(std::min(g, 65535.0)));
        return;
      }
      for (std::uint32_t c = 0; c < stride; ++c) {
        const std::uint8_t* b = wide_ + c * wideBytes_ + 2 * i;
        const std::uint32_t v = (std::uint32_t{b[0]} << 8) | b[1];
        if (samples) samples[stride * i + c] = static_cast<std::uint16_t>(v);
        if (c < colours) px[colours == 1 ? 0 : at[c]] = Reduce(v);
      }
      if (colours == 1) px[1] = px[2] = px[0];
    });
  }

  // The grey of every pixel of a summing mode: 1 / channels is rounded to
  // single precision, and sum x w (below 2^48 in its significant bits) is
  // exact in double, then truncated. This is the integer mean for up to 24
  // channels and one less for a few larger counts (25 ones over 25 give 0).
  void ComposeGrey(std::uint64_t pixelCount) const {
    if (!sums_) return;
    const float w = 1.0f / static_cast<float>(channels_);
    ForPixels(0, pixelCount, [&](std::uint8_t* px, std::uint64_t i) {
      const double g = static_cast<double>(sums_[i]) * static_cast<double>(w);
      const std::uint8_t grey = static_cast<std::uint8_t>(std::min(g, 255.0));
      px[0] = px[1] = px[2] = grey;
    });
  }

 private:
  static std::uint8_t Reduce(std::uint32_t v) { return static_cast<std::uint8_t>((v * 255 + 32767) / 65535); }

  // Store for a 16-bit file: o counts bytes, two a sample.
  void StoreWide(std::uint32_t k, std::uint64_t o, const std::uint8_t* src, std::uint8_t value,
                 std::uint64_t n) const {
    if (sums_) {
      for (std::uint64_t j = 0; j < n; ++j, ++o) {
        const std::uint32_t b = src ? src[j] : value;
        sums_[o >> 1] += (o & 1) ? b : b << 8;
      }
      return;
    }
    const std::uint32_t plane = k == AlphaChannel(mode_) && wideAlpha_ ? WidePlanes(mode_, true) - 1 : k;
    std::uint8_t* to = wide_ + plane * wideBytes_ + o;
    if (src) std::memcpy(to, src, n);
    else std::memset(to, value, n);
  }

  // f(pixel, j) for the n pixels from plane offset o on, row by row.
  template <typename F>
  void ForPixels(std::uint64_t o, std::uint64_t n, const F& f) const {
    if (n == 0) return;
    const std::uint64_t width = rows_.Width();
    std::uint64_t y = o / width, x = o % width;
    std::uint8_t* px = rows_.Pixel(x, y);
    for (std::uint64_t j = 0; j < n; ++j) {
      f(px, j);
      px += 3;
      if (++x == width && j + 1 < n) x = 0, px = rows_.Row(++y);
    }
  }

  std::uint16_t mode_;
  std::uint32_t channels_;
  const std::uint8_t* palette_;
  const PictureRows& rows_;
  std::uint32_t* sums_;
  std::uint8_t* alpha_;
  unsigned red_, blue_;
  std::uint8_t* wide_ = nullptr;
  std::uint64_t wideBytes_ = 0;
  bool wideAlpha_ = false;
  bool sixteen_ = false;
};

// Plane position of the decoding: channel k, offset o within the plane.
struct PlaneCursor {
  std::uint64_t planeSize;
  std::uint32_t k = 0;
  std::uint64_t o = 0;

  // Stores n bytes (literal or repeated) across plane ends as they come.
  void Put(const PsdPlanes& planes, const std::uint8_t* src, std::uint8_t value, std::uint64_t n) {
    while (n > 0) {
      const std::uint64_t span = std::min(n, planeSize - o);
      planes.Store(k, o, src, value, span);
      if (src) src += span;
      n -= span;
      o += span;
      if (o == planeSize) o = 0, ++k;
    }
  }
};

// Decodes the PackBits stream at the cursor until total bytes are stored,
// moving the cursor past the bytes consumed; false when the stream ends too
// soon.
bool DecodePackBits(FileBuffer& b, const PsdPlanes& planes, std::uint64_t planeSize, std::uint64_t total) {
  PlaneCursor cursor{planeSize};
  std::uint64_t written = 0;
  StopPoll poll;
  while (written < total) {
    if (poll.Stop(b.pos)) return false;  // the load then fails as stopped
    // A packet reaches 129 bytes at the most: that much is fetched before it.
    const std::uint64_t reach = std::min<std::uint64_t>(129, b.Remaining());
    if (b.Fetch(reach) < reach) return false;
    const std::uint8_t* const start = b.Cursor();
    const std::uint8_t* p = start;
    const std::uint8_t* const end = start + reach;
    if (p == end) return false;
    const unsigned n = *p++;
    if (n < 128) {  // every literal byte is read, even past the last one stored
      const std::uint64_t count = n + 1u;
      if (static_cast<std::uint64_t>(end - p) < count) return false;
      const std::uint64_t kept = std::min(count, total - written);
      cursor.Put(planes, p, 0, kept);
      written += kept;
      p += count;
    } else if (n > 128) {
      if (p == end) return false;
      const std::uint64_t kept = std::min<std::uint64_t>(257u - n, total - written);
      cursor.Put(planes, nullptr, *p++, kept);
      written += kept;
    }
    b.Skip(static_cast<std::uint64_t>(p - start));
  }
  return true;
}

}  // namespace

int PsdReader::LoadPsd(Image& image, const char* path) noexcept {
  if (!BeginLoadOnDemand(image, path)) return 0;
  return Finish(image, ParsePsd(image));
}

int PsdReader::DecodePsd(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  if (!BeginDecode(image, bytes, size)) return 0;
  return Finish(image, ParsePsd(image));
}

int PsdReader::ParsePsd(Image& image) noexcept {
  PsdHeader h;
  if (!ReadPsdHeader(buffer, h)) return Fail("PSD: file too short for the header");
  if (std::memcmp(h.signature, kSignature, 4) != 0) return Fail("PSD: not a PSD file (no 8BPS signature)");
  if (h.version != 1) return Fail("PSD: version %u not supported", h.version);
  if (h.channels == 0) return Fail("PSD: no channels");
  if (h.depth != 8 && (h.depth != 16 || h.colourMode == kIndexed)) {
    return Fail("PSD: depth %u bits per channel not supported", h.depth);
  }
  const std::uint32_t sampleBytes = h.depth / 8;
  if (h.width == 0 || h.height == 0) return Fail("PSD: picture has no pixels (%u x %u)", h.width, h.height);
  if (!CheckPictureSize("PSD", h.width, h.height)) return 0;

  // Colour mode data: the palette of an indexed file, else skipped.
  std::uint32_t length = 0;
  std::uint8_t palette[kPaletteBytes] = {};
  if (!buffer.ReadU32BE(length)) return Fail("PSD: file too short for the colour mode data");
  if (h.colourMode == kIndexed && length == kPaletteBytes) {
    if (!buffer.ReadBlock(palette, kPaletteBytes)) return Fail("PSD: file too short for the palette");
  } else {
    buffer.Skip(length);
  }
  // Image resources, then layer and mask information: skipped unread.
  if (!buffer.ReadU32BE(length)) return Fail("PSD: file too short for the image resources");
  buffer.Skip(length);
  if (!buffer.ReadU32BE(length)) return Fail("PSD: file too short for the layer and mask information");
  buffer.Skip(length);
  std::uint16_t compression = 0;
  if (!buffer.ReadU16BE(compression)) return Fail("PSD: file too short for the compression value");
  if (compression != kRaw && compression != kPackBits) return Fail("PSD: compression %u not supported", compression);

  // Before allocating, compare with the bytes the image data need at the
  // least: all of them raw, one 2-byte run per 128 bytes with PackBits.
  const std::uint64_t planeSize = std::uint64_t{h.width} * h.height;
  const std::uint64_t planeBytes = planeSize * sampleBytes;
  const std::uint64_t total = planeBytes * h.channels;
  if (compression == kRaw) {
    if (!NeedBytes("PSD: image data too short", total)) return 0;
  } else {
    const std::uint64_t table = 2ull * h.height * h.channels;
    if (!NeedBytes("PSD: file too short for the row lengths", table)) return 0;
    buffer.Skip(table);  // the row lengths are not needed: the stream is one sequence
    const std::uint64_t need = (total + 127) / 128 * 2;
    if (!NeedBytes("PSD: run-length data too short", need, true)) return 0;
  }

  // Pixels the planes leave out stay black.
  PictureRows rows;
  if (!AllocateRows(image, h.width, h.height, rows)) return 0;
  std::unique_ptr<std::uint32_t[]> sums;
  if (PsdPlanes::NeedsSums(h.colourMode)) {
    sums.reset(new (std::nothrow) std::uint32_t[planeSize]());
    if (!sums) return Fail("%s", kOutOfMemory);
  }
  // Asked for the file's samples, a grey or RGB file's transparency is kept
  // in a plane of its own, joined to the colour once decoded. A 16-bit file
  // keeps its shown planes as stored, turned into pixels at the end.
  const bool keepAlpha = image.keepSamples && PsdPlanes::HasAlpha(h);
  ByteBuffer alpha, wide;
  if (sampleBytes == 2) {
    wide = AllocZeroed(PsdPlanes::WidePlanes(h.colourMode, keepAlpha) * planeBytes);
    if (!wide && !sums) return Fail("%s", kOutOfMemory);
  } else if (keepAlpha) {
    alpha = AllocZeroed(planeSize);
    if (!alpha) return Fail("%s", kOutOfMemory);
  }
  const PsdPlanes planes = sampleBytes == 2 ? PsdPlanes(h, rows, wide.get(), planeSize, keepAlpha, sums.get())
                                            : PsdPlanes(h, palette, rows, sums.get(), alpha.get());

  if (compression == kRaw) {
    // The length was checked above; bytes behind the image data are not
    // read. One channel at a time, in bands of rows that read their own.
    const std::uint64_t rowBytes = std::uint64_t{h.width} * sampleBytes;
    for (std::uint32_t k = 0; k < h.channels; ++k) {
      if (!planes.Shown(k)) {  // never read
        buffer.Skip(planeBytes);
        continue;
      }
      const bool read = ForEachRowPiece(buffer, h.height, rowBytes, 3 * planeSize,
                                        [&](std::uint64_t first, std::uint64_t last, const std::uint8_t* src) {
                                          planes.Store(k, first * rowBytes, src, 0, (last - first) * rowBytes);
                                        });
      if (!read) return Fail("%s", kReadCutShort);
      if (StopRequested()) return Fail("%s", kStopped);
    }
  } else {
    if (!DecodePackBits(buffer, planes, planeBytes, total)) {
      return Fail("PSD: run-length data end before the last channel is full");
    }
  }
  if (sampleBytes == 2) {
    const bool keep = image.keepSamples && !sums;
    const int channels = static_cast<int>(PsdPlanes::WidePlanes(h.colourMode, keepAlpha));
    if (keep && !AllocateSamples(image, SampleType::U16, channels, h.width, h.height)) return 0;
    planes.ComposeWide(planeSize, keep ? reinterpret_cast<std::uint16_t*>(image.samples.Data()) : nullptr);
    return 1;  // the bitmap is built from the pixels unless they were its rows, as for 8 bits
  }
  planes.ComposeGrey(planeSize);
  if (!alpha) return 1;
  const bool rgb = h.colourMode == kRgb;
  if (!AllocateSamples(image, SampleType::U8, rgb ? 4 : 2, h.width, h.height)) return 0;
  const std::uint8_t* px = image.pixels.get();
  const std::uint8_t* a = alpha.get();
  std::uint8_t* out = image.samples.Data();
  for (std::uint64_t i = 0; i < planeSize; ++i, px += 3) {
    if (rgb) *out++ = px[0], *out++ = px[1], *out++ = px[2];
    else *out++ = px[0];
    *out++ = a[i];
  }
  return 1;  // the bitmap is built from the pixels, as without the request
}
