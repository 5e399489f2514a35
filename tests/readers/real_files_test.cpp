// Files written by ImageMagick, netpbm and Pillow, read by our readers and
// compared pixel by pixel with what those tools (and the known source
// picture) decode. Rows whose tools are not installed are skipped.
//
// Known, deliberate differences, each handled by its row:
// - 16-bit BMP channels are scaled as (v * 255 + m / 2) / m; the tools round
//   their own ways, so those rows allow a difference of 1.
// - 16-bit TGA channels are widened by a plain shift (31 -> 248); the rows
//   compare with the tools' values cut to their top 5 bits.
// - ImageMagick 6 ignores the TGA origin bit when it reads (and writes
//   bottom-left files top row first), so it is no reference for bottom-left
//   TGA files; netpbm and Pillow are.
// - Pillow reads 16-bit greymaps wrongly, and ImageMagick brings them to 8
//   bits through a luma step that may differ by 1; netpbm is exact there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "readers/fixtures/fixture_bytes.h"
#include "readers/fixtures/tool_pictures.h"
#include "formats/formats.h"

namespace {

using fixture::Picture;
using fixture::FindTool;
using fixture::ReadP6;
using fixture::Shell;

// Each value is one bit, so a row can name several references with |, and the test picks them out
// with &: kSource | kPillow is 5. A new reference needs the next free bit, 16, and must also join
// the list that the test loops over.
enum Reference : unsigned { kSource = 1, kMagick = 2, kPillow = 4, kNetpbm = 8 };

// The rows fill this by position. Those that stop after `references` get an exact comparison from
// the defaults below, a lone trailing 1 is the tolerance, and "0, true" keeps the tolerance at 0
// while turning on the five-bit comparison.
struct RealCase {
  const char* name;
  const char* tool;     // "magick", "netpbm", "pillow", or "bytes" (written by the test)
  const char* file;     // the name it is written under
  // Runs inside the test directory, so its file names are relative. Empty in the "bytes" row,
  // where the test writes the file without a shell.
  std::string command;  // writes `file` from src.ppm; $IM and $PY stand for the tools
  // Reference bits joined with |. They say which decoders are fit to judge this file; those not
  // installed are dropped at run time.
  unsigned references;
  int tolerance = 0;        // largest channel difference allowed
  bool fiveBitShift = false; // compare with the references' top 5 bits, shifted back
};

// googletest finds this by argument-dependent lookup and prints the row's name in its messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

// Opens a double-quoted shell argument and leaves it open. Each row that starts with it must end
// in \" and use single quotes for its Python strings.
const char* kPillowSave = "$PY -c \"import sys; from PIL import Image; ";

// kSource stands only in rows whose command keeps the colours exactly. Rows that quantise, turn to
// grey or black and white, or cut channels to 4 or 5 bits no longer hold the source picture, so
// there our reader is compared with other decoders of the same file.
std::vector<RealCase> Cases() {
  // A std::string, because the rows join it to literals with +, which does not work on two
  // character pointers.
  const std::string py = kPillowSave;
  // -channel A confines the -fx to alpha, which becomes one half everywhere, and +channel lifts
  // that limit again, so the colours stay as they were. The spaces at both ends keep the
  // neighbouring words of the command apart.
  const std::string alpha = " -alpha set -channel A -fx 0.5 +channel ";
  return {
      // BMP
      {"MagickBmp3Rgb24", "magick", "f.bmp", "$IM src.ppm BMP3:f.bmp", kSource | kMagick | kPillow | kNetpbm},
      {"MagickBmpV5Rgb24", "magick", "f.bmp", "$IM src.ppm f.bmp", kSource | kMagick | kPillow | kNetpbm},
      {"MagickBmp2Os2Core", "magick", "f.bmp", "$IM src.ppm BMP2:f.bmp", kSource | kMagick | kPillow | kNetpbm},
      {"MagickPalette8", "magick", "f.bmp", "$IM src.ppm -colors 200 -type palette -compress none BMP3:f.bmp",
       kMagick | kPillow | kNetpbm},
      {"MagickPalette4", "magick", "f.bmp", "$IM src.ppm -colors 12 -type palette BMP3:f.bmp", kMagick | kPillow | kNetpbm},
      {"MagickMonochrome", "magick", "f.bmp", "$IM src.ppm -monochrome BMP3:f.bmp", kMagick | kPillow | kNetpbm},
      {"MagickRle8", "magick", "f.bmp", "$IM src.ppm -colors 200 -compress RLE BMP3:f.bmp", kMagick | kPillow},
      {"MagickBitfields565", "magick", "f.bmp", "$IM src.ppm -define bmp:subtype=RGB565 f.bmp",
       kMagick | kPillow | kNetpbm, 1},
      {"MagickBitfields555", "magick", "f.bmp", "$IM src.ppm -define bmp:subtype=RGB555 f.bmp",
       kMagick | kPillow | kNetpbm, 1},
      {"MagickBitfields1555", "magick", "f.bmp", "$IM src.ppm" + alpha + "-define bmp:subtype=ARGB1555 f.bmp",
       kMagick | kPillow | kNetpbm, 1},
      {"MagickBitfields4444", "magick", "f.bmp", "$IM src.ppm" + alpha + "-define bmp:subtype=ARGB4444 f.bmp", kNetpbm},
      {"MagickBitfields8888", "magick", "f.bmp", "$IM src.ppm" + alpha + "f.bmp", kSource | kMagick | kPillow | kNetpbm},
      {"NetpbmWindows1", "netpbm", "f.bmp", "pnmquant 2 src.ppm | ppmtobmp -windows -bpp=1 > f.bmp",
       kMagick | kPillow | kNetpbm},
      {"NetpbmWindows4", "netpbm", "f.bmp", "pnmquant 16 src.ppm | ppmtobmp -windows -bpp=4 > f.bmp",
       kMagick | kPillow | kNetpbm},
      {"NetpbmWindows8", "netpbm", "f.bmp", "pnmquant 200 src.ppm | ppmtobmp -windows -bpp=8 > f.bmp",
       kMagick | kPillow | kNetpbm},
      {"NetpbmWindows24", "netpbm", "f.bmp", "ppmtobmp -windows -bpp=24 src.ppm > f.bmp",
       kSource | kMagick | kPillow | kNetpbm},
      {"NetpbmOs2Core1", "netpbm", "f.bmp", "pnmquant 2 src.ppm | ppmtobmp -os2 -bpp=1 > f.bmp", kMagick | kPillow | kNetpbm},
      {"NetpbmOs2Core4", "netpbm", "f.bmp", "pnmquant 16 src.ppm | ppmtobmp -os2 -bpp=4 > f.bmp", kMagick | kPillow | kNetpbm},
      {"NetpbmOs2Core8", "netpbm", "f.bmp", "pnmquant 200 src.ppm | ppmtobmp -os2 -bpp=8 > f.bmp",
       kMagick | kPillow | kNetpbm},
      {"NetpbmOs2Core24", "netpbm", "f.bmp", "ppmtobmp -os2 -bpp=24 src.ppm > f.bmp", kSource | kMagick | kPillow | kNetpbm},
      {"PillowRgb", "pillow", "f.bmp", py + "Image.open('src.ppm').save('f.bmp')\"", kSource | kMagick | kPillow | kNetpbm},
      {"PillowPalette", "pillow", "f.bmp", py + "Image.open('src.ppm').quantize(200).save('f.bmp')\"",
       kMagick | kPillow | kNetpbm},
      {"PillowGrey", "pillow", "f.bmp", py + "Image.open('src.ppm').convert('L').save('f.bmp')\"",
       kMagick | kPillow | kNetpbm},
      {"PillowBilevel", "pillow", "f.bmp", py + "Image.open('src.ppm').convert('1').save('f.bmp')\"",
       kMagick | kPillow | kNetpbm},
      // TGA
      {"MagickRaw24", "magick", "f.tga", "$IM src.ppm -compress none f.tga", kPillow | kNetpbm},
      {"MagickRle24", "magick", "f.tga", "$IM src.ppm -compress RLE f.tga", kPillow | kNetpbm},
      {"MagickRaw32", "magick", "f.tga", "$IM src.ppm" + alpha + "-compress none f.tga", kPillow | kNetpbm},
      {"MagickRle32", "magick", "f.tga", "$IM src.ppm" + alpha + "-compress RLE f.tga", kPillow | kNetpbm},
      {"MagickRle24TopLeft", "magick", "f.tga", "$IM src.ppm -orient TopLeft -compress RLE f.tga",
       kSource | kMagick | kPillow | kNetpbm},
      {"NetpbmRaw24WithImageId", "netpbm", "f.tga", "ppmtotga -rgb -norle src.ppm > f.tga", kSource | kPillow | kNetpbm},
      {"NetpbmRle24WithImageId", "netpbm", "f.tga", "ppmtotga -rgb src.ppm > f.tga", kSource | kPillow | kNetpbm},
      {"PillowRaw24BottomLeft", "pillow", "f.tga", py + "Image.open('src.ppm').save('f.tga')\"",
       kSource | kPillow | kNetpbm},
      {"PillowRle24TopLeft", "pillow", "f.tga", py + "Image.open('src.ppm').save('f.tga', rle=True, orientation=1)\"",
       kSource | kMagick | kPillow | kNetpbm},
      {"PillowRle32TopLeft", "pillow", "f.tga",
       py + "a = Image.open('src.ppm').convert('RGBA'); a.putalpha(128); a.save('f.tga', rle=True, orientation=1)\"",
       kSource | kMagick | kPillow | kNetpbm},
      {"PillowRaw32BottomLeft", "pillow", "f.tga",
       py + "a = Image.open('src.ppm').convert('RGBA'); a.putalpha(9); a.save('f.tga')\"", kSource | kPillow | kNetpbm},
      {"Bytes16BitBottomLeft", "bytes", "f16.tga", "", kPillow | kNetpbm, 0, true},
      // PNM
      {"MagickP1", "magick", "f.pbm", "$IM src.ppm -monochrome -compress none f.pbm", kMagick | kPillow | kNetpbm},
      {"MagickP4", "magick", "f.pbm", "$IM src.ppm -monochrome f.pbm", kMagick | kPillow | kNetpbm},
      {"MagickP2", "magick", "f.pgm", "$IM src.ppm -colorspace gray -compress none f.pgm", kMagick | kPillow | kNetpbm},
      {"MagickP5", "magick", "f.pgm", "$IM src.ppm -colorspace gray f.pgm", kMagick | kPillow | kNetpbm},
      {"MagickP3", "magick", "f.ppm", "$IM src.ppm -compress none f.ppm", kSource | kMagick | kPillow | kNetpbm},
      {"MagickP6", "magick", "f.ppm", "$IM src.ppm f.ppm", kSource | kMagick | kPillow | kNetpbm},
      {"MagickP2Max65535", "magick", "f.pgm", "$IM src.ppm -colorspace gray -depth 16 -compress none f.pgm", kNetpbm},
      {"MagickP5Max65535", "magick", "f.pgm", "$IM src.ppm -colorspace gray -depth 16 f.pgm", kNetpbm},
      {"MagickP2Max65535AgainstMagick", "magick", "f.pgm", "$IM src.ppm -colorspace gray -depth 16 -compress none f.pgm",
       kMagick, 1},
      {"MagickP3Max65535", "magick", "f.ppm", "$IM src.ppm -depth 16 -compress none f.ppm",
       kSource | kMagick | kPillow | kNetpbm},
      {"MagickP6Max65535", "magick", "f.ppm", "$IM src.ppm -depth 16 f.ppm", kSource | kMagick | kPillow | kNetpbm},
      {"NetpbmPlainP1NoSeparators", "netpbm", "f.pbm", "ppmtopgm src.ppm | pgmtopbm | pnmtoplainpnm > f.pbm",
       kMagick | kPillow | kNetpbm},
      {"NetpbmPlainP2", "netpbm", "f.pgm", "ppmtopgm src.ppm | pnmtoplainpnm > f.pgm", kMagick | kPillow | kNetpbm},
      {"NetpbmPlainP3", "netpbm", "f.ppm", "pnmtoplainpnm src.ppm > f.ppm", kSource | kMagick | kPillow | kNetpbm},
      {"NetpbmP4", "netpbm", "f.pbm", "ppmtopgm src.ppm | pgmtopbm > f.pbm", kMagick | kPillow | kNetpbm},
      {"NetpbmP6Max65535", "netpbm", "f.ppm", "pnmdepth 65535 src.ppm > f.ppm", kSource | kMagick | kPillow | kNetpbm},
      {"NetpbmP6Max1000", "netpbm", "f.ppm", "pnmdepth 1000 src.ppm > f.ppm", kSource | kPillow | kNetpbm},
      {"NetpbmP3Max1000", "netpbm", "f.ppm", "pnmdepth 1000 src.ppm | pnmtoplainpnm > f.ppm", kSource | kPillow | kNetpbm},
      {"NetpbmP5Max15", "netpbm", "f.pgm", "ppmtopgm src.ppm | pnmdepth 15 > f.pgm", kMagick | kPillow | kNetpbm},
      {"NetpbmP2Max300", "netpbm", "f.pgm", "ppmtopgm src.ppm | pnmdepth 300 | pnmtoplainpnm > f.pgm", kNetpbm},
      {"PillowP6", "pillow", "f.ppm", py + "Image.open('src.ppm').save('f.ppm')\"", kSource | kMagick | kPillow | kNetpbm},
      {"PillowP5", "pillow", "f.pgm", py + "Image.open('src.ppm').convert('L').save('f.pgm')\"",
       kMagick | kPillow | kNetpbm},
      {"PillowP4", "pillow", "f.pbm", py + "Image.open('src.ppm').convert('1').save('f.pbm')\"",
       kMagick | kPillow | kNetpbm},
  };
}

// At 37 pixels, BMP rows need padding at each depth used here: 24 bits give 111 bytes padded to
// 112, 8 bits 37 to 40, 4 bits 19 to 20, 1 bit 5 to 8. Width and height differ, so a reader that
// swaps them is caught by the size checks.
constexpr int kWidth = 37, kHeight = 23;

// The source picture: many colours, no two rows alike.
Picture Source() {
  Picture p{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The casts keep the value modulo 256. In the last pixel, x = 36 and y = 22, red is 318 and
      // becomes 62, green 278 becomes 22 and blue 3977 becomes 137. Nothing here is random, so the
      // picture written to src.ppm and the one Decode returns for kSource are equal.
      p.rgb.push_back(static_cast<std::uint8_t>(x * 7 + y * 3));
      p.rgb.push_back(static_cast<std::uint8_t>(y * 11 + x));
      p.rgb.push_back(static_cast<std::uint8_t>(x * y * 5 + 17));
    }
  }
  return p;
}

