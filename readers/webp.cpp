// WebP reader, on libwebp.
//
// A still (lossy VP8 or lossless VP8L, with or without alpha) is decoded as
// R, G, B straight into the picture. An animation shows its first frame as
// libwebpdemux's animation decoder composes it on the canvas: the frame at its
// offset, the rest of the canvas black. Alpha is dropped as by every reader,
// so the colour stored under a transparent pixel is what shows (a lossless
// encoder may have stored anything there). The picture's size is checked
// from the header before anything is decoded; a file cut short or damaged
// fails, never shows in part.
//
// The library decodes from memory, so the reader reads the file's first
// bytes, lets the library judge them, and only then reads what the RIFF
// header says the file holds: bytes after it are never read, and a file
// that is no WebP is refused on its first bytes whatever its size.
#include "readers/webp_reader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "base/regular_file.h"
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

struct AnimDecoderCloser {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

}  // namespace

int WebpReader::LoadWebp(Image& image, const char* path) noexcept {
  if (!BeginLoadOnDemand(image, path)) return 0;
  // Enough for the library to tell a WebP file from anything else.
  constexpr std::uint64_t kHeadBytes = 64;
  std::uint8_t head[kHeadBytes];
  const std::uint64_t have = buffer.ReadAt(0, head, kHeadBytes);
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(head, static_cast<std::size_t>(have), &features);
  if (status != VP8_STATUS_OK && status != VP8_STATUS_NOT_ENOUGH_DATA) {
    return Finish(image, Fail("WebP: %s", StatusText(status)));
  }
  // A RIFF file holds 8 bytes and the size its header gives; a bare VP8 or
  // VP8L stream runs to the end of the file.
  std::uint64_t need = buffer.size;
  if (have >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
    need = 8 + (std::uint64_t{head[4]} | (std::uint64_t{head[5]} << 8) | (std::uint64_t{head[6]} << 16) |
                (std::uint64_t{head[7]} << 24));
  } else if (need > kMaxFileBytes) {
    return Finish(image, Fail("WebP: file too large (4 GiB or more)"));
  }
  if (!buffer.LoadPrefix(need)) return Finish(image, Fail("%s", kOutOfMemory));
  return Finish(image, ParseWebp(image));
}

int WebpReader::DecodeWebp(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  if (!BeginDecode(image, bytes, size)) return 0;
  return Finish(image, ParseWebp(image));
}

int WebpReader::ParseWebp(Image& image) noexcept {
  const std::uint8_t* data = buffer.data.get();
  const std::size_t size = static_cast<std::size_t>(buffer.size);
  if (!data) return Fail("WebP: file too short for the header");
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data, size, &features);
  if (status != VP8_STATUS_OK) return Fail("WebP: %s", StatusText(status));
  if (!CheckPictureSize("WebP", static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height))) {
    return 0;
  }

  if (!features.has_animation) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Fail("WebP: library version mismatch");
    if (!AllocatePixels(image, features.width, features.height)) return 0;
    config.output.colorspace = MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.get();
    config.output.u.RGBA.stride = image.stride;
    config.output.u.RGBA.size = static_cast<std::size_t>(image.byteCount);
    const VP8StatusCode decoded = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK) return Fail("WebP: %s", StatusText(decoded));
    return 1;
  }

  // The demuxer checks every frame's header before the first is decoded.
  const WebPData whole{data, size};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return Fail("WebP: library version mismatch");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, AnimDecoderCloser> decoder(WebPAnimDecoderNew(&whole, &options));
  if (!decoder) return Fail("WebP: damaged or cut-short animation");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return Fail("WebP: damaged animation");
  if (info.frame_count == 0) return Fail("WebP: animation without frames");
  if (!CheckPictureSize("WebP", info.canvas_width, info.canvas_height)) return 0;
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) {
    return Fail("WebP: the first frame cannot be decoded");
  }
  if (!AllocatePixels(image, info.canvas_width, info.canvas_height)) return 0;
  const std::uint64_t pixels = std::uint64_t{info.canvas_width} * info.canvas_height;
  std::uint8_t* out = image.pixels.get();
  for (std::uint64_t i = 0; i < pixels; ++i, canvas += 4, out += 3) out[0] = canvas[0], out[1] = canvas[1], out[2] = canvas[2];
  return 1;
}
