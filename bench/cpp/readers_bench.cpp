// Speed of the readers and of the BMP writer on a 4000 x 3000 picture: the
// read and write halves of swirlwarp-cli's whole process.
//
// The files are written once into a temporary folder. Every case loads (or
// writes) once and checks the result byte for byte before it is timed; that
// run is also the warm-up. A timed load includes freeing the picture again,
// as the command line does before it writes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "writers/bmp_writer.h"
#include "image/dib.h"
#include "image/image.h"
#include "readers/file_buffer.h"
#include "readers/bmp_reader.h"
#include "readers/pnm_reader.h"
#include "readers/tga_reader.h"

namespace {

// At 4000 pixels a 24-bit row takes 12000 bytes and an 8-bit row 4000, both multiples of 4. The
// rows therefore need no padding, and the checks can compare whole pixel blocks with memcmp. A
// width that needs padding would bring the padding bytes into those comparisons.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

using Bytes = std::vector<std::uint8_t>;

// Top-down R, G, B rows. With runs, colours repeat for 1 to 8 pixels, so that
// run-length files hold both packet kinds; without, every byte is "random".
Bytes Picture(bool runs) {
  // 3 x 4000 x 3000 is 36,000,000 bytes. The 3ull makes the product 64-bit before it is used as a
  // size.
  Bytes rgb(3ull * kWidth * kHeight);
  // The fixed seed gives the same picture on every run, so timings can be compared. It must not be
  // 0, because the shifts and XORs below would then yield 0 for ever.
  std::uint32_t state = 2463534242u;
  auto next = [&] {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    return state;
  };
  if (!runs) {
    for (std::uint8_t& v : rgb) v = static_cast<std::uint8_t>(next() >> 24);
    return rgb;
  }
  std::size_t i = 0;
  while (i < rgb.size()) {
    const std::uint32_t r = next();
    // The low three bits give the length, 1 to 8, and the upper 24 bits give the colour, so one
    // draw serves both without sharing bits. The last run is cut off where the picture ends.
    const std::size_t length = 1 + (r & 7);
    for (std::size_t k = 0; k < length && i < rgb.size(); ++k, i += 3) {
      rgb[i] = static_cast<std::uint8_t>(r >> 8), rgb[i + 1] = static_cast<std::uint8_t>(r >> 16);
      rgb[i + 2] = static_cast<std::uint8_t>(r >> 24);
    }
  }
  return rgb;
}

// Low byte first, as BMP and TGA headers need. Bits above the sixteenth are dropped by the casts.
void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v)), b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) { Put16(b, v & 0xFFFFu), Put16(b, v >> 16); }

// A BI_RGB BMP of 24 or 32 bits, or 8 bits with the palette given (the
// picture's bytes are then indexes, one per pixel in the red byte).
Bytes Bmp(const Bytes& rgb, int bits, bool topDown, const std::vector<std::uint32_t>& palette = {}) {
  // Rounds the row up to whole 32-bit words: for 24 bits, (96000 + 31) / 32 is 3000 words, or
  // 12000 bytes.
  const std::size_t rowBytes = ((static_cast<std::size_t>(kWidth) * bits + 31) / 32) * 4;
  const std::uint32_t paletteBytes = static_cast<std::uint32_t>(palette.size() * 4);
  // The pixels follow 14 bytes of file header, 40 of info header and the palette: offset 54
  // without a palette, 54 + 1024 = 1078 with 256 entries.
  const std::uint32_t offBits = 54 + paletteBytes;
  Bytes b;
  b.reserve(offBits + rowBytes * kHeight);
  b.push_back('B'), b.push_back('M');
  Put32(b, static_cast<std::uint32_t>(offBits + rowBytes * kHeight)), Put32(b, 0), Put32(b, offBits);
  // A negative height, stored in two's complement, is how a BMP says that its first row is the top
  // one. The row loop below must use the same order.
  Put32(b, 40), Put32(b, kWidth), Put32(b, static_cast<std::uint32_t>(topDown ? -kHeight : kHeight));
  Put16(b, 1), Put16(b, static_cast<unsigned>(bits)), Put32(b, 0);
  Put32(b, static_cast<std::uint32_t>(rowBytes * kHeight));
  Put32(b, 2835), Put32(b, 2835), Put32(b, static_cast<std::uint32_t>(palette.size())), Put32(b, 0);
  for (std::uint32_t c : palette) Put32(b, c);
  for (int fileRow = 0; fileRow < kHeight; ++fileRow) {
    const int y = topDown ? fileRow : kHeight - 1 - fileRow;
    const std::uint8_t* p = rgb.data() + 3ull * kWidth * y;
    const std::size_t start = b.size();
    for (int x = 0; x < kWidth; ++x, p += 3) {
      if (bits == 8) {
        b.push_back(p[0]);
      } else {
        b.push_back(p[2]), b.push_back(p[1]), b.push_back(p[0]);
        // The fourth byte is deliberately not 255: a reader that passed it through into 32-bit
        // pixels would fail the test in PixelsShowPicture.
        if (bits == 32) b.push_back(0x80);
      }
    }
    b.resize(start + rowBytes, 0);
  }
  return b;
}

