// What each written format keeps of a picture at full depth, the layout it
// reduces others to, and the writes through the table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "image/samples.h"

namespace {

namespace fs = std::filesystem;
using T = SampleType;

// Reads the whole file unchanged; binary mode keeps line ends from being translated. A file that
// cannot be opened gives an empty vector, so callers check that the write succeeded before they
// compare.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A layout offered to a format, by sample type and channel count, and the layout that should be
// left of it.
struct KeptCase {
  const char* name;
  const char* format;
  T type;
  int channels;
  T keptType;
  int keptChannels;
};
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class LayoutKeptTest : public ::testing::TestWithParam<KeptCase> {};

TEST_P(LayoutKeptTest, KeepsWhatTheFormatHoldsAndReducesTheRest) {
  const KeptCase& c = GetParam();
  const PictureFormat* format = WrittenFormatNamed(c.format);
  ASSERT_NE(format, nullptr);
  const SampleLayout kept = LayoutKeptBy(*format, c.type, c.channels);
  EXPECT_EQ(kept.type, c.keptType);
  EXPECT_EQ(kept.channels, c.keptChannels);
  // The kept layout must itself be one the format holds, otherwise a picture reduced to it would
  // still be refused on writing.
  EXPECT_TRUE(FormatHolds(*format, kept.type, kept.channels));
  // Ties the two functions together: a format holds a layout exactly when LayoutKeptBy gives it
  // back unchanged.
  EXPECT_EQ(FormatHolds(*format, c.type, c.channels), kept.type == c.type && kept.channels == c.channels);
  // What it keeps is always one explicit conversion away.
  EXPECT_TRUE(CanConvertSamples(c.type, c.channels, kept.type, kept.channels));
}

// PNG and TIFF keep the channel count and lower only the sample type: float32 becomes uint16 for
// PNG, float64 becomes float32 for TIFF. BMP and JPEG end at three uint8 channels whatever comes
// in, so grey gains channels and alpha is dropped.
INSTANTIATE_TEST_SUITE_P(
    Formats, LayoutKeptTest,
    ::testing::Values(KeptCase{"PngRgba16", "png", T::U16, 4, T::U16, 4},
                      KeptCase{"PngGreyAlpha8", "png", T::U8, 2, T::U8, 2},
                      KeptCase{"PngFloatTo16", "png", T::F32, 3, T::U16, 3},
                      KeptCase{"PngDoubleTo16", "png", T::F64, 1, T::U16, 1},
                      KeptCase{"TiffFloat", "tiff", T::F32, 4, T::F32, 4},
                      KeptCase{"TiffDoubleToFloat", "tiff", T::F64, 2, T::F32, 2},
                      KeptCase{"TiffGrey16", "tiff", T::U16, 1, T::U16, 1},
                      KeptCase{"BmpRgb8", "bmp", T::U8, 3, T::U8, 3},
                      KeptCase{"BmpRgba16", "bmp", T::U16, 4, T::U8, 3},
                      KeptCase{"BmpGreyAlphaFloat", "bmp", T::F32, 2, T::U8, 3},
                      KeptCase{"JpegGrey16", "jpeg", T::U16, 1, T::U8, 3},
                      KeptCase{"JpegRgbaDouble", "jpeg", T::F64, 4, T::U8, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// These texts are also the opening words of the refusals that RefusedWriteTest expects, so a
// change of wording has to be made in both places.
TEST(HeldTypesTest, NameWhatEachFormatHolds) {
  EXPECT_EQ(HeldTypesText(*WrittenFormatNamed("bmp")), "BMP holds uint8 samples");
  EXPECT_EQ(HeldTypesText(*WrittenFormatNamed("png")), "PNG holds uint8 or uint16 samples");
  EXPECT_EQ(HeldTypesText(*WrittenFormatNamed("jpeg")), "JPEG holds uint8 samples");
  EXPECT_EQ(HeldTypesText(*WrittenFormatNamed("tiff")), "TIFF holds uint8, uint16 or float32 samples");
}

// Gives each test a new folder of its own, which lets a test judge by the folder's contents
// whether anything was written.
class WriteSamplesAsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/sample_layouts_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  fs::path folder_;
};

// 8-bit RGB rows through the table are, for every written row, the file its
// write makes of the same picture as a 24-bit surface.
TEST_F(WriteSamplesAsTest, EightBitRgbIsTheSurfacesFileInEveryWrittenFormat) {
  SamplePicture rows;
  ASSERT_TRUE(rows.Allocate(T::U8, 3, 29, 17));
  // A row is 29 x 3 = 87 bytes, so i / 87 adds the row's number: byte 87 is 87 x 37 + 1 = 3220,
  // stored as 148. As 87 is not a multiple of four, rows of a padded surface and rows without
  // padding would differ in length.
  for (std::size_t i = 0; i < rows.ByteCount(); ++i) rows.Data()[i] = static_cast<std::uint8_t>(i * 37 + i / 87);
  const Bitmap surface = SurfaceOfRgb8(rows.Rows());
  ASSERT_TRUE(surface);
  int written = 0;
  for (const PictureFormat& format : PictureFormats()) {
    // Formats without a write function are only read, so there is nothing to compare for them.
    if (!format.write) continue;
    const std::string a = File(std::string("rows.") + format.name), b = File(std::string("surface.") + format.name);
    // Stops at a failed write, since two unreadable files would both come back empty and compare
    // as equal.
    const WriteResult r = WriteSamplesAs(format, a, rows.Rows());
    ASSERT_EQ(r.ok, 1) << format.name << ": " << r.reason;
    ASSERT_EQ(format.write(b, surface.get(), WriteOptions{}).ok, 1) << format.name;
    EXPECT_EQ(ReadBytes(a), ReadBytes(b)) << format.name;
    ++written;
  }
  // Keeps the loop from passing without having compared anything, should rows lose their write
  // function.
  EXPECT_GE(written, 4);
  // And back: the surface's pixels are the rows.
  SamplePicture back;
  // Checks the way back without a file: surface to rows has to undo rows to surface, byte for
  // byte.
  ASSERT_TRUE(Rgb8OfSurface(*surface, back));
  EXPECT_TRUE(std::equal(back.Data(), back.Data() + back.ByteCount(), rows.Data()));
}

struct RefusedCase {
  const char* name;
  const char* format;
  T type;
  int channels;
  const char* reason;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// Takes the temporary folder from the fixture and adds the parameter through WithParamInterface,
// since TestWithParam would bring in a second Test base.
class RefusedWriteTest : public WriteSamplesAsTest, public ::testing::WithParamInterface<RefusedCase> {};

// A layout the format does not hold is refused, nothing written: the
// reduction is the caller's to ask for.
TEST_P(RefusedWriteTest, NamesWhatTheFormatHoldsAndWritesNothing) {
  const RefusedCase& c = GetParam();
  SamplePicture picture;
  // The samples' values do not matter here; the refusal depends on type and channel count alone.
  ASSERT_TRUE(picture.Allocate(c.type, c.channels, 3, 2));
  // The path has no extension: the format comes from the row passed in and not from the file's
  // name.
  const WriteResult r = WriteSamplesAs(*WrittenFormatNamed(c.format), File("out"), picture.Rows());
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.reason, c.reason);
  // Looks at the whole folder and not just at "out", so a partial file under another name would be
  // found too.
  EXPECT_TRUE(fs::is_empty(folder_));
}

// Each row is wrong in one respect only, the sample type or the channels, so the rows do not
// settle which is reported first when both are wrong.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RefusedWriteTest,
    ::testing::Values(RefusedCase{"FloatToBmp", "bmp", T::F32, 3, "BMP holds uint8 samples, not float32"},
                      RefusedCase{"SixteenToJpeg", "jpeg", T::U16, 3, "JPEG holds uint8 samples, not uint16"},
                      RefusedCase{"AlphaToJpeg", "jpeg", T::U8, 4, "JPEG holds RGB, without alpha, not RGBA"},
                      RefusedCase{"GreyToBmp", "bmp", T::U8, 1, "BMP holds RGB, without alpha, not grey"},
                      RefusedCase{"FloatToPng", "png", T::F32, 4, "PNG holds uint8 or uint16 samples, not float32"},
                      RefusedCase{"DoubleToTiff", "tiff", T::F64, 1,
                                  "TIFF holds uint8, uint16 or float32 samples, not float64"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
