/*
 * Feeds small PNM files, built in memory, to PnmReader and checks the picture or the refusal that
 * comes back. A table pairs the bytes of a file with the pixels expected, or with a reason when
 * the load must fail. One parameterized test decodes each entry with a fresh reader and image and
 * hands the outcome to the shared fixture check. A separate test at the end decodes two files with
 * the same reader and image.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "readers/fixtures/fixture_bytes.h"
#include "readers/pnm_reader.h"

namespace {

using fixture::Bytes;
using fixture::Grey;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF B = kBlack;
constexpr COLORREF W = kWhite;

struct PnmCase {
  std::string name;
  std::vector<std::uint8_t> file;
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;  // top row first; empty when the load must fail
  // Left empty by ok; fails sets it and leaves size and pixels empty, so an entry describes one
  // outcome or the other.
  std::string reason;
};

std::vector<std::uint8_t> T(const std::string& s) { return fixture::TextBytes(s); }

void PrintTo(const PnmCase& c, std::ostream* os) { *os << c.name; }

std::vector<PnmCase> Cases() {
  std::vector<PnmCase> c;
  auto ok = [&](std::string name, std::vector<std::uint8_t> file, int w, int h, std::vector<COLORREF> px) {
    c.push_back({std::move(name), std::move(file), w, h, std::move(px), ""});
  };
  auto fails = [&](std::string name, std::vector<std::uint8_t> file, std::string reason) {
    c.push_back({std::move(name), std::move(file), 0, 0, {}, std::move(reason)});
  };

  // Text bitmaps: 1 is black, 0 white; every digit is one pixel.
  ok("P1Separated", T("P1\n3 2\n1 0 1\n0 1 0\n"), 3, 2, {B, W, B, W, B, W});
  ok("P1DigitsWithoutSeparators", T("P1\n4 1\n0110\n"), 4, 1, {W, B, B, W});
  // The x and the 2 give no pixel, not even a white one: the digits left are 1, 0, 1.
  ok("P1OtherCharactersArePassedOver", T("P1 3 1\n1x0 2 1"), 3, 1, {B, W, B});
  ok("P1LastDigitWithoutLineEnd", T("P1\n2 1\n0\n1"), 2, 1, {W, B});
  {  // the plain writer's layout: 70 digits to a line, no separators
    std::string text = "P1\n75 2\n";
    std::vector<COLORREF> px;
    std::string digits;
    for (int i = 0; i < 150; ++i) {
      // Steps of 3 and 7 repeat after 21 digits, and 75 is no multiple of 21, so the two rows
      // differ.
      const bool black = (i % 3 == 0) || (i % 7 == 0);
      digits += black ? '1' : '0';
      px.push_back(black ? B : W);
    }
    // The 150 digits make lines of 70, 70 and 10. Row 0 ends 5 digits into the second line, so a
    // line end must not count as a row end.
    for (std::size_t i = 0; i < digits.size(); i += 70) text += digits.substr(i, 70) + "\n";
    ok("P1InLinesOf70Digits", T(text), 75, 2, px);
  }
  // Missing samples of a bitmap become white, those of greymaps and pixmaps black
  // (P2TooFewSamplesAreBlack).
  ok("P1TooFewSamplesAreWhite", T("P1\n3 1\n1"), 3, 1, {B, W, W});

  // Binary bitmaps: 8 pixels a byte, each row starting a new byte.
  {
    Bytes b;
    // Row 0 takes 8 bits of the first byte and the top two, 01, of the second; its six low bits
    // are set, so reading them as pixels would show as black.
    b.Text("P4\n10 2\n").U8(0b10100000).U8(0b01111111).U8(0b00000001).U8(0b11000000);
    ok("P4Width10IgnoresTheLowBitsOfEachRow", b.v, 10, 2,
       {B, W, B, W, W, W, W, W, W, B,  //
        W, W, W, W, W, W, W, B, B, B});
  }
  {
    Bytes b;
    b.Text("P4 3 2\n").U8(0xFF);
    ok("P4MissingRowIsWhite", b.v, 3, 2, {B, B, B, W, W, W});
  }

  // Greymaps and pixmaps in text.
  ok("P2CommentsAndEmptyLinesInTheHeader",
     T("P2\n# made by hand\n\n  \t# indented comment\n2 1\n# between\n\n255\n7 9\n"), 2, 1, {Grey(7), Grey(9)});
  ok("P2MaximumOnTheSizeLine", T("P2 2 1 255 7 9"), 2, 1, {Grey(7), Grey(9)});
  ok("P2HeaderOverSeveralLines", T("P2\n2\n1\n255\n7\n9\n"), 2, 1, {Grey(7), Grey(9)});
  // The 5 and 6 inside the header comments must not be taken for the height or the maximum.
  ok("P2CommentsBetweenHeaderValues", T("P2#a\n2#b 5\n#c\n1 #d 6\n255#e\n7 9"), 2, 1, {Grey(7), Grey(9)});
  // With maximum 255 a sample wraps: 256 becomes 0 and -1 becomes 255. With another maximum it is
  // clamped, as in the next cases.
  ok("P2Text256AndMinus1KeepTheirLow8Bits", T("P2\n2 1\n255\n256 -1\n"), 2, 1, {Grey(0), Grey(255)});
  ok("P2TooFewSamplesAreBlack", T("P2\n3 1\n255\n200"), 3, 1, {Grey(200), kBlack, kBlack});
  ok("P2SurplusSamplesAreDropped", T("P2\n1 1\n255\n5 6 7 8"), 1, 1, {Grey(5)});
  // 7 x 255 / 15 = 119; 16 lies above the maximum and gives 255, -3 gives 0.
  ok("P2Maximum15IsScaled", T("P2\n5 1\n15\n0 15 7 16 -3"), 5, 1,
     {Grey(0), Grey(255), Grey(119), Grey(255), Grey(0)});
  ok("P2NumbersBeyond32BitsSaturate", T("P2\n2 1\n1000\n99999999999 -99999999999"), 2, 1, {Grey(255), Grey(0)});
  // Unlike in the header, a # among the samples hides nothing: 4 5 6 are the second pixel.
  ok("P3CommentAmongSamplesCountsItsNumbers", T("P3\n1 2\n255\n1 2 3\n# note 4 5 6\n"), 1, 2,
     {RGB(1, 2, 3), RGB(4, 5, 6)});
  // Samples are read leniently, 10px as 10; the same form in the header is refused
  // (HeaderNumberWithTrailingLetters).
  ok("P3TokenTakesItsLeadingNumber", T("P3\n1 1\n255\n10px 20 +30"), 1, 1, {RGB(10, 20, 30)});
  {  // one line far longer than 255 characters
    std::string text = "P3\n100 1\n255\n";
    std::vector<COLORREF> px;
    for (int i = 0; i < 100; ++i) {
      text += std::to_string(i) + " " + std::to_string(2 * i) + " " + std::to_string(255 - i) + "   ";
      px.push_back(RGB(i, 2 * i, 255 - i));
    }
    ok("P3LongLineLosesNoSample", T(text), 100, 1, px);
  }
  ok("P3Maximum65535", T("P3 3 1 65535\n65535 0 32768  257 514 771  65535 65535 65535"), 3, 1,
     {RGB(255, 0, 128), RGB(1, 2, 3), kWhite});

  // Binary greymaps and pixmaps.
  {
    Bytes b;
    b.Text("P6 2 2 255\n").U8(1).U8(2).U8(3).U8(4).U8(5).U8(6).U8(7).U8(8).U8(9).U8(10).U8(11).U8(12);
    ok("P6HeaderOnOneLine", b.v, 2, 2, {RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9), RGB(10, 11, 12)});
  }
  {  // the LF of the CR LF after the maximum is the first sample
    Bytes b;
    // The CR alone ends the header, so the samples are 10, 200 and 201; the picture has room for
    // two and 201 is dropped.
    b.Text("P5\r\n2 1\r\n255\r\n").U8(200).U8(201);
    ok("P5CrLfShiftsThePictureByOneByte", b.v, 2, 1, {Grey(10), Grey(200)});
  }
  {
    Bytes b;
    b.Text("P5 1 1 255#comment\n").U8(99);
    ok("P5SamplesAfterACommentEndingTheHeader", b.v, 1, 1, {Grey(99)});
  }
  {
    Bytes b;
    // 50 x 255 / 100 = 127.5 is rounded up to 128.
    b.Text("P5 4 1 100\n").U8(0).U8(100).U8(50).U8(200);
    ok("P5Maximum100IsScaledAndClamped", b.v, 4, 1, {Grey(0), Grey(255), Grey(128), Grey(255)});
  }
  {
    Bytes b;
    b.Text("P5 4 1 65535\n").U16BE(0xFFFF).U16BE(0x8000).U16BE(0x0101).U8(0xFF);
    ok("P5Maximum65535TakesTwoBytesMostSignificantFirst", b.v, 4, 1,
       {Grey(255), Grey(128), Grey(1), kBlack});  // the lone last byte is no sample
  }
  {
    Bytes b;
    // 256, 512 and 768 scale to 0.996, 1.992 and 2.988, so cutting instead of rounding would give
    // 0, 1, 2.
    b.Text("P6\n2 1\n65535\n").U16BE(65535).U16BE(0).U16BE(32768).U16BE(256).U16BE(512).U16BE(768);
    ok("P6Maximum65535", b.v, 2, 1, {RGB(255, 0, 128), RGB(1, 2, 3)});
  }
  {
    Bytes b;
    // Filling goes by sample, not by pixel: the 6 stays as the second pixel's red, and its green
    // and blue become 0.
    b.Text("P6 2 1 255\n").U8(9).U8(8).U8(7).U8(6);
    ok("P6TooFewSamplesAreBlack", b.v, 2, 1, {RGB(9, 8, 7), RGB(6, 0, 0)});
  }

  // Refusals.
  fails("Empty", {}, "PNM: file too short for the magic");
  fails("OneByte", T("P"), "PNM: file too short for the magic");
  fails("MagicDigit7", T("P7 1 1 255\n"), "PNM: unknown magic \"P7\"");
  fails("LowercaseP", T("p6 1 1 255\n"), "PNM: unknown magic \"p6\"");
  // The byte 0x89 appears as ? in the message.
  fails("MagicNotText", {0x89, 'P', 'N', 'G'}, "PNM: unknown magic \"?P\"");
  fails("WidthZero", T("P2 0 1 255\n"), "PNM: width 0 below 1");
  // Both sizes are bad; the width is reported because it is checked first.
  fails("NegativeWidthAndHeight", T("P2\n-2 -3\n255\n"), "PNM: width -2 below 1");
  fails("HeightZero", T("P1 1 0\n"), "PNM: height 0 below 1");
  fails("MaximumZero", T("P2 1 1 0\n0"), "PNM: maximum value 0 not supported");
  fails("Maximum65536", T("P5 1 1 65536\n"), "PNM: maximum value 65536 not supported");
  fails("HeaderWordNotANumber", T("P2 2 x 255\n"), "PNM: header word \"x\" is not a number");
  fails("HeaderNumberWithTrailingLetters", T("P6 2 2x 255\n"), "PNM: header word \"2x\" is not a number");
  fails("HeaderLoneSign", T("P6 - 2 255\n"), "PNM: header word \"-\" is not a number");
  fails("EndsAfterTheMagic", T("P3\n"), "PNM: header ends before the width");
  fails("EndsBeforeTheHeight", T("P2 2"), "PNM: header ends before the height");
  fails("EndsBeforeTheMaximum", T("P5 2 2\n# the maximum is missing\n"), "PNM: header ends before the maximum value");
  // 16385 x 16384 is 16384 pixels over the limit of 2^28. The size is what refuses it, as missing
  // samples alone would be filled in.
  fails("MoreThan2To28Pixels", T("P4 16385 16384\n"), "PNM: picture too large (16385 x 16384)");
  fails("WidthBeyond32BitsSaturates", T("P2 99999999999 1 255\n"), "PNM: picture too large (2147483647 x 1)");
  return c;
}

class PnmTableTest : public ::testing::TestWithParam<PnmCase> {};

TEST_P(PnmTableTest, Decodes) {
  const PnmCase& c = GetParam();
  PnmReader reader;
  Image image;
  const int ok = reader.DecodePnm(image, c.file.data(), c.file.size());
  fixture::ExpectOutcome(ok, reader.Reason(), image, c.reason, c.width, c.height, c.pixels);
}

// The name of an entry becomes part of the test name, so it must be unique and hold letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Pnm, PnmTableTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PnmCase>& info) { return info.param.name; });

// Should samples of the first file survive in the reader or the image, the single pixel would not
// be black.
TEST(PnmReaderTest, OneReaderLoadsTwoFilesWithNothingLeftFromTheFirst) {
  PnmReader reader;
  Image image;
  const auto first = T("P3 2 1 255\n1 2 3 4 5 6");
  ASSERT_EQ(reader.DecodePnm(image, first.data(), first.size()), 1);
  const auto second = T("P2 1 1 255\n");  // no samples: black, not the first file's
  ASSERT_EQ(reader.DecodePnm(image, second.data(), second.size()), 1);
  fixture::ExpectPicture(image, 1, 1, {kBlack});
}

}  // namespace
