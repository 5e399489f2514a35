// WebP reader, on libwebp.
//
// A still (lossy VP8 or lossless VP8L, with or without alpha) is decoded as
// R, G, B straight into the picture. An animation shows its first frame as
// libwebpdemux's animation decoder composes it on the canvas: the frame at its
// offset, the rest of the canvas black. Alpha is dropped as by every reader,
// so the colour stored under a transparent pixel is what shows (a lossless
// encoder may have stored anything there); asked for the file's samples
// (Image::keepSamples), a still or a first frame with alpha keeps it. The picture's size is checked
// from the header before anything is decoded; a file cut short or damaged
// fails, never shows in part.
//
// The file is read on demand, never whole: a file shorter than its RIFF
// header says is cut short, refused before anything is decoded; otherwise
// the chunks are walked by their headers alone (metadata is never read) and
// the picture's bitstream (or the first frame's) goes to libwebp's
// incremental decoder a piece at a time, as far as the decoder takes it. So
// what is held is the picture and what its bitstream costs the decoder,
// whatever the RIFF size claims and whatever follows, and a stop is seen
// between pieces.
#include "readers/webp_reader.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/split_over_threads.h"
#include "readers/reader_limits.h"

namespace {

const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return kOutOfMemory;
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "not a WebP file or damaged data";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "decoding suspended";
    case VP8_STATUS_USER_ABORT: return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "file cut short";
    default: return "decoding failed";
  }
}

constexpr char kDamagedAnimation[] = "WebP: damaged or cut-short animation";

// Enough for the library to tell a WebP file (or a bitstream) from anything
// else, and to give its size.
constexpr std::uint64_t kHeadBytes = 64;
// The bytes handed to the decoder at a time: small beside any picture worth
// stopping, large enough that the lossless decoder, which goes back to its
// last saved row when a piece ends mid-row, seldom decodes a row twice.
constexpr std::uint64_t kPieceBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kChunkHeaderBytes = 8;
constexpr std::uint64_t kMaxChunkPayload = ~std::uint32_t{0} - kChunkHeaderBytes - 1;
constexpr unsigned kValidVp8xFlags = 0x3E;  // alpha, animation, ICC, EXIF, XMP

// The most bytes a bitstream chunk (VP8, VP8L, ALPH) of a width x height
// picture is shown to the decoder as holding: far more than any encoder
// writes. The lossless decoder waits for an eighth of what its chunk claims
// before it begins, and holds every byte it is handed, so a chunk claiming
// gigabytes for a small picture would cost them.
std::uint64_t MostChunkBytes(std::uint64_t width, std::uint64_t height) {
  return std::min<std::uint64_t>(64 * width * height + (std::uint64_t{1} << 20), kMaxChunkPayload);
}

std::uint32_t Le24(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16); }
std::uint32_t Le32(const std::uint8_t* p) { return Le24(p) | (std::uint32_t{p[3]} << 24); }
bool Is(std::uint32_t tag, const char (&name)[5]) { return tag == Le32(reinterpret_cast<const std::uint8_t*>(name)); }

struct IDecoderCloser {
  void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};

}  // namespace

int WebpReader::LoadWebp(Image& image, const char* path) noexcept {
  if (!BeginLoadOnDemand(image, path)) return 0;
  return Finish(image, ParseWebp(image));
}

int WebpReader::DecodeWebp(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  if (!BeginDecode(image, bytes, size)) return 0;
  return Finish(image, ParseWebp(image));
}

void WebpReader::Bound(Range& range, std::uint64_t chunkStart, std::uint64_t payload, std::uint64_t most) noexcept {
  if (payload <= most) return;
  range.patchAt = chunkStart + 4;
  range.patchValue = static_cast<std::uint32_t>(most);
  range.end = std::min(range.end, chunkStart + kChunkHeaderBytes + most);
}

int WebpReader::ReadChunkHeader(std::uint64_t at, std::uint64_t end, Chunk& chunk) noexcept {
  if (at + kChunkHeaderBytes > end) return Fail("WebP: %s", StatusText(VP8_STATUS_BITSTREAM_ERROR));
  // Through the window: a walk over many small chunks reads the file a
  // window at a time, not a header at a time.
  std::uint64_t got = 0;
  const std::uint8_t* const bytes = buffer.View(at, kChunkHeaderBytes, got);
  if (got != kChunkHeaderBytes) return Fail("WebP: %s", kReadCutShort);
  chunk.tag = Le32(bytes);
  chunk.payload = Le32(bytes + 4);
  if (chunk.payload > kMaxChunkPayload) return Fail("WebP: %s", StatusText(VP8_STATUS_BITSTREAM_ERROR));
  chunk.start = at;
  chunk.next = at + kChunkHeaderBytes + chunk.payload + (chunk.payload & 1);
  return 1;
}