// A true-colour TGA of 24 or 32 bits, uncompressed or run-length.
Bytes Tga(const Bytes& rgb, int bits, bool topDown, bool runLength) {
  // Twelve header bytes, with image type 10 for run-length and 2 for uncompressed true colour; the
  // next two lines bring the header to 18. The 0x20 bit in the last byte marks the top row as
  // first.
  Bytes b = {0, 0, static_cast<std::uint8_t>(runLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(b, kWidth), Put16(b, kHeight);
  b.push_back(static_cast<std::uint8_t>(bits)), b.push_back(topDown ? 0x20 : 0x00);
  // One flat list of pointers into rgb lets the packet code ignore row direction. It also means
  // that a packet may run on from one row into the next.
  std::vector<const std::uint8_t*> order;  // the pixels in file order
  order.reserve(static_cast<std::size_t>(kWidth) * kHeight);
  for (int fileRow = 0; fileRow < kHeight; ++fileRow) {
    const int y = topDown ? fileRow : kHeight - 1 - fileRow;
    for (int x = 0; x < kWidth; ++x) order.push_back(rgb.data() + 3ull * (static_cast<std::size_t>(y) * kWidth + x));
  }
  auto pixel = [&](const std::uint8_t* p) {
    b.push_back(p[2]), b.push_back(p[1]), b.push_back(p[0]);
    if (bits == 32) b.push_back(0xFF);
  };
  auto same = [](const std::uint8_t* a, const std::uint8_t* c) { return std::memcmp(a, c, 3) == 0; };
  for (std::size_t i = 0; i < order.size();) {
    if (!runLength) {
      pixel(order[i++]);
      continue;
    }
    // Counts equal pixels from i, up to the 128 a packet can hold. Five equal pixels give the
    // header 0x80 | 4 = 0x84, followed by the colour once.
    std::size_t n = 1;
    while (i + n < order.size() && n < 128 && same(order[i + n], order[i])) ++n;
    if (n > 1) {
      b.push_back(static_cast<std::uint8_t>(0x80 | (n - 1)));
      pixel(order[i]);
    } else {
      while (i + n < order.size() && n < 128 && !same(order[i + n], order[i + n - 1])) ++n;
      // The scan stops on the second pixel of a run, when its first is already counted. For A B C
      // C it stops at n = 3, which becomes 2: a raw packet with header 1 holding A and B, then a
      // run packet for the two Cs. At the 128 limit it also gives one pixel back, which simply
      // opens the next packet. n stays at least 1, so the outer loop always advances.
      if (i + n < order.size() && n > 1) --n;  // leave the start of the next run to its packet
      b.push_back(static_cast<std::uint8_t>(n - 1));
      for (std::size_t k = 0; k < n; ++k) pixel(order[i + k]);
    }
    i += n;
  }
  return b;
}

Bytes Ppm(const Bytes& rgb) {
  // The single newline after 255 ends the header; the pixel bytes must start right behind it.
  const std::string header = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  Bytes b(header.begin(), header.end());
  b.insert(b.end(), rgb.begin(), rgb.end());
  return b;
}

// The 24-bit surface that shows the picture: bottom-up B, G, R.
Bitmap Expected(const Bytes& rgb) {
  Bitmap s = CreateDib24(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* p = rgb.data() + 3ull * kWidth * y;
    std::uint8_t* q = s->PictureRow(y);
    for (int x = 0; x < kWidth; ++x, p += 3, q += 3) q[0] = p[2], q[1] = p[1], q[2] = p[0];
  }
  return s;
}

// A file on disk with the surface it must load as. The surface is uniquely owned, so a Case can be
// moved but not copied.
struct Case {
  std::string path;
  Bitmap expected;
};

// Set in main before any benchmark runs; File and BM_WriteBmp build their paths from it.
std::string folder;

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "readers_bench: cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

// Each file is made on first use and kept for the other cases.
const Case& File(const std::string& name) {
  // Adding a file may reallocate this vector and invalidate references returned earlier. A
  // benchmark therefore asks for one file and holds its reference only during its own run.
  static std::vector<std::pair<std::string, Case>> made;
  for (const auto& [n, c] : made) {
    if (n == name) return c;
  }
  static const Bytes plain = Picture(false), runs = Picture(true);
  Case c;
  c.path = folder + "/" + name;
  Bytes file;
  if (name == "bmp24.bmp") file = Bmp(plain, 24, false);
  if (name == "bmp24-top-down.bmp") file = Bmp(plain, 24, true);
  if (name == "bmp32.bmp") file = Bmp(plain, 32, false);
  if (name == "tga24.tga") file = Tga(plain, 24, true, false);
  if (name == "tga24-bottom-up.tga") file = Tga(plain, 24, false, false);
  if (name == "tga32.tga") file = Tga(plain, 32, true, false);
  if (name == "tga24-rle.tga") file = Tga(runs, 24, true, true);
  if (name == "tga24-rle-bottom-up.tga") file = Tga(runs, 24, false, true);
  if (name == "ppm.ppm") file = Ppm(plain);
  if (name == "bmp8.bmp") {
    std::vector<std::uint32_t> palette(256);
    // Entry 1 is 0x010203 x 37 = 0x254A6F, which Put32 stores as 6F 4A 25 00, the B, G, R, 0 order
    // of a BMP palette. The multiplier is odd, so all 256 entries differ and a wrong index shows
    // as a wrong colour.
    for (unsigned i = 0; i < 256; ++i) palette[i] = (i * 0x010203u * 37u) & 0xFFFFFFu;
    // The picture that the palette file should show. It looks up the first byte of each pixel, the
    // same byte Bmp writes as the index, so the two must change together.
    Bytes shown(plain.size());
    for (std::size_t i = 0; i < plain.size(); i += 3) {
      const std::uint32_t c = palette[plain[i]];  // B, G, R as 0x00RRGGBB
      shown[i] = static_cast<std::uint8_t>(c >> 16), shown[i + 1] = static_cast<std::uint8_t>(c >> 8);
      shown[i + 2] = static_cast<std::uint8_t>(c);
    }
    file = Bmp(plain, 8, false, palette);
    c.expected = Expected(shown);
  }
  // A name that matches none of the branches above leaves the file empty and ends the program.
  if (file.empty()) {
    std::fprintf(stderr, "readers_bench: no file %s\n", name.c_str());
    std::exit(2);
  }
  // The name alone decides which picture is expected: a new run-length file needs "rle" in its
  // name, or it would be compared with the wrong one.
  if (!c.expected) c.expected = Expected(name.find("rle") != std::string::npos ? runs : plain);
  WriteFile(c.path, file);
  made.emplace_back(name, std::move(c));
  return made.back().second;
}

bool SameSurface(const Surface& a, const Surface& b) {
  // Size and depth are compared first, so that memcmp runs only on surfaces of the same shape.
  return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
         std::memcmp(a.bits.get(), b.bits.get(), a.ByteSize()) == 0;
}

// The pixel buffer a reader hands over: 24-bit R, G, B or (BMP) 32-bit
// R, G, B, 255, top row first.
bool PixelsShowPicture(const Image& image, const Surface& expected) {
  const int bytes = image.bitsPerPixel / 8;
  if (!image.pixels || (bytes != 3 && bytes != 4)) return false;
  for (int y = 0; y < kHeight; ++y) {
    // Assumes kWidth x kHeight pixels in rows without padding. BM_Load calls this only after
    // SameSurface has confirmed the size of the bitmap.
    const std::uint8_t* p = image.pixels.get() + static_cast<std::size_t>(y) * kWidth * bytes;
    const std::uint8_t* q = expected.PictureRow(y);
    for (int x = 0; x < kWidth; ++x, p += bytes, q += 3) {
      if (p[0] != q[2] || p[1] != q[1] || p[2] != q[0] || (bytes == 4 && p[3] != 255)) return false;
    }
  }
  return true;
}

enum class Reader { Bmp, Tga, Pnm };

// Nonzero means success. The reader is created and destroyed in here, so both count towards the
// timed load.
int Load(Reader which, Image& image, const char* path) {
  switch (which) {
    case Reader::Bmp: {
      BmpReader r;
      return r.LoadBmp(image, path);
    }
    case Reader::Tga: {
      TgaReader r;
      return r.LoadTga(image, path);
    }
    case Reader::Pnm: {
      PnmReader r;
      return r.LoadPnm(image, path);
    }
  }
  return 0;
}

void BM_Load(benchmark::State& state, Reader which, const char* name) {
  // The library may call this function several times while it settles the number of iterations.
  // The file is then reused, but the check below is repeated.
  const Case& c = File(name);
  {
    // The inner scope frees the checked picture before timing starts.
    Image image;
    if (!Load(which, image, c.path.c_str()) || !SameSurface(*image.bitmap, *c.expected) ||
        !PixelsShowPicture(image, *c.expected)) {
      state.SkipWithError("the loaded picture differs from the one written");
      return;
    }
  }
  for (auto _ : state) {
    Image image;
    benchmark::DoNotOptimize(Load(which, image, c.path.c_str()));
    image.Reset();
  }
}

// The whole file into the reader's buffer, as every parsing reader starts.
void BM_LoadWholeFile(benchmark::State& state) {
  const Case& c = File("tga24.tga");
  {
    FileBuffer b;
    // A plain stream reads the file independently, so the buffer is checked against something
    // other than its own loader.
    std::ifstream in(c.path, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!b.LoadWholeFile(c.path.c_str()) || b.size != bytes.size() ||
        std::memcmp(b.data.get(), bytes.data(), bytes.size()) != 0) {
      state.SkipWithError("the buffer differs from the file");
      return;
    }
  }
  for (auto _ : state) {
    FileBuffer b;
    benchmark::DoNotOptimize(b.LoadWholeFile(c.path.c_str()));
    b.Release();
  }
}

// A reader's top-down R, G, B buffer into its bitmap.
void BM_BuildBitmap(benchmark::State& state) {
  static const Bytes rgb = Picture(false);
  const Bitmap expected = Expected(rgb);
  Image image;
  // Fills in by hand the fields a reader would leave behind. The byte count, 36,000,000, fits the
  // 32-bit field.
  image.pixels = AllocZeroed(rgb.size());
  std::memcpy(image.pixels.get(), rgb.data(), rgb.size());
  image.width = kWidth, image.height = kHeight, image.bitsPerPixel = 24;
  image.byteCount = static_cast<std::int32_t>(rgb.size()), image.stride = 3 * kWidth;
  if (!image.BuildBitmap() || !SameSurface(*image.bitmap, *expected)) {
    state.SkipWithError("the bitmap differs from the buffer");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(image.BuildBitmap());
    // Runs inside the timed loop, so its cost is part of the figure.
    image.DeleteBitmap();
  }
}

// The BMP reader's last step: the 32-bit copy of the bitmap.
void BM_ExtractPixels(benchmark::State& state) {
  static const Bytes rgb = Picture(false);
  Image image;
  image.bitmap = Expected(rgb);
  if (!image.ExtractPixels() || !PixelsShowPicture(image, *image.bitmap)) {
    state.SkipWithError("the pixels differ from the bitmap");
    return;
  }
  for (auto _ : state) {
    // Comes before the call because the check above has already left a pixel buffer in the image.
    image.FreePixels();
    benchmark::DoNotOptimize(image.ExtractPixels());
  }
}

// The writer, to a new file (removed between runs) and over an existing one.
void BM_WriteBmp(benchmark::State& state, bool replace) {
  static const Bytes rgb = Picture(false);
  const Bitmap picture = Expected(rgb);
  const std::string path = folder + (replace ? "/replaced.bmp" : "/new.bmp");
  // Clears any file left by an earlier call. The checked write below then creates the file that
  // the replace case overwrites.
  std::filesystem::remove(path);
  if (!WriteBmp(path, picture.get())) {
    state.SkipWithError("cannot write");
    return;
  }
  {
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the 54 header bytes the file must equal the surface's memory as it stands, since both
    // store padded rows from the bottom up.
    if (bytes.size() != 54 + picture->ByteSize() ||
        std::memcmp(bytes.data() + 54, picture->bits.get(), picture->ByteSize()) != 0) {
      state.SkipWithError("the file differs from the bitmap");
      return;
    }
  }
  for (auto _ : state) {
    if (!replace) {
      // The removal is kept out of the measured time; only the creation and writing of the new
      // file count.
      state.PauseTiming();
      std::filesystem::remove(path);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(WriteBmp(path, picture.get()));
  }
  std::filesystem::remove(path);
}

void Register() {
  const struct {
    const char* label;
    Reader reader;
    const char* file;
  } loads[] = {
      {"BMP/24-bit", Reader::Bmp, "bmp24.bmp"},
      {"BMP/24-bit-top-down", Reader::Bmp, "bmp24-top-down.bmp"},
      {"BMP/32-bit", Reader::Bmp, "bmp32.bmp"},
      {"BMP/8-bit-palette", Reader::Bmp, "bmp8.bmp"},
      {"TGA/24-bit", Reader::Tga, "tga24.tga"},
      {"TGA/24-bit-bottom-up", Reader::Tga, "tga24-bottom-up.tga"},
      {"TGA/32-bit", Reader::Tga, "tga32.tga"},
      {"TGA/24-bit-run-length", Reader::Tga, "tga24-rle.tga"},
      {"TGA/24-bit-run-length-bottom-up", Reader::Tga, "tga24-rle-bottom-up.tga"},
      {"PNM/P6", Reader::Pnm, "ppm.ppm"},
  };
  for (const auto& l : loads) {
    // The benchmarks run after this function has returned, when the table is gone. The reader and
    // file pointer are passed by value, and the pointer refers to a string literal, which outlives
    // the table. Real time is reported because waiting for the disk is not CPU time.
    benchmark::RegisterBenchmark((std::string("BM_Load/") + l.label).c_str(), BM_Load, l.reader, l.file)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("BM_LoadWholeFile", BM_LoadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_BuildBitmap", BM_BuildBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_ExtractPixels", BM_ExtractPixels)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_WriteBmp/new", BM_WriteBmp, false)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_WriteBmp/replace", BM_WriteBmp, true)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  // A writable array, because mkdtemp replaces the six Xs in place with the name it picked.
  char pattern[] = "/tmp/readers_bench.XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::perror("readers_bench: mkdtemp");
    return 2;
  }
  folder = pattern;
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Removes the files that the cases shared; they have to stay until the last benchmark has
  // finished.
  std::filesystem::remove_all(folder);
  return 0;
}
