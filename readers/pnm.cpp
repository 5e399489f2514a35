// Portable anymap reader: PBM, PGM and PPM, each in text and binary form.
//
//   P1 text bitmap    P2 text greymap    P3 text pixmap
//   P4 binary bitmap  P5 binary greymap  P6 binary pixmap
//
// The magic, then width, height and (not for bitmaps) the maximum sample
// value, as decimal numbers separated by any white space, on one line or
// several; a comment runs from "#" to the end of its line and may stand
// anywhere in the header. Binary samples begin after the one white-space
// character that follows the last header value (so of a CR LF there, the LF is
// the first sample). Samples run from the top row, left to right, red, green,
// blue for pixmaps. In a text bitmap each "0" or "1" is one pixel, separators
// or not; bitmaps show 1 as black. Binary bitmaps hold 8 pixels a byte, most
// significant bit first, each row starting a new byte. Binary samples of a
// maximum above 255 take two bytes, most significant first.
//
// Damage we recover from: missing samples count as 0 (black, or white for
// bitmaps) and surplus ones are dropped. Text samples of a maximum of 255 are
// taken by their low 8 bits (256 shows as 0, -1 as 255); for other maxima a
// sample above the maximum counts as the maximum and a negative one as 0.
// Comments among text samples are not special: the numbers in them count.
//
// Asked for the file's samples (Image::keepSamples), a maximum above 255
// gives 16-bit samples scaled to the whole range (v x 65535 / maximum,
// rounded); grey of any other the 8-bit samples shown, as one channel; an
// 8-bit pixmap none (the bitmap holds it all).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "readers/pnm_reader.h"
#include "readers/reader_limits.h"
#include "base/split_over_threads.h"