int WebpReader::ParseWebp(Image& image) noexcept {
  std::uint8_t head[kHeadBytes];
  const std::uint64_t have = buffer.ReadAt(0, head, kHeadBytes);
  if (have < std::min(kHeadBytes, buffer.size)) return Fail("WebP: %s", kReadCutShort);
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(head, static_cast<std::size_t>(have), &features);
  // Too few bytes to tell is a cut only when the head is all there is.
  if (status != VP8_STATUS_OK && (status != VP8_STATUS_NOT_ENOUGH_DATA || have == buffer.size)) {
    return Fail("WebP: %s", StatusText(status));
  }
  const bool riff = have >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
  const bool known = status == VP8_STATUS_OK;
  stillAlpha = known && features.has_alpha;
  outChannels = 3;
  if (!riff) {  // a bare VP8 or VP8L bitstream, to the end of the file
    Range whole{0, buffer.size};
    return DecodeStill(image, &whole, 1, known ? features.width : 0, known ? features.height : 0, true);
  }
  if (known && !CheckPictureSize("WebP", static_cast<std::uint32_t>(features.width),
                                 static_cast<std::uint32_t>(features.height))) {
    return 0;
  }
  // The RIFF chunk holds 8 bytes and the size its header gives; what follows
  // it is never read.
  const std::uint64_t riffEnd = 8 + std::uint64_t{Le32(head + 4)};
  if (buffer.size < riffEnd || !known) return Fail("WebP: %s", StatusText(VP8_STATUS_NOT_ENOUGH_DATA));
  const bool extended = std::memcmp(head + 12, "VP8X", 4) == 0;
  if (!extended) {  // the bitstream's chunk comes first: the library reads the container
    Range whole{0, riffEnd};
    Bound(whole, 12, Le32(head + 16), MostChunkBytes(features.width, features.height));
    return DecodeStill(image, &whole, 1, features.width, features.height, false);
  }
  const unsigned flags = head[20];
  const std::uint64_t firstChunk = 12 + kChunkHeaderBytes + Le32(head + 16) + (Le32(head + 16) & 1);
  if (features.has_animation) return DecodeFirstFrame(image, firstChunk, riffEnd, flags, features.width, features.height);

  // A still after the extended header: as the library does, skip chunks up
  // to the bitstream's, the last ALPH chunk before it being its alpha; but
  // here by their headers alone, so that no metadata is read or held.
  std::uint64_t total = 4 + kChunkHeaderBytes + 10;  // what the RIFF size must cover, so far
  Range ranges[2];
  int count = 0;
  Range alpha{0, 0};
  std::uint64_t alphaPayload = 0;
  Chunk chunk;
  for (std::uint64_t at = firstChunk;; at = chunk.next) {
    if (StopRequested()) return Fail("%s", kStopped);
    if (at + kChunkHeaderBytes > riffEnd) return Fail("WebP: %s", StatusText(VP8_STATUS_NOT_ENOUGH_DATA));
    if (!ReadChunkHeader(at, riffEnd, chunk)) return 0;
    total += chunk.next - chunk.start;
    if (total > riffEnd - 8) return Fail("WebP: %s", StatusText(VP8_STATUS_BITSTREAM_ERROR));
    if (Is(chunk.tag, "VP8 ") || Is(chunk.tag, "VP8L")) break;
    if (Is(chunk.tag, "ALPH")) {  // with its pad byte: the decoder skips it
      alpha = {chunk.start, chunk.next};
      alphaPayload = chunk.payload;
    }
  }
  const std::uint64_t most = MostChunkBytes(features.width, features.height);
  if (alpha.end > alpha.start) {
    Bound(alpha, alpha.start, alphaPayload, most);
    ranges[count++] = alpha;
  }
  ranges[count] = {chunk.start, riffEnd};
  Bound(ranges[count++], chunk.start, chunk.payload, most);
  // The canvas must be the bitstream's size.
  std::uint8_t bitstream[kHeadBytes];
  const std::uint64_t got = buffer.ReadAt(chunk.start, bitstream, std::min(kHeadBytes, riffEnd - chunk.start));
  WebPBitstreamFeatures inner;
  const VP8StatusCode innerStatus = WebPGetFeatures(bitstream, static_cast<std::size_t>(got), &inner);
  if (innerStatus != VP8_STATUS_OK) return Fail("WebP: %s", StatusText(innerStatus));
  if (inner.width != features.width || inner.height != features.height) {
    return Fail("WebP: %s", StatusText(VP8_STATUS_BITSTREAM_ERROR));
  }
  return DecodeStill(image, ranges, count, features.width, features.height, false);
}

