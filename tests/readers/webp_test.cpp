// The WebP reader on files made here with libwebp's own encoders: lossless
// ones must come back exactly, lossy ones as the library decodes them.
#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "readers/fixtures/fixture_bytes.h"
#include "readers/webp_reader.h"

namespace {

using fixture::Bytes;

// Rows run from the top down with no padding, four bytes a pixel, so the pixel at x, y starts at 4
// * (y * width + x).
struct Rgba {
  int width, height;
  std::vector<std::uint8_t> px;  // R, G, B, A
};

// Each channel mixes x and y differently and wraps at 256, so swapped channels or shifted rows
// show up in a comparison. The pixel at (1, 0) gets R 37, G 7, B 29.
Rgba Pattern(int width, int height, bool withAlpha) {
  Rgba p{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.px.push_back(static_cast<std::uint8_t>(x * 37 + y));
      p.px.push_back(static_cast<std::uint8_t>(y * 53 + 7));
      p.px.push_back(static_cast<std::uint8_t>((x ^ y) * 29));
      // Alpha is 0, 90 or 180: (1, 0) gets 90, (2, 0) gets 180, and (2, 1) gets 0 because x + y is
      // a multiple of 3. Transparent pixels still carry a colour.
      p.px.push_back(withAlpha ? static_cast<std::uint8_t>((x + y) % 3 == 0 ? 0 : 90 * (x % 3)) : 255);
    }
  }
  return p;
}

// Alpha is dropped without blending, so this gives the stored colour even where a pixel is wholly
// transparent.
std::vector<COLORREF> ColoursOf(const Rgba& p) {
  std::vector<COLORREF> c;
  for (std::size_t i = 0; i < p.px.size(); i += 4) c.push_back(RGB(p.px[i], p.px[i + 1], p.px[i + 2]));
  return c;
}

// A still; lossless ones keep the colour under transparent pixels (exact).
Bytes Encode(const Rgba& p, bool lossless) {
  WebPConfig config;
  WebPPicture picture;
  EXPECT_TRUE(WebPConfigInit(&config) && WebPPictureInit(&picture));
  config.lossless = lossless ? 1 : 0;
  config.exact = 1;
  config.quality = 75;
  // Set before the import, which then keeps the samples as ARGB; otherwise it would convert them
  // to YUV and the lossless file could not be exact.
  picture.use_argb = 1;
  picture.width = p.width;
  picture.height = p.height;
  EXPECT_TRUE(WebPPictureImportRGBA(&picture, p.px.data(), 4 * p.width));
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  // WebPEncode hands its output to this callback piece by piece, and the callback finds its buffer
  // through custom_ptr, so both must be set before the encoding.
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  EXPECT_TRUE(WebPEncode(&config, &picture));
  Bytes b;
  // Copied out first, because clearing the writer frees its memory.
  b.v.assign(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&picture);
  return b;
}

