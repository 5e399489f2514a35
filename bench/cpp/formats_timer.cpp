// Times our PNG and JPEG readers and writers in one process, for
// bench/python/formats_bench.py to put beside OpenCV and ImageMagick:
//
//   formats_timer decode FILE RUNS
//   formats_timer decode-bitmap FILE RUNS   (the bitmap alone asked, as the command line asks)
//   formats_timer encode-png IN OUT RUNS [FILTER LEVEL STRATEGY]
//   formats_timer encode-jpeg IN OUT RUNS [QUALITY]
//
// IN is any picture we read. Prints "seconds=<median> bytes=<size>". Every
// encode is written to OUT (a new file each run) and read back once first, to
// check it; FILTER is none, sub, up, paeth or adaptive.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "writers/jpeg_writer.h"
#include "writers/png_writer.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Usage() {
  std::fprintf(stderr, "usage: formats_timer decode[-bitmap] FILE RUNS | encode-png IN OUT RUNS [FILTER LEVEL STRATEGY] | "
                       "encode-jpeg IN OUT RUNS [QUALITY]\n");
  return 2;
}

bool Load(const std::string& path, Image& image) {
  const LoadResult r = LoadPictureFile(path, image);
  if (!r.ok) std::fprintf(stderr, "%s: %s\n", path.c_str(), r.reason.c_str());
  return r.ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string mode = argv[1];
  if (mode == "decode" || mode == "decode-bitmap") {
    const int runs = std::atoi(argv[3]);
    std::vector<double> times;
    for (int i = 0; i < runs + 1; ++i) {
      Image image;
      image.bitmapOnly = mode == "decode-bitmap";
      const double t = Now();
      if (!Load(argv[2], image)) return 1;
      if (i > 0) times.push_back(Now() - t);  // the first run warms the cache
    }
    std::printf("seconds=%.6f bytes=0\n", Median(times));
    return 0;
  }
  if (argc < 5) return Usage();
  Image source;
  if (!Load(argv[2], source)) return 1;
  const std::string out = argv[3];
  const int runs = std::atoi(argv[4]);
  PngSettings png;
  int quality = kDefaultJpegQuality;
  if (mode == "encode-png" && argc >= 8) {
    const std::string f = argv[5];
    png.filter = f == "none" ? PngSettings::Filter::None
                 : f == "sub" ? PngSettings::Filter::Sub
                 : f == "up" ? PngSettings::Filter::Up
                 : f == "paeth" ? PngSettings::Filter::Paeth
                                : PngSettings::Filter::Adaptive;
    png.level = std::atoi(argv[6]);
    png.strategy = std::atoi(argv[7]);
  } else if (mode == "encode-jpeg" && argc >= 6) {
    quality = std::atoi(argv[5]);
  } else if (mode != "encode-png" && mode != "encode-jpeg") {
    return Usage();
  }
  std::vector<double> times;
  std::size_t size = 0;
  for (int i = 0; i < runs + 1; ++i) {
    ::unlink(out.c_str());
    const double t = Now();
    WriteResult written;
    std::string why;
    if (mode == "encode-png") {
      EncodedFile file;
      if (!EncodePng(*source.bitmap, file, why, png)) written.reason = why;
      else {
        const std::vector<ByteRange> pieces = file.Pieces();
        written = WriteFileSafely(out, [&](int fd, bool wb) { return WriteAllBytes(fd, pieces.data(), pieces.size(), wb); });
        size = file.Size();
      }
    } else {
      std::vector<std::uint8_t> bytes;
      if (!EncodeJpeg(*source.bitmap, quality, bytes, why)) written.reason = why;
      else {
        written = WriteFileSafely(out, [&](int fd, bool wb) { return WriteAllBytes(fd, bytes.data(), bytes.size(), wb); });
        size = bytes.size();
      }
    }
    const double elapsed = Now() - t;
    if (!written.ok) {
      std::fprintf(stderr, "%s: %s\n", out.c_str(), written.reason.c_str());
      return 1;
    }
    if (i == 0) {  // the first file is checked, not timed
      Image back;
      if (!Load(out, back) || back.width != source.width || back.height != source.height) return 1;
      if (mode == "encode-png" &&
          std::memcmp(back.pixels.get(), source.pixels.get(), static_cast<std::size_t>(source.byteCount)) != 0) {
        std::fprintf(stderr, "%s: the PNG does not read back to the same pixels\n", out.c_str());
        return 1;
      }
      continue;
    }
    times.push_back(elapsed);
  }
  std::printf("seconds=%.6f bytes=%zu\n", Median(times), size);
  return 0;
}