int WebpReader::DecodeStill(Image& image, Range* ranges, int count, int width, int height, bool bare) noexcept {
  if (width <= 0 || height <= 0) {  // a bare bitstream whose head did not say its size: a longer one may
    std::uint8_t first[kHeadBytes * 4];
    const std::uint64_t got = buffer.ReadAt(ranges[0].start, first, std::min<std::uint64_t>(sizeof first, ranges[0].end));
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(first, static_cast<std::size_t>(got), &features);
    if (status != VP8_STATUS_OK) return Fail("WebP: %s", StatusText(status));
    width = features.width, height = features.height;
  }
  if (!CheckPictureSize("WebP", static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))) return 0;
  const std::uint32_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  const bool kept = image.keepSamples && stillAlpha;
  // A decode that succeeds writes every pixel.
  PictureRows rows;
  if (kept ? !AllocateSamples(image, SampleType::U8, 4, w, h) : !AllocateRows(image, w, h, rows, true)) return 0;
  // A bare bitstream is given the chunk header its container would give it,
  // so that the decoder knows where it ends (a bare lossless one is otherwise
  // taken to end with the first piece). One that has a header keeps it.
  std::uint8_t header[kChunkHeaderBytes];
  std::uint64_t headerBytes = 0;
  if (bare) {
    std::uint8_t tag[4] = {};
    buffer.ReadAt(0, tag, 4);
    const bool chunk = std::memcmp(tag, "VP8 ", 4) == 0 || std::memcmp(tag, "VP8L", 4) == 0;
    const bool alpha = std::memcmp(tag, "ALPH", 4) == 0;
    if (chunk) {
      std::uint8_t size[4] = {};
      buffer.ReadAt(4, size, 4);
      Bound(ranges[0], 0, Le32(size), MostChunkBytes(w, h));
    } else if (!alpha) {
      std::uint8_t first = 0;
      buffer.ReadAt(0, &first, 1);
      const std::uint64_t length = std::min(ranges[0].end, MostChunkBytes(w, h));
      std::memcpy(header, first == 0x2F ? "VP8L" : "VP8 ", 4);  // 0x2F: the lossless signature
      for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
      headerBytes = kChunkHeaderBytes;
      ranges[0].end = length;
    }
  }
  if (kept) {
    outChannels = 4;
    const int decoded = DecodeBounded(ranges, count, header, headerBytes, image.samples.Data(), w, h,
                                      image.samples.RowBytes());
    outChannels = 3;
    return decoded && BitmapOfSamples(image);
  }
  outBgr = rows.IntoBitmap();
  const int decoded = DecodeBounded(ranges, count, header, headerBytes, rows.Row(0), w, h, rows.RowStep());
  outBgr = false;
  return decoded;
}

int WebpReader::DecodeBounded(Range* ranges, int count, const std::uint8_t* header, std::uint64_t headerBytes,
                              std::uint8_t* out, std::uint32_t width, std::uint32_t height,
                              std::int64_t stride) noexcept {
  const int got = DecodePieces(ranges, count, header, headerBytes, out, width, height, stride);
  bool bounded = false;
  for (int i = 0; i < count; ++i) bounded = bounded || ranges[i].patchAt != kNoPatch;
  if (got != kRanDry || !bounded) return got == 1;
  // A bitstream that needs more than its bound (no encoder writes one) is
  // given all its chunk claims after all.
  for (int i = 0; i < count; ++i) {
    if (ranges[i].patchAt == kNoPatch) continue;
    ranges[i].end = ranges[i].fullEnd;
    ranges[i].patchAt = kNoPatch;
  }
  return DecodePieces(ranges, count, header, headerBytes, out, width, height, stride) == 1;
}

