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

// A JPEG with the library's scans: its simple progression, or `scans` scans
// of successive approximation on a grey picture.
std::vector<std::uint8_t> ProgressiveJpeg(int width, int height, int refinementScans = 0) {
  const Bitmap picture = RandomPicture(width, height, 3);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* data = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &data, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  std::vector<jpeg_scan_info> script;
  if (refinementScans) {
    jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    // DC whole, then each AC coefficient alone: a first scan at Al = 9, and
    // refinements down to Al = 0.
    script.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k < 64 && static_cast<int>(script.size()) < refinementScans; ++k) {
      script.push_back({1, {0}, k, k, 0, 9});
      for (int al = 8; al >= 0 && static_cast<int>(script.size()) < refinementScans; --al) {
        script.push_back({1, {0}, k, k, al + 1, al});
      }
    }
    cinfo.scan_info = script.data();
    cinfo.num_scans = static_cast<int>(script.size());
  } else {
    jpeg_simple_progression(&cinfo);
  }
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

}  // namespace