// The rows share one directory, one src.ppm and one search for the tools, all held in static
// members. Rows also reuse file names such as f.bmp, so they rely on running one after another
// within a process.
class RealFilesTest : public ::testing::TestWithParam<RealCase> {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir_ = new std::string(::testing::TempDir() + "swirlwarp_real_files_" + std::to_string(::getpid()));
    Shell("mkdir -p '" + *dir_ + "'");
    const Picture src = Source();
    std::ofstream out(*dir_ + "/src.ppm", std::ios::binary);
    // A P6 header ends with exactly one white space byte after the maximum value; the raw samples
    // start right behind it.
    out << "P6\n" << src.width << " " << src.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(src.rgb.data()), static_cast<std::streamsize>(src.rgb.size()));
    out.close();
    // An empty string stands for a missing tool; ToolPresent and Decode both test for that.
    magick_ = new std::string(FindTool({"convert-im6.q16", "magick", "convert"}, "-version"));
    // Importing PIL is part of the probe, since a Python without Pillow is of no use to these
    // rows.
    python_ = new std::string(FindTool({"/usr/bin/python3", "python3"}, "-c 'import PIL'"));
    // These are the decoders Decode calls for PNM, BMP and TGA. If one of them does not answer,
    // netpbm counts as missing both as a writer and as a reference.
    netpbm_ = Shell("pamdepth -version") && Shell("bmptopnm -version") && Shell("tgatoppm -version");
  }
  static void TearDownTestSuite() {
    // Must come before the deletes, because the command is built from *dir_.
    Shell("rm -rf '" + *dir_ + "'");
    delete dir_;
    delete magick_;
    delete python_;
  }

  // The shell binds pipes and redirections tighter than &&, so a whole pipeline such as "pnmquant
  // ... | ppmtobmp ... > f.bmp" runs in the directory, and none of it runs if cd fails.
  static std::string InDir(const std::string& command) { return "cd '" + *dir_ + "' && " + command; }

  // Replaces the placeholders when a row runs, because the table is built before SetUpTestSuite
  // has looked for the tools. With "convert" found, "$IM src.ppm f.bmp" becomes "convert src.ppm
  // f.bmp".
  static std::string Expand(std::string command) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"$IM", *magick_}, {"$PY", *python_}}) {
      // The search starts from the front again after each replacement, so it ends only as long as
      // a tool's command does not contain its own placeholder.
      for (std::size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
    }
    return command;
  }

  // Asks about the tool that writes the file; Decode checks the reading tools itself. "bytes"
  // falls through to true, as that row needs no tool to write it.
  static bool ToolPresent(const std::string& tool) {
    if (tool == "magick") return !magick_->empty();
    if (tool == "pillow") return !python_->empty();
    if (tool == "netpbm") return netpbm_;
    return true;
  }

  // A reference decode of the file, or nothing when its tool is missing.
  static std::optional<Picture> Decode(Reference ref, const std::string& file) {
    const std::string out = "ref.ppm";
    std::string command;
    switch (ref) {
      case kSource:
        // Needs no file and no tool, so a row that names kSource has at least one reference on
        // every machine.
        return Source();
      case kMagick:
        if (magick_->empty()) return std::nullopt;
        // -depth 8 brings 16-bit files down to one byte a sample, and the ppm: prefix sets the
        // format whatever the file's name.
        command = *magick_ + " " + file + " -depth 8 ppm:" + out;
        break;
      case kPillow:
        if (python_->empty()) return std::nullopt;
        // convert('RGB') expands palettes and greys and drops alpha. In Python % binds before +,
        // so the size goes into the header first and the pixel bytes are then appended.
        command = *python_ + " -c \"from PIL import Image; im = Image.open('" + file +
                  "').convert('RGB'); open('" + out + "', 'wb').write(b'P6 %d %d 255\\n' % im.size + im.tobytes())\"";
        break;
      case kNetpbm: {
        if (!netpbm_) return std::nullopt;
        const std::string ext = file.substr(file.rfind('.') + 1);
        // .pbm, .pgm and .ppm files need no conversion from another format, so for them pamdepth
        // is the first step.
        const std::string decoder = ext == "bmp" ? "bmptopnm " : ext == "tga" ? "tgatoppm " : "pamdepth 255 ";
        // ppmtoppm turns bilevel and grey pictures into three-channel ones, and the last pamdepth
        // brings other maximum values to 255, so that ReadP6 gets one form for all files.
        command = decoder + file + " | ppmtoppm | pamdepth 255 > " + out;
        break;
      }
    }
    // All references write to the same name. Without this, a decoder that reports success but
    // writes nothing would leave the preceding reference's picture to be read as its own.
    Shell(InDir("rm -f " + out));
    // A decoder that fails on the file gives the same answer as a missing one, and the test passes
    // over it.
    if (!Shell(InDir(command))) return std::nullopt;
    return ReadP6(*dir_ + "/" + out);
  }

  static std::string* dir_;
  static std::string* magick_;
  static std::string* python_;
  // A flag is enough here, because the rows and Decode call the netpbm programs by their own names
  // and there is no command to fill in.
  static bool netpbm_;
};