int WebpReader::DecodePieces(const Range* ranges, int count, const std::uint8_t* header, std::uint64_t headerBytes,
                             std::uint8_t* out, std::uint32_t width, std::uint32_t height,
                             std::int64_t stride) noexcept {
  WebPDecBuffer output;
  if (!WebPInitDecBuffer(&output)) return Fail("WebP: library version mismatch");
  output.colorspace = outChannels == 4 ? MODE_RGBA : (outBgr ? MODE_BGR : MODE_RGB);  // straight alpha
  output.is_external_memory = 1;
  // A negative stride (the bitmap's rows, bottom row first in memory) is the
  // library's own way of writing a picture turned over.
  output.u.RGBA.rgba = out;
  output.u.RGBA.stride = static_cast<int>(stride);
  const std::uint64_t span = static_cast<std::uint64_t>(stride < 0 ? -stride : stride);
  output.u.RGBA.size = static_cast<std::size_t>(span * (height - 1) + std::uint64_t(outChannels) * width);
  std::unique_ptr<WebPIDecoder, IDecoderCloser> decoder(WebPINewDecoder(&output));
  if (!decoder) return Fail("%s", kOutOfMemory);
  // The bytes read so far, in one block the decoder reads in place
  // (WebPIUpdate): it keeps what it was handed anyway, and a block that
  // doubles as it fills (growing in place, large as it is) costs no copy of
  // it all at each piece.
  ByteBuffer held;
  std::uint64_t capacity = 0, used = 0;
  const auto room = [&](std::uint64_t n) {
    if (used + n <= capacity) return true;
    const std::uint64_t grown = std::max(2 * capacity, used + n);
    void* block = std::realloc(held.get(), static_cast<std::size_t>(grown));
    if (!block) return false;
    held.release();
    held.reset(static_cast<std::uint8_t*>(block));
    capacity = grown;
    return true;
  };
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  if (headerBytes) {
    if (!room(headerBytes)) return Fail("%s", kOutOfMemory);
    std::memcpy(held.get(), header, static_cast<std::size_t>(headerBytes));
    used = headerBytes;
  }
  bool shrank = false;
  for (int i = 0; i < count && status == VP8_STATUS_SUSPENDED && !shrank; ++i) {
    for (std::uint64_t at = ranges[i].start; at < ranges[i].end && status == VP8_STATUS_SUSPENDED;) {
      if (StopRequested()) return Fail("%s", kStopped);
      const std::uint64_t want = std::min(kPieceBytes, ranges[i].end - at);
      if (!room(want)) return Fail("%s", kOutOfMemory);
      std::uint8_t* const piece = held.get() + used;
      const std::uint64_t got = buffer.ReadAt(at, piece, want);
      const std::uint64_t patch = ranges[i].patchAt;
      if (patch != kNoPatch && patch >= at && patch + 4 <= at + got) {
        for (int k = 0; k < 4; ++k) piece[patch - at + k] = static_cast<std::uint8_t>(ranges[i].patchValue >> (8 * k));
      }
      used += got;
      if (used) status = WebPIUpdate(decoder.get(), held.get(), static_cast<std::size_t>(used));
      if (got < want) {  // the file shrank under the reader
        shrank = true;
        break;
      }
      at += got;
    }
  }
  decoder.reset();  // before the bytes it reads
  if (status == VP8_STATUS_OK) return 1;
  if (status != VP8_STATUS_SUSPENDED) return Fail("WebP: %s", StatusText(status));
  if (shrank) return Fail("WebP: %s", kReadCutShort);
  Fail("WebP: %s", StatusText(VP8_STATUS_NOT_ENOUGH_DATA));
  return kRanDry;
}