namespace {

bool IsPnmSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The text-sample separators; any other byte belongs to a token.
bool IsSampleSeparator(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsLineEnd(std::uint8_t c) { return c == '\n' || c == '\r'; }

constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();

// Appends a decimal digit, saturating at the 32-bit range.
std::int64_t AddDigit(std::int64_t magnitude, std::uint8_t digit) {
  const std::int64_t next = magnitude * 10 + (digit - '0');
  return next > kIntMax + 1 ? kIntMax + 1 : next;
}

std::int64_t Signed(std::int64_t magnitude, bool negative) {
  return negative ? (magnitude > -kIntMin ? kIntMin : -magnitude) : (magnitude > kIntMax ? kIntMax : magnitude);
}

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The byte at the cursor, fetched (so text of any length is read a chunk at
// a time); kEnd at the end of the file, kShrank when the file shrank under
// the reader.
constexpr int kEnd = -1, kShrank = -2;
int Peek(FileBuffer& b) {
  if (!b.Remaining()) return kEnd;
  return b.Fetch(1) ? b.Cursor()[0] : kShrank;
}

}  // namespace

int PnmReader::LoadPnm(Image& image, const char* path) noexcept {
  ReleasePnmSamples();
  if (!BeginLoadOnDemand(image, path)) return 0;
  return Finish(image, ParsePnm(image));
}

int PnmReader::DecodePnm(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  ReleasePnmSamples();
  if (!BeginDecode(image, bytes, size)) return 0;
  return Finish(image, ParsePnm(image));
}

void PnmReader::ReleasePnmSamples() noexcept { samples.reset(); }

int PnmReader::ParsePnm(Image& image) noexcept {
  format = 0;
  char magic[2];
  if (!buffer.ReadBlock(magic, 2)) return Fail("PNM: file too short for the magic");
  if (magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') {
    const auto shown = [](char c) { return (c >= 0x21 && c <= 0x7E) ? c : '?'; };
    return Fail("PNM: unknown magic \"%c%c\"", shown(magic[0]), shown(magic[1]));
  }
  format = magic[1] - '0';
  // A binary pixmap of 8-bit samples is its bitmap's rows but for the order
  // of the channels: for the bitmap alone it is read straight into them.
  intoRows = PictureRows::IntoBitmapFor(image) && format == 6;
  int ok = ReadPnmHeader();
  if (ok && intoRows && maxValue == 255) {
    ok = ReadPixmapIntoRows(image);
    intoRows = false;
    ReleasePnmSamples();
    return ok;
  }
  intoRows = false;
  deep = nullptr;
  // Asked for the file's samples, those above 8 bits are kept at 16 as
  // they are read (the 8-bit ones are copied from the pixels after).
  if (ok && image.keepSamples && maxValue > 255) {
    const int channels = format == 3 || format == 6 ? 3 : 1;
    ok = AllocateSamples(image, SampleType::U16, channels, static_cast<std::uint32_t>(width),
                         static_cast<std::uint32_t>(height));
    if (ok) deep = reinterpret_cast<std::uint16_t*>(image.samples.Data());
  }
  if (ok) {
    switch (format) {
      case 1: ok = ReadPbmText(); break;
      case 4: ok = ReadPbmBinary(); break;
      case 2: case 3: ok = ReadTextSamples(); break;
      default: ok = ReadBinarySamples(); break;
    }
  }
  if (ok) ok = BuildPnmPixels(image);
  // An 8-bit pixmap holds no more than the bitmap: it keeps no samples.
  const bool colour = format == 3 || format == 6;
  if (ok && image.keepSamples && !deep && !colour) ok = KeepPnmSamples(image);
  deep = nullptr;
  ReleasePnmSamples();
  return ok;
}

// The next header number: white space and comments first, then an optional
// sign and digits, ended by white space, a comment or the end of the data.
int PnmReader::ReadHeaderNumber(std::int64_t& value, const char* what) noexcept {
  int c;
  while ((c = Peek(buffer)) >= 0) {
    if (IsPnmSpace(static_cast<std::uint8_t>(c))) {
      buffer.Skip(1);
    } else if (c == '#') {
      while ((c = Peek(buffer)) >= 0 && !IsLineEnd(static_cast<std::uint8_t>(c))) buffer.Skip(1);
      if (c == kShrank) break;
    } else {
      break;
    }
  }
  if (c == kShrank) return Fail("%s", kReadCutShort);
  if (c == kEnd) return Fail("PNM: header ends before the %s", what);

  // The word is taken a byte at a time: an optional sign, then digits only.
  std::uint8_t word[20];
  std::uint64_t length = 0, digits = 0;
  bool negative = false, number = true;
  std::int64_t magnitude = 0;
  while ((c = Peek(buffer)) >= 0 && !IsPnmSpace(static_cast<std::uint8_t>(c)) && c != '#') {
    const auto byte = static_cast<std::uint8_t>(c);
    if (length < sizeof word) word[length] = byte;
    if (length == 0 && (byte == '-' || byte == '+')) {
      negative = byte == '-';
    } else if (number && IsDigit(byte)) {
      magnitude = AddDigit(magnitude, byte);
      ++digits;
    } else {
      number = false;
    }
    ++length;
    buffer.Skip(1);
  }
  if (c == kShrank) return Fail("%s", kReadCutShort);
  if (digits == 0 || !number) {
    char shown[24];
    const int n = static_cast<int>(length < 20 ? length : 20);
    for (int k = 0; k < n; ++k) shown[k] = (word[k] >= 0x20 && word[k] <= 0x7E) ? static_cast<char>(word[k]) : '?';
    shown[n] = '\0';
    return Fail("PNM: header word \"%s%s\" is not a number", shown, length > 20 ? "..." : "");
  }
  value = Signed(magnitude, negative);
  return 1;
}

int PnmReader::ReadPnmHeader() noexcept {
  std::int64_t w = 0, h = 0, m = 1;
  const bool hasMaximum = format != 1 && format != 4;
  if (!ReadHeaderNumber(w, "width") || !ReadHeaderNumber(h, "height")) return 0;
  if (hasMaximum && !ReadHeaderNumber(m, "maximum value")) return 0;
  if (w < 1) return Fail("PNM: width %lld below 1", static_cast<long long>(w));
  if (h < 1) return Fail("PNM: height %lld below 1", static_cast<long long>(h));
  if (m < 1 || m > 65535) return Fail("PNM: maximum value %lld not supported", static_cast<long long>(m));
  if (!CheckPictureSize("PNM", static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) return 0;

  // A comment right after the last value still belongs to the header. Binary
  // samples start after exactly one white-space character, which after such
  // a comment is its line end.
  int c = Peek(buffer);
  if (c == '#') {
    while ((c = Peek(buffer)) >= 0 && !IsLineEnd(static_cast<std::uint8_t>(c))) buffer.Skip(1);
  }
  if (c == kShrank) return Fail("%s", kReadCutShort);
  if (format >= 4) buffer.Skip(1);

  width = static_cast<std::int32_t>(w);
  height = static_cast<std::int32_t>(h);
  maxValue = static_cast<std::int32_t>(m);
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  switch (format) {
    case 4: sampleCount = static_cast<std::uint32_t>(((static_cast<std::uint64_t>(w) + 7) / 8) * h); break;
    case 3: case 6: sampleCount = static_cast<std::uint32_t>(3 * pixels); break;
    default: sampleCount = static_cast<std::uint32_t>(pixels); break;
  }
  if (intoRows && m == 255) return 1;  // ReadPixmapIntoRows needs no samples
  samples = AllocZeroed(sampleCount);
  if (!samples) return Fail("%s", kOutOfMemory);
  return 1;
}

namespace {

// n bytes at the cursor into destination, a piece at a time so that a stop
// is seen between pieces: 1, or 0 when a read failed or the load was stopped
// (Finish tells which).
int ReadInPieces(FileBuffer& b, std::uint8_t* destination, std::uint64_t n) {
  if (n > b.Remaining()) return 0;
  for (std::uint64_t at = 0; at < n;) {
    if (StopRequested()) return 0;
    const std::uint64_t piece = std::min(kPixelPieceBytes, n - at);
    if (b.ReadAt(b.pos, destination + at, piece) != piece) return 0;  // straight to its place
    b.Skip(piece);
    at += piece;
  }
  return 1;
}

}  // namespace

int PnmReader::ReadPixmapIntoRows(Image& image) noexcept {
  const std::uint64_t rowBytes = 3 * static_cast<std::uint64_t>(width), rows = static_cast<std::uint64_t>(height);
  const std::uint64_t have = std::min<std::uint64_t>(buffer.Remaining(), sampleCount);
  // What a short file leaves out stays black, as in the samples it replaces.
  PictureRows target;
  if (!AllocateRows(image, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), target,
                    have == sampleCount)) {
    return 0;
  }
  const std::uint64_t start = buffer.pos;
  const std::uint64_t wholeRows = have / rowBytes;
  std::atomic<bool> read{true};
  SplitOverThreads(wholeRows, wholeRows * rowBytes, [&](std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t y = first; y < last; ++y) {
      if (StopRequested()) return;  // Finish tells the stop
      if (buffer.ReadAt(start + y * rowBytes, target.Row(y), rowBytes) != rowBytes) {
        read = false;
        return;
      }
      target.ToBitmapOrder(y, y + 1);
    }
  });
  if (!read) return Fail("%s", kReadCutShort);
  if (const std::uint64_t rest = have - wholeRows * rowBytes; rest > 0) {
    if (buffer.ReadAt(start + wholeRows * rowBytes, target.Row(wholeRows), rest) != rest) {
      return Fail("%s", kReadCutShort);
    }
    target.ToBitmapOrder(wholeRows, wholeRows + 1);
  }
  buffer.Skip(have);
  return 1;
}

std::uint16_t PnmReader::ScaleSample16(std::int64_t sample) const noexcept {
  const std::int64_t m = maxValue;
  const std::int64_t s = sample < 0 ? 0 : (sample > m ? m : sample);
  return static_cast<std::uint16_t>((s * 65535 + m / 2) / m);
}

int PnmReader::KeepPnmSamples(Image& image) noexcept {
  const bool colour = format == 3 || format == 6;
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  if (!AllocateSamples(image, SampleType::U8, colour ? 3 : 1, w, h)) return 0;
  const std::uint64_t pixels = std::uint64_t{w} * h;
  const std::uint8_t* in = image.pixels.get();
  std::uint8_t* out = image.samples.Data();
  if (colour) {
    std::memcpy(out, in, 3 * pixels);
  } else {
    for (std::uint64_t p = 0; p < pixels; ++p) out[p] = in[3 * p];
  }
  return 1;
}

std::uint8_t PnmReader::ScaleSample(std::int64_t sample) const noexcept {
  if (maxValue == 255) return static_cast<std::uint8_t>(sample & 0xFF);
  const std::int64_t m = maxValue;
  const std::int64_t s = sample < 0 ? 0 : (sample > m ? m : sample);
  return static_cast<std::uint8_t>((s * 255 + m / 2) / m);
}

// P1: every "0" or "1" of the raster is one pixel; anything else is passed over.
int PnmReader::ReadPbmText() noexcept {
  std::uint32_t index = 0;
  std::uint8_t c;
  StopPoll poll;
  while (index < sampleCount && buffer.ReadU8(c)) {
    if (c == '0' || c == '1') samples[index++] = static_cast<std::uint8_t>(c - '0');
    if (poll.Stop(buffer.pos)) return Fail("%s", kStopped);
  }
  if (index < sampleCount && buffer.Remaining()) return Fail("%s", kReadCutShort);  // a read failed before the end
  return 1;
}

// P4: the packed rows as they stand; what is missing stays 0 (white).
int PnmReader::ReadPbmBinary() noexcept {
  const std::uint64_t n = buffer.Remaining() < sampleCount ? buffer.Remaining() : sampleCount;
  if (!ReadInPieces(buffer, samples.get(), n)) return Fail("%s", kReadCutShort);
  return 1;
}

// P2, P3: decimal tokens; one that does not begin with a number is passed over.
int PnmReader::ReadTextSamples() noexcept {
  std::uint32_t index = 0;
  int c = 0;
  StopPoll poll;
  while (index < sampleCount && (c = Peek(buffer)) >= 0) {
    if (poll.Stop(buffer.pos)) return Fail("%s", kStopped);
    if (IsSampleSeparator(static_cast<std::uint8_t>(c))) {
      buffer.Skip(1);
      continue;
    }
    // A token, a byte at a time: white space the decimal conversion skips
    // (\v, \f), an optional sign, digits; anything after them is passed over.
    enum { kLead, kDigits, kRest } state = kLead;
    bool negative = false;
    std::uint64_t digits = 0;
    std::int64_t magnitude = 0;
    while ((c = Peek(buffer)) >= 0 && !IsSampleSeparator(static_cast<std::uint8_t>(c))) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (state == kLead) {
        if (IsPnmSpace(byte)) {
          buffer.Skip(1);
          continue;
        }
        state = kDigits;
        if (byte == '-' || byte == '+') {
          negative = byte == '-';
          buffer.Skip(1);
          continue;
        }
      }
      if (state == kDigits) {
        if (IsDigit(byte)) {
          magnitude = AddDigit(magnitude, byte);
          ++digits;
        } else {
          state = kRest;
        }
      }
      buffer.Skip(1);
    }
    if (c == kShrank) break;
    if (digits > 0) {
      if (deep) deep[index] = ScaleSample16(Signed(magnitude, negative));
      samples[index++] = ScaleSample(Signed(magnitude, negative));
    }
  }
  if (c == kShrank) return Fail("%s", kReadCutShort);
  return 1;
}