std::string* RealFilesTest::dir_ = nullptr;
std::string* RealFilesTest::magick_ = nullptr;
std::string* RealFilesTest::python_ = nullptr;
bool RealFilesTest::netpbm_ = false;

// A 16-bit TGA, bottom row first, with every 5-bit value in each channel.
std::vector<std::uint8_t> Tga16() {
  fixture::Bytes b;
  // The 18-byte header: type 2 is uncompressed true colour, the nine zeros cover the colour map
  // fields and the origin, and the final 0 is the descriptor that puts the bottom row first.
  b.U8(0).U8(0).U8(2).Fill(9, 0).U16LE(kWidth).U16LE(kHeight).U8(16).U8(0);
  // 0x0C63 adds 3 to each 5-bit channel per pixel, so pixel 1 is (3, 3, 3). The second term shifts
  // the sequence every seven pixels: pixel 7 is 0x56B5 + 0x1111 = 0x67C6, red 25, green 30, blue
  // 6. The mask keeps 16 bits, and the top bit, which belongs to no colour, is set in some pixels,
  // such as pixel 11.
  for (int i = 0; i < kWidth * kHeight; ++i) b.U16LE((i * 0x0C63 + i / 7 * 0x1111) & 0xFFFF);
  return b.v;
}

TEST_P(RealFilesTest, MatchesWhatTheToolsDecode) {
  const RealCase& c = GetParam();
  if (!ToolPresent(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
  const std::string path = *dir_ + "/" + c.file;
  // An earlier row may have left a file of this name; if the tool then wrote nothing, that file
  // would be loaded in place of this row's.
  std::remove(path.c_str());
  if (std::string(c.tool) == "bytes") {
    const std::vector<std::uint8_t> bytes = Tga16();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the reader opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  } else {
    ASSERT_TRUE(Shell(InDir(Expand(c.command)))) << Expand(c.command);
  }

  Image image;
  const LoadResult loaded = LoadPictureFile(path, image);
  // Fatal, like the size checks below: without a loaded picture of the right size, comparing
  // channels means nothing.
  ASSERT_EQ(loaded.ok, 1) << loaded.reason;
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);

  int compared = 0;
  for (Reference ref : {kSource, kMagick, kPillow, kNetpbm}) {
    if (!(c.references & ref)) continue;
    const std::optional<Picture> want = Decode(ref, c.file);
    if (!want) continue;  // that tool is missing or cannot read the file
    // Failures show the number of the reference: 2 is ImageMagick, 4 Pillow, 8 netpbm.
    SCOPED_TRACE("reference " + std::to_string(ref));
    ASSERT_EQ(want->width, kWidth);
    ASSERT_EQ(want->height, kHeight);
    const fixture::Differences d = fixture::CompareChannels(image, *want, c.tolerance, c.fiveBitShift);
    EXPECT_EQ(d.wrong, 0) << "largest channel difference " << d.worst;
    ++compared;
  }
  // Reached by rows without kSource when none of their decoders gave a picture, for example
  // MagickP5Max65535 without netpbm. Skipping shows in the log that nothing was compared, where a
  // pass would hide it.
  if (compared == 0) GTEST_SKIP() << "no reference decoder is installed";
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tools, RealFilesTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