// The chunks after the extended header, walked as the demuxer walks them, up
// to the first frame that holds a bitstream.
int WebpReader::DecodeFirstFrame(Image& image, std::uint64_t firstChunk, std::uint64_t riffEnd, unsigned flags,
                                 int canvasWidth, int canvasHeight) noexcept {
  if (flags & ~kValidVp8xFlags) return Fail("%s", kDamagedAnimation);
  bool sawAnim = false;
  Chunk chunk;
  for (std::uint64_t at = firstChunk; at < riffEnd; at = chunk.next) {
    if (StopRequested()) return Fail("%s", kStopped);
    if (at + kChunkHeaderBytes > riffEnd) return Fail("%s", kDamagedAnimation);
    if (!ReadChunkHeader(at, riffEnd, chunk)) return Fail("%s", kDamagedAnimation);
    if (chunk.next > riffEnd) return Fail("%s", kDamagedAnimation);
    if (Is(chunk.tag, "VP8X") || Is(chunk.tag, "ALPH") || Is(chunk.tag, "VP8 ") || Is(chunk.tag, "VP8L")) {
      return Fail("%s", kDamagedAnimation);  // frames are in ANMF chunks only
    }
    if (Is(chunk.tag, "ANIM")) {
      if (chunk.payload + (chunk.payload & 1) < 6) return Fail("%s", kDamagedAnimation);
      sawAnim = true;
      continue;
    }
    if (!Is(chunk.tag, "ANMF")) continue;
    if (!sawAnim) return Fail("%s", kDamagedAnimation);  // ANIM comes before the frames
    const std::uint64_t padded = chunk.next - chunk.start - kChunkHeaderBytes;
    if (padded < 16) return Fail("%s", kDamagedAnimation);
    std::uint8_t frameHeader[16];
    if (buffer.ReadAt(at + kChunkHeaderBytes, frameHeader, 16) != 16) return Fail("WebP: %s", kReadCutShort);
    const std::uint64_t x = 2ull * Le24(frameHeader), y = 2ull * Le24(frameHeader + 3);
    const std::uint64_t frameEnd = chunk.next;
    // Its bitstream: an ALPH chunk then VP8, or VP8L alone; anything else
    // ends the frame's chunks.
    Range ranges[2];
    std::uint64_t payloads[2] = {};
    int count = 0;
    Chunk inner;
    bool found = false;
    for (std::uint64_t in = at + kChunkHeaderBytes + 16; in < frameEnd; in = inner.next) {
      if (!ReadChunkHeader(in, riffEnd, inner) || inner.next > riffEnd) return Fail("%s", kDamagedAnimation);
      const bool alphaChunk = Is(inner.tag, "ALPH");
      if (alphaChunk && count == 0) {
        payloads[count] = inner.payload;
        ranges[count++] = {inner.start, inner.next};
        continue;
      }
      if (Is(inner.tag, "VP8L") && count > 0) return Fail("%s", kDamagedAnimation);  // VP8L has its own alpha
      if (Is(inner.tag, "VP8 ") || Is(inner.tag, "VP8L")) {
        if (inner.next > frameEnd) return Fail("%s", kDamagedAnimation);
        payloads[count] = inner.payload;
        ranges[count++] = {inner.start, inner.next};
        found = true;
      }
      break;
    }
    if (!found) {
      if (count > 0) return Fail("%s", kDamagedAnimation);
      continue;  // no frame at all, as the demuxer takes it
    }
    const Range& bits = ranges[count - 1];
    std::uint8_t bitstream[kHeadBytes];
    const std::uint64_t got = buffer.ReadAt(bits.start, bitstream, std::min(kHeadBytes, bits.end - bits.start));
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bitstream, static_cast<std::size_t>(got), &features) != VP8_STATUS_OK) {
      return Fail("%s", kDamagedAnimation);
    }
    const std::uint64_t w = static_cast<std::uint64_t>(features.width), h = static_cast<std::uint64_t>(features.height);
    const std::uint32_t cw = static_cast<std::uint32_t>(canvasWidth), ch = static_cast<std::uint32_t>(canvasHeight);
    if (x + w > cw || y + h > ch) return Fail("%s", kDamagedAnimation);
    for (int i = 0; i < count; ++i) Bound(ranges[i], ranges[i].start, payloads[i], MostChunkBytes(w, h));
    // Asked for the file's samples, a frame with alpha keeps it: the canvas
    // around it transparent black, as the animation decoder starts it.
    const bool kept = image.keepSamples && features.has_alpha;
    PictureRows rows;
    if (kept ? !AllocateSamples(image, SampleType::U8, 4, cw, ch)
             : !AllocateRows(image, cw, ch, rows)) {  // zeroed: the canvas is black around the frame
      return 0;
    }
    std::uint8_t* const origin = kept ? image.samples.Data() + y * image.samples.RowBytes() + 4 * x : rows.Pixel(x, y);
    const std::int64_t stride = kept ? static_cast<std::int64_t>(image.samples.RowBytes()) : rows.RowStep();
    outBgr = !kept && rows.IntoBitmap();
    outChannels = kept ? 4 : 3;
    const int decoded = DecodeBounded(ranges, count, nullptr, 0, origin, static_cast<std::uint32_t>(w),
                                      static_cast<std::uint32_t>(h), stride);
    outBgr = false;
    outChannels = 3;
    if (decoded && kept) return BitmapOfSamples(image);
    if (!decoded) {
      if (std::strcmp(Reason(), "WebP: not a WebP file or damaged data") == 0 ||
          std::strcmp(Reason(), "WebP: unsupported feature") == 0) {
        return Fail("WebP: the first frame cannot be decoded");
      }
      return 0;
    }
    return 1;
  }
  return Fail("%s", kDamagedAnimation);  // no frame: the demuxer refuses the file
}
