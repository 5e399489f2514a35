// ZSoft PCX reader.
//
// A 128-byte little-endian header: manufacturer (10), version, encoding, bits
// per pixel per plane, Xmin, Ymin, Xmax, Ymax, two resolutions, a 16-colour
// palette, a reserved byte, the number of planes, bytes per line per plane,
// then fields we do not use. The picture is (Xmax - Xmin + 1) x
// (Ymax - Ymin + 1). We read two kinds, both 8 bits per plane, version 5 on:
// - 1 plane: palette indexes; the file ends with a marker byte 12 and a
//   256-entry palette of R, G, B, found by their distance from the end.
// - 3 planes: red, green and blue, each scan line holding the red run, then
//   the green, then the blue.
//
// Everything between the header and the end (or the palette marker) is one
// run-length stream, whatever the encoding byte says: a byte of 192 or more
// repeats the next byte (its low 6 bits) times, any other byte stands for
// itself. Runs may cross plane and scan-line boundaries. Each plane's run is
// bytes-per-line long; bytes past the width are padding and are dropped.
//
// Policies: decoded data beyond the last scan line make the file refused
// (so does anything after a true-colour picture's last scan line); data that
// end early leave the pixels they do not reach black; a width beyond the
// bytes per line is refused, as no plane could then hold a whole row.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "readers/pcx_reader.h"
#include "readers/reader_limits.h"