// An animation of the frames, all lossless, each on the whole canvas.
Bytes Animate(const std::vector<Rgba>& frames) {
  WebPAnimEncoderOptions options;
  EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(frames[0].width, frames[0].height, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  config.exact = 1;
  int timestamp = 0;
  for (const Rgba& f : frames) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = f.width;
    picture.height = f.height;
    WebPPictureImportRGBA(&picture, f.px.data(), 4 * f.width);
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  // A null picture ends the sequence, and its timestamp gives the last frame its duration: two
  // frames start at 0 and 100 ms and the end is at 200.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  EXPECT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
  Bytes b;
  b.v.assign(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return b;
}

// The size comes back through width and height. A failed decode gives null, which skips the loop
// and returns no colours.
std::vector<COLORREF> LibraryDecode(const Bytes& b, int& width, int& height) {
  std::uint8_t* rgb = WebPDecodeRGB(b.data(), b.size(), &width, &height);
  std::vector<COLORREF> c;
  for (int i = 0; rgb && i < width * height; ++i) c.push_back(RGB(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));
  WebPFree(rgb);
  return c;
}

// "RIFF", size, "WEBP", then a VP8X chunk claiming the canvas.
Bytes Vp8xHeader(std::uint32_t width, std::uint32_t height, unsigned flags) {
  Bytes b;
  // The RIFF size leaves out its own 8 bytes: 4 for "WEBP", 18 for the VP8X chunk (8 of header, 10
  // of payload) and 64 for the zeros at the end.
  b.Text("RIFF").U32LE(4 + 18 + 64).Text("WEBP").Text("VP8X").U32LE(10).U8(flags).Fill(3, 0);
  // The canvas is stored less one, in three bytes, low byte first: 20000 becomes 19999, that is 1F
  // 4E 00.
  b.U8((width - 1) & 0xFF).U8(((width - 1) >> 8) & 0xFF).U8((width - 1) >> 16);
  b.U8((height - 1) & 0xFF).U8(((height - 1) >> 8) & 0xFF).U8((height - 1) >> 16);
  return b.Fill(64, 0);
}

// An empty reason means that the file must decode to this size and these pixels; otherwise the
// load must fail with exactly that reason.
struct WebpCase {
  std::string name;
  Bytes file;
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;
  std::string reason;
};

void PrintTo(const WebpCase& c, std::ostream* os) { *os << c.name; }

std::vector<WebpCase> Cases() {
  std::vector<WebpCase> cases;
  auto ok = [&](std::string name, Bytes file, int w, int h, std::vector<COLORREF> px) {
    cases.push_back({std::move(name), std::move(file), w, h, std::move(px), ""});
  };
  auto fails = [&](std::string name, Bytes file, std::string reason) {
    cases.push_back({std::move(name), std::move(file), 0, 0, {}, std::move(reason)});
  };
  const Rgba opaque = Pattern(7, 5, false), seeThrough = Pattern(6, 4, true);
  ok("Lossless", Encode(opaque, true), 7, 5, ColoursOf(opaque));
  ok("LosslessAlphaDroppedColourUnderTransparencyShows", Encode(seeThrough, true), 6, 4, ColoursOf(seeThrough));
  for (const auto& [name, picture] : {std::pair{"Lossy", opaque}, std::pair{"LossyWithAlpha", seeThrough}}) {
    const Bytes b = Encode(picture, false);
    int w = 0, h = 0;
    // Lossy coding changes the colours, so the expected ones come from the library's decode of the
    // same bytes, not from the pattern.
    const std::vector<COLORREF> want = LibraryDecode(b, w, h);
    ok(name, b, w, h, want);
  }
  {
    Rgba second = Pattern(7, 5, false);
    // No byte equals its inverse, since 255 is odd, so the frames differ in every channel. Alpha
    // is inverted too: 255 becomes 0.
    for (auto& v : second.px) v = static_cast<std::uint8_t>(255 - v);
    ok("AnimationShowsItsFirstFrame", Animate({opaque, second}), 7, 5, ColoursOf(opaque));
  }
  fails("Empty", Bytes{}, "WebP: file cut short");
  fails("NotWebp", Bytes{}.Text("GIF89a, a picture of another kind, long enough for any header"),
        "WebP: not a WebP file or damaged data");
  fails("AnimationCanvasBeyondThePixelCap", Vp8xHeader(20000, 20000, 0x02), "WebP: picture too large (20000 x 20000)");
  // 1 << 24 is stored as FF FF FF, the most three bytes can hold. The expected reason is the one
  // for damaged data, not the one for a picture too large.
  fails("CanvasBeyondTheLibrarysLimit", Vp8xHeader(1 << 24, 1 << 24, 0x02), "WebP: not a WebP file or damaged data");
  fails("StillCanvasBeyondThePixelCap", Vp8xHeader(20000, 20000, 0), "WebP: picture too large (20000 x 20000)");
  {
    Bytes b = Encode(opaque, true);
    // Flipping bits keeps the file's length and its RIFF header, so the failure has to come from
    // the data and not from a short file.
    b.v[b.size() / 2] ^= 0xFF;
    b.v[b.size() / 2 + 1] ^= 0x5A;
    fails("DamagedLosslessData", b, "WebP: not a WebP file or damaged data");
  }
  return cases;
}

class WebpTableTest : public ::testing::TestWithParam<WebpCase> {};

TEST_P(WebpTableTest, Decodes) {
  const WebpCase& c = GetParam();
  WebpReader reader;
  Image image;
  const int ok = reader.DecodeWebp(image, c.file.data(), c.file.size());
  fixture::ExpectOutcome(ok, reader.Reason(), image, c.reason, c.width, c.height, c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Webp, WebpTableTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<WebpCase>& info) { return info.param.name; });

TEST(WebpReaderTest, LoadsFromAFileAsFromBytes) {
  const Rgba p = Pattern(3, 2, false);
  fixture::TempFile file(Encode(p, true).v, ".webp");
  WebpReader reader;
  Image image;
  ASSERT_EQ(reader.LoadWebp(image, file.path().c_str()), 1) << reader.Reason();
  fixture::ExpectPicture(image, 3, 2, ColoursOf(p));
}

void SweepPrefixes(const Bytes& file, int width, int height, const std::vector<COLORREF>& want) {
  fixture::SweepPrefixes(file, &WebpReader::DecodeWebp, width, height, want);
}

TEST(WebpTruncationTest, Lossless) {
  const Rgba p = Pattern(9, 4, true);
  SweepPrefixes(Encode(p, true), 9, 4, ColoursOf(p));
}

TEST(WebpTruncationTest, LossyWithAlpha) {
  const Bytes b = Encode(Pattern(9, 4, true), false);
  int w = 0, h = 0;
  const std::vector<COLORREF> want = LibraryDecode(b, w, h);
  SweepPrefixes(b, w, h, want);
}

// The frames share their colours and differ in alpha alone; that the first one is shown is settled
// by AnimationShowsItsFirstFrame.
TEST(WebpTruncationTest, Animation) {
  const Rgba a = Pattern(5, 3, false), b = Pattern(5, 3, true);
  SweepPrefixes(Animate({a, b}), 5, 3, ColoursOf(a));
}

}  // namespace
