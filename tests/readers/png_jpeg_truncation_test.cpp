// Every proper prefix of a PNG or JPEG file fails with a reason and an empty
// image (nothing partial is shown); the whole file loads. Progressive JPEG
// files are built here with the library's own scan scripts, also to check
// the cap on the number of scans.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image/dib.h"
#include "readers/fixtures/fixture_bytes.h"
#include "readers/jpeg_reader.h"
#include "readers/png_reader.h"
#include "support/pictures.h"
#include "writers/jpeg_writer.h"
#include "writers/png_writer.h"

namespace {

using Decode = std::function<int(Image&, const std::vector<std::uint8_t>&, std::string&)>;

int DecodePng(Image& image, const std::vector<std::uint8_t>& b, std::string& reason) {
  PngReader reader;
  const int ok = reader.DecodePng(image, b.data(), b.size());
  reason = reader.Reason();
  return ok;
}

int DecodeJpeg(Image& image, const std::vector<std::uint8_t>& b, std::string& reason) {
  JpegReader reader;
  const int ok = reader.DecodeJpeg(image, b.data(), b.size());
  reason = reader.Reason();
  return ok;
}

void SweepAllPrefixesFail(const std::vector<std::uint8_t>& file, const Decode& decode) {
  Image whole;
  std::string reason;
  ASSERT_EQ(decode(whole, file, reason), 1) << reason;
  for (std::size_t length = 0; length < file.size(); ++length) {
    SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
    const std::vector<std::uint8_t> prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    Image image;
    ASSERT_EQ(decode(image, prefix, reason), 0);
    EXPECT_NE(reason, "");
    fixture::ExpectEmpty(image);
  }
}

// A JPEG of a random picture by the library's encoder, its parameters set by
// configure after the defaults.
std::vector<std::uint8_t> EncodeJpegWith(const Bitmap& picture, const std::function<void(jpeg_compress_struct&)>& configure) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* data = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &data, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture->width);
  cinfo.image_height = static_cast<JDIMENSION>(picture->height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  configure(cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture->PictureRow(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> out(data, data + size);
  std::free(data);
  return out;
}

// A JPEG with the library's scans: its simple progression, or `scans` scans
// (64 to 694) of successive approximation on a grey picture that code every
// coefficient down to its last bit.
std::vector<std::uint8_t> ProgressiveJpeg(int width, int height, int refinementScans = 0) {
  std::vector<jpeg_scan_info> script;
  return EncodeJpegWith(RandomPicture(width, height, 3), [&](jpeg_compress_struct& cinfo) {
    if (!refinementScans) {
      jpeg_simple_progression(&cinfo);
      return;
    }
    jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    // DC whole, then each AC coefficient alone: a first scan at some Al (10
    // at most) and refinements down to Al = 0, as many as the count needs.
    script.push_back({1, {0}, 0, 0, 0, 0});
    int extra = refinementScans - 64;
    for (int k = 1; k < 64; ++k) {
      const int al = extra < 10 ? extra : 10;
      extra -= al;
      script.push_back({1, {0}, k, k, 0, al});
      for (int a = al - 1; a >= 0; --a) script.push_back({1, {0}, k, k, a + 1, a});
    }
    EXPECT_EQ(static_cast<int>(script.size()), refinementScans);
    cinfo.scan_info = script.data();
    cinfo.num_scans = static_cast<int>(script.size());
  });
}

// Where each SOS marker of a file starts, walking the segments and each
// scan's data up to the next marker.
std::vector<std::size_t> ScanStarts(const std::vector<std::uint8_t>& j) {
  std::vector<std::size_t> at;
  std::size_t i = 2;
  while (i + 4 <= j.size() && j[i] == 0xFF && j[i + 1] != 0xD9) {
    const std::size_t next = i + 2 + ((j[i + 2] << 8) | j[i + 3]);
    if (j[i + 1] != 0xDA) {
      i = next;
      continue;
    }
    at.push_back(i);
    i = next;
    while (i + 1 < j.size() && !(j[i] == 0xFF && j[i + 1] != 0 && (j[i + 1] < 0xD0 || j[i + 1] > 0xD7))) ++i;
  }
  return at;
}

// Where the data of the scan whose SOS starts at sos begin.
std::size_t ScanData(const std::vector<std::uint8_t>& j, std::size_t sos) {
  return sos + 2 + ((j[sos + 2] << 8) | j[sos + 3]);
}

// The first `length` bytes of a file, closed with an end marker.
std::vector<std::uint8_t> CutAndClosed(const std::vector<std::uint8_t>& j, std::size_t length) {
  std::vector<std::uint8_t> cut(j.begin(), j.begin() + static_cast<std::ptrdiff_t>(length));
  cut.push_back(0xFF);
  cut.push_back(0xD9);
  return cut;
}

TEST(PngJpegTruncationTest, PngOfOurWriter) {
  const Bitmap picture = RandomPicture(13, 9, 5);
  EncodedFile file;
  std::string why;
  ASSERT_TRUE(EncodePng(*picture, file, why));
  SweepAllPrefixesFail(file.Joined(), DecodePng);
}

TEST(PngJpegTruncationTest, BaselineJpegOfOurWriter) {
  const Bitmap picture = RandomPicture(21, 17, 5);
  std::vector<std::uint8_t> jpeg;
  std::string why;
  ASSERT_TRUE(EncodeJpeg(*picture, 80, jpeg, why));
  SweepAllPrefixesFail(jpeg, DecodeJpeg);
}

TEST(PngJpegTruncationTest, ProgressiveJpeg) { SweepAllPrefixesFail(ProgressiveJpeg(19, 11), DecodeJpeg); }

TEST(JpegScanCapTest, FiveHundredScansLoadAndMoreAreRefused) {
  for (int scans : {500, 501}) {
    SCOPED_TRACE(std::to_string(scans) + " scans");
    const std::vector<std::uint8_t> jpeg = ProgressiveJpeg(8, 8, scans);
    JpegReader reader;
    Image image;
    const int ok = reader.DecodeJpeg(image, jpeg.data(), jpeg.size());
    if (scans <= 500) {
      EXPECT_EQ(ok, 1) << reader.Reason();
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_STREQ(reader.Reason(), "JPEG: more than 500 scans");
      fixture::ExpectEmpty(image);
    }
  }
}

// The scans are counted before any is decoded: a large picture's 501 scans
// (each holding too little data for it) are refused at once for their number,
// 500 of them go on to fail on the data.
TEST(JpegScanCapTest, ScansCountedBeforeDecoding) {
  for (int scans : {500, 501}) {
    SCOPED_TRACE(std::to_string(scans) + " scans");
    std::vector<std::uint8_t> jpeg = ProgressiveJpeg(8, 8, scans);
    std::size_t sof = 2;
    while (jpeg[sof + 1] != 0xC2) sof += 2 + ((jpeg[sof + 2] << 8) | jpeg[sof + 3]);
    jpeg[sof + 5] = 0x40, jpeg[sof + 6] = 0, jpeg[sof + 7] = 0x40, jpeg[sof + 8] = 0;  // 16384 x 16384
    JpegReader reader;
    Image image;
    EXPECT_EQ(reader.DecodeJpeg(image, jpeg.data(), jpeg.size()), 0);
    if (scans > 500) {
      EXPECT_STREQ(reader.Reason(), "JPEG: more than 500 scans");
    } else {
      EXPECT_STRNE(reader.Reason(), "JPEG: more than 500 scans");
    }
    fixture::ExpectEmpty(image);
  }
}

}  // namespace

namespace {

// Files cut short and closed with an end marker: libjpeg decodes them without
// a warning (blurred, or garbage below the cut); the reader refuses them.
struct CutJpeg {
  std::string name;
  std::vector<std::uint8_t> whole;  // loads
  std::vector<std::uint8_t> cut;    // refused
};
void PrintTo(const CutJpeg& c, std::ostream* os) { *os << c.name; }

std::vector<CutJpeg> CutJpegs() {
  std::vector<CutJpeg> cases;
  {
    const std::vector<std::uint8_t> j = ProgressiveJpeg(64, 48);  // 10 scans
    cases.push_back({"ProgressiveTwoOfTenScans", j, CutAndClosed(j, ScanStarts(j).at(2))});
  }
  {
    const std::vector<std::uint8_t> j = ProgressiveJpeg(16, 16, 80);
    // Every band sent, the last refinement (to Al = 0) missing.
    cases.push_back({"ProgressiveLastRefinementMissing", j, CutAndClosed(j, ScanStarts(j).back())});
  }
  const Bitmap picture = RandomPicture(64, 64, 9);
  {
    const std::vector<std::uint8_t> j = EncodeJpegWith(picture, [](jpeg_compress_struct& c) { c.arith_code = TRUE; });
    const std::size_t data = ScanData(j, ScanStarts(j).at(0));
    cases.push_back({"ArithmeticScanHalfWay", j, CutAndClosed(j, data + (j.size() - 2 - data) / 2)});
  }
  {
    const std::vector<std::uint8_t> j = EncodeJpegWith(picture, [](jpeg_compress_struct& c) {
      c.arith_code = TRUE;
      jpeg_simple_progression(&c);
    });
    const std::size_t last = ScanData(j, ScanStarts(j).back());
    cases.push_back({"ArithmeticProgressiveLastScanHalfWay", j, CutAndClosed(j, last + (j.size() - 2 - last) / 2)});
  }
  {
    const std::vector<std::uint8_t> j = EncodeJpegWith(picture, [](jpeg_compress_struct& c) {
      c.arith_code = TRUE;
      c.restart_interval = 8;  // a restart marker after the second of four rows of MCUs
    });
    std::size_t restart = ScanData(j, ScanStarts(j).at(0));
    while (!(j[restart] == 0xFF && j[restart + 1] == 0xD0)) ++restart;
    // A quarter into the last interval: the third row stops half-way.
    cases.push_back({"ArithmeticAfterTheLastRestart", j, CutAndClosed(j, restart + 2 + (j.size() - 4 - restart) / 4)});
  }
  {
    // Sequential, one scan per component: the chroma scans never come.
    static const jpeg_scan_info kScans[3] = {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    const std::vector<std::uint8_t> j = EncodeJpegWith(picture, [](jpeg_compress_struct& c) {
      c.scan_info = kScans;
      c.num_scans = 3;
    });
    cases.push_back({"SequentialComponentScansMissing", j, CutAndClosed(j, ScanStarts(j).at(1))});
  }
  return cases;
}

class CutJpegTable : public ::testing::TestWithParam<CutJpeg> {};

TEST_P(CutJpegTable, WholeLoadsAndCutIsRefused) {
  const CutJpeg& c = GetParam();
  JpegReader reader;
  Image whole, cut;
  ASSERT_EQ(reader.DecodeJpeg(whole, c.whole.data(), c.whole.size()), 1) << reader.Reason();
  EXPECT_EQ(reader.DecodeJpeg(cut, c.cut.data(), c.cut.size()), 0);
  EXPECT_STREQ(reader.Reason(), "JPEG: file cut short");
  fixture::ExpectEmpty(cut);
}

INSTANTIATE_TEST_SUITE_P(Files, CutJpegTable, ::testing::ValuesIn(CutJpegs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// libjpeg's own decode to R, G, B, as the reader asks for it.
std::vector<std::uint8_t> LibjpegRgb(const std::vector<std::uint8_t>& j) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, j.data(), static_cast<unsigned long>(j.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  std::vector<std::uint8_t> out(3ull * cinfo.output_width * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + 3ull * cinfo.output_width * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// An arithmetic encoder drops the zero bytes that end a scan: a flat lower
// half costs none, so the decoder meets the end marker rows before the last.
// Such a file is whole, and loads.
TEST(ArithmeticJpegTest, AFlatLowerHalfLoads) {
  Bitmap picture = RandomPicture(48, 256, 6);
  for (int y = 128; y < 256; ++y) {
    std::uint8_t* row = picture->PictureRow(y);
    for (int k = 0; k < 3 * 48; ++k) row[k] = static_cast<std::uint8_t>(k % 3 == 0 ? 200 : 90);
  }
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "sequential");
    const std::vector<std::uint8_t> j = EncodeJpegWith(picture, [&](jpeg_compress_struct& c) {
      c.arith_code = TRUE;
      if (progressive) jpeg_simple_progression(&c);
    });
    JpegReader reader;
    Image image;
    ASSERT_EQ(reader.DecodeJpeg(image, j.data(), j.size()), 1) << reader.Reason();
    const std::vector<std::uint8_t> want = LibjpegRgb(j);
    ASSERT_EQ(static_cast<std::size_t>(image.byteCount), want.size());
    EXPECT_EQ(std::memcmp(image.pixels.get(), want.data(), want.size()), 0);
  }
}

}  // namespace