namespace {

struct PcxHeader {
  std::uint8_t manufacturer = 0;
  std::uint8_t version = 0;
  std::uint8_t encoding = 0;  // not examined: the data are always run-length decoded
  std::uint8_t bitsPerPixel = 0;
  std::uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::uint8_t planes = 0;
  std::uint16_t bytesPerLine = 0;
};

constexpr std::uint64_t kHeaderBytes = 128;
constexpr std::uint8_t kManufacturer = 10;
constexpr std::uint8_t kPaletteMarker = 12;
constexpr std::uint64_t kPaletteBytes = 768;

std::uint16_t U16At(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void ParsePcxHeader(const std::uint8_t (&raw)[kHeaderBytes], PcxHeader& h) {
  h.manufacturer = raw[0];
  h.version = raw[1];
  h.encoding = raw[2];
  h.bitsPerPixel = raw[3];
  h.xMin = U16At(raw + 4), h.yMin = U16At(raw + 6), h.xMax = U16At(raw + 8), h.yMax = U16At(raw + 10);
  // 12 to 64: resolutions, the 16-colour palette and a reserved byte, unused
  h.planes = raw[65];
  h.bytesPerLine = U16At(raw + 66);
  // 68 to 127: palette information, screen size and filler, unused
}

// Where the next decoded byte goes. The decoded stream is height scan lines
// of planes runs of bytesPerLine bytes each; a byte lands in the picture when
// its column is below the width. Nothing is stored for the padding, so no
// scan-line storage is needed beside the pixels.
class ScanLines {
 public:
  // palette: 768 bytes for one plane of indexes, null for three colour planes.
  // The rows go where rows says, in its order of the channels.
  ScanLines(const PictureRows& rows, std::uint32_t width, std::uint32_t height, unsigned planes,
            std::uint32_t bytesPerLine, const std::uint8_t* palette)
      : rows_(rows), width_(width), height_(height), planes_(planes), line_(bytesPerLine), palette_(palette),
        red_(rows.Red()), blue_(rows.Blue()) {}

  // Writes value count times; false when a byte would go past the last scan
  // line (the bytes before it are stored).
  bool Put(std::uint8_t value, std::uint32_t count) {
    while (count > 0) {
      if (row_ == height_) return false;
      const std::uint32_t span = std::min<std::uint32_t>(count, line_ - column_);
      if (column_ < width_) {
        const std::uint32_t shown = std::min(span, width_ - column_);
        std::uint8_t* out = rows_.Pixel(column_, row_);
        if (palette_) {
          const std::uint8_t* c = palette_ + 3u * value;
          for (std::uint32_t k = 0; k < shown; ++k, out += 3) out[red_] = c[0], out[1] = c[1], out[blue_] = c[2];
        } else {
          out += PlaneOffset();
          for (std::uint32_t k = 0; k < shown; ++k, out += 3) *out = value;
        }
      }
      column_ += span;
      count -= span;
      if (column_ == line_) {
        column_ = 0;
        if (++plane_ == planes_) plane_ = 0, ++row_;
      }
    }
    return true;
  }

  // Stores the literal bytes (each below 192) from p on, up to the end of
  // the current plane run, and returns where it stopped; p itself when the
  // last scan line is already full.
  const std::uint8_t* PutLiterals(const std::uint8_t* p, const std::uint8_t* end) {
    if (row_ == height_) return p;
    const std::uint32_t left = line_ - column_;  // at least 1
    const std::uint32_t shown = column_ < width_ ? width_ - column_ : 0;
    std::uint32_t k = 0;
    if (shown > 0) {
      std::uint8_t* out = rows_.Pixel(column_, row_);
      if (palette_) {
        for (; k < shown && p != end && *p < 0xC0u; ++k, ++p, out += 3) {
          const std::uint8_t* c = palette_ + 3u * *p;
          out[red_] = c[0], out[1] = c[1], out[blue_] = c[2];
        }
      } else {
        out += PlaneOffset();
        for (; k < shown && p != end && *p < 0xC0u; ++k, ++p, out += 3) *out = *p;
      }
    }
    for (; k < left && p != end && *p < 0xC0u; ++k) ++p;  // padding
    column_ += k;
    if (column_ == line_) {
      column_ = 0;
      if (++plane_ == planes_) plane_ = 0, ++row_;
    }
    return p;
  }

 private:
  // Planes are red, green, blue.
  unsigned PlaneOffset() const { return plane_ == 0 ? red_ : (plane_ == 2 ? blue_ : plane_); }

  const PictureRows& rows_;
  std::uint32_t width_, height_;
  unsigned planes_;
  std::uint32_t line_;
  const std::uint8_t* palette_;
  unsigned red_, blue_;
  std::uint32_t row_ = 0, column_ = 0;
  unsigned plane_ = 0;
};

// Decodes the n encoded bytes at the cursor, moving it past them; null on
// success, else the reason. Read on demand, they come in chunks, a run's two
// bytes never split between two.
const char* DecodePcxRuns(FileBuffer& b, std::uint64_t n, ScanLines& lines) {
  std::uint64_t left = n;
  while (left > 0) {
    if (StopRequested()) return kStopped;
    // A chunk at a time in memory too, so that a stop is seen between them.
    const std::uint64_t want = std::min(left, FileBuffer::kChunkBytes);
    if (b.Fetch(want) < want) return kReadCutShort;
    const bool lastChunk = want == left;
    const std::uint8_t* const start = b.Cursor();
    const std::uint8_t* p = start;
    const std::uint8_t* const end = start + want;
    while (p != end) {
      if (*p < 0xC0u) {  // literals, as many at once as the plane run takes
        const std::uint8_t* next = lines.PutLiterals(p, end);
        if (next == p) return "PCX: run-length data overflow the scan lines";
        p = next;
        continue;
      }
      if (p + 1 == end && !lastChunk) break;  // the run's value opens the next chunk
      const std::uint8_t count = *p++ & 0x3Fu;
      if (p == end) return "PCX: run-length data end inside a run";
      if (!lines.Put(*p++, count)) return "PCX: run-length data overflow the scan lines";
    }
    b.Skip(static_cast<std::uint64_t>(p - start));
    left -= static_cast<std::uint64_t>(p - start);
  }
  return nullptr;
}

}  // namespace

int PcxReader::LoadPcx(Image& image, const char* path) noexcept {
  if (!BeginLoadOnDemand(image, path)) return 0;
  return Finish(image, ParsePcx(image));
}

int PcxReader::DecodePcx(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  if (!BeginDecode(image, bytes, size)) return 0;
  return Finish(image, ParsePcx(image));
}

int PcxReader::ParsePcx(Image& image) noexcept {
  std::uint8_t raw[kHeaderBytes];
  if (!buffer.ReadBlock(raw, kHeaderBytes)) return Fail("PCX: file too short for the header");
  PcxHeader h;
  ParsePcxHeader(raw, h);
  if (h.manufacturer != kManufacturer) return Fail("PCX: manufacturer %u, 10 expected", h.manufacturer);
  if (h.version < 5) return Fail("PCX: version %u not supported", h.version);
  if (h.bitsPerPixel != 8) return Fail("PCX: %u bits per pixel not supported", h.bitsPerPixel);
  if (h.planes != 1 && h.planes != 3) return Fail("PCX: %u planes not supported", h.planes);
  const bool paletted = h.planes == 1;

  // The encoded scan lines: everything behind the header, less the marker
  // and the palette at the end of a 256-colour file.
  std::uint64_t encoded = buffer.Remaining();
  std::uint8_t palette[kPaletteBytes];
  if (paletted) {
    if (encoded <= 1 + kPaletteBytes) {
      return Fail("PCX: file too short for a 256-colour palette (%llu bytes)",
                  static_cast<unsigned long long>(buffer.size));
    }
    encoded -= 1 + kPaletteBytes;
    // The marker and the palette close the file: read there, not reached through.
    std::uint8_t tail[1 + kPaletteBytes];
    if (buffer.ReadAt(buffer.pos + encoded, tail, sizeof tail) != sizeof tail) return Fail("%s", kReadCutShort);
    const std::uint8_t marker = tail[0];
    if (marker != kPaletteMarker) return Fail("PCX: palette marker %u, 12 expected", marker);
    std::memcpy(palette, tail + 1, kPaletteBytes);
  } else if (encoded == 0) {
    return Fail("PCX: no data after the header");
  }

  // Sizes in signed 32 bits from the unsigned fields, as the format has them.
  const std::int32_t width = std::int32_t{h.xMax} - std::int32_t{h.xMin} + 1;
  const std::int32_t height = std::int32_t{h.yMax} - std::int32_t{h.yMin} + 1;
  if (width < 1 || height < 1) return Fail("PCX: picture has no pixels (%d x %d)", width, height);
  if (h.bytesPerLine < width) return Fail("PCX: %u bytes per line cannot hold a row of %d", h.bytesPerLine, width);
  if (!CheckPictureSize("PCX", static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) return 0;
  // Rows the runs leave out stay black.
  PictureRows rows;
  if (!AllocateRows(image, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rows)) return 0;

  ScanLines lines(rows, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  h.planes, h.bytesPerLine, paletted ? palette : nullptr);
  if (const char* why = DecodePcxRuns(buffer, encoded, lines)) return Fail("%s", why);
  return 1;
}