// P5, P6: one byte a sample, or two (most significant first) above 255.
int PnmReader::ReadBinarySamples() noexcept {
  const bool wide = maxValue > 255;
  std::uint32_t index = 0;
  if (!wide && maxValue == 255) {
    const std::uint64_t n = buffer.Remaining() < sampleCount ? buffer.Remaining() : sampleCount;
    if (!ReadInPieces(buffer, samples.get(), n)) return Fail("%s", kReadCutShort);
    return 1;
  }
  StopPoll poll;
  while (index < sampleCount) {
    if (poll.Stop(index)) return Fail("%s", kStopped);
    std::uint16_t wideSample = 0;
    std::uint8_t narrowSample = 0;
    if (wide ? !buffer.ReadU16BE(wideSample) : !buffer.ReadU8(narrowSample)) break;
    if (deep) deep[index] = ScaleSample16(wideSample);
    samples[index++] = ScaleSample(wide ? wideSample : narrowSample);
  }
  if (index < sampleCount && buffer.Remaining() >= (wide ? 2u : 1u)) return Fail("%s", kReadCutShort);
  return 1;
}

int PnmReader::BuildPnmPixels(Image& image) noexcept {
  if (!samples) return 0;
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  if (PictureRows::IntoBitmapFor(image)) {
    // Every pixel of the bitmap is made from the samples, a row at a time.
    PictureRows rows;
    if (!AllocateRows(image, w, h, rows, true)) return 0;
    const std::uint8_t* s = samples.get();
    const std::uint64_t packedRow = (std::uint64_t{w} + 7) / 8;
    for (std::uint64_t y = 0; y < h; ++y) {
      std::uint8_t* out = rows.Row(y);
      const std::uint8_t* in = s + y * (format == 4 ? packedRow : (format == 3 || format == 6 ? 3ull : 1ull) * w);
      switch (format) {
        case 3:
        case 6:
          std::memcpy(out, in, 3ull * w);
          rows.ToBitmapOrder(y, y + 1);
          break;
        case 1:
          for (std::uint32_t x = 0; x < w; ++x, out += 3) out[0] = out[1] = out[2] = in[x] == 0 ? 255 : 0;
          break;
        case 2:
        case 5:
          for (std::uint32_t x = 0; x < w; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
          break;
        default:  // 4
          for (std::uint32_t x = 0; x < w; ++x, out += 3) {
            const bool black = (in[x / 8] >> (7 - x % 8)) & 1;
            out[0] = out[1] = out[2] = black ? 0 : 255;
          }
      }
    }
    return 1;
  }
  if (format == 3 || format == 6) {
    // Pixmap samples are the pixels already (R, G, B, top row first, the
    // missing ones 0): the buffer is handed over rather than copied.
    SetPixelFields(image, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    image.pixels = std::move(samples);
    return 1;
  }
  if (!AllocatePixels(image, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))) return 0;
  std::uint8_t* out = image.pixels.get();
  const std::uint8_t* s = samples.get();
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  switch (format) {
    case 1:
      for (std::uint64_t p = 0; p < pixels; ++p, out += 3) out[0] = out[1] = out[2] = s[p] == 0 ? 255 : 0;
      break;
    case 2:
    case 5:
      for (std::uint64_t p = 0; p < pixels; ++p, out += 3) out[0] = out[1] = out[2] = s[p];
      break;
    default: {  // 4
      const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) + 7) / 8;
      for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = s + y * rowBytes;
        for (std::int32_t x = 0; x < width; ++x, out += 3) {
          const bool black = (row[x / 8] >> (7 - x % 8)) & 1;
          out[0] = out[1] = out[2] = black ? 0 : 255;
        }
      }
      break;
    }
  }
  return 1;
}
