// Times our PNG and TIFF writers on sample rows in one process, for
// bench/python/samples_writers_bench.py to put beside OpenCV and tifffile:
//
//   samples_writers_timer png|tiff RAW OUT RUNS
//
// RAW is "WIDTH HEIGHT CHANNELS TYPE\n" (TYPE uint8, uint16 or float32) and
// the samples, interleaved, top row first. Prints "seconds=<median>
// bytes=<size>": the encode and the safe write of a new file, the median of
// RUNS after one untimed run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "image/samples.h"
#include "writers/png_writer.h"
#include "writers/tiff_writer.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool ReadRaw(const std::string& path, SamplePicture& picture) {
  std::ifstream in(path, std::ios::binary);
  std::string header;
  if (!std::getline(in, header)) return false;
  std::istringstream fields(header);
  int width = 0, height = 0, channels = 0;
  std::string type;
  if (!(fields >> width >> height >> channels >> type)) return false;
  const SampleType t = type == "uint8" ? SampleType::U8 : type == "uint16" ? SampleType::U16 : SampleType::F32;
  if (!picture.Allocate(t, channels, width, height)) return false;
  in.read(reinterpret_cast<char*>(picture.Data()), static_cast<std::streamsize>(picture.ByteCount()));
  return static_cast<std::size_t>(in.gcount()) == picture.ByteCount();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: samples_writers_timer png|tiff RAW OUT RUNS\n");
    return 2;
  }
  const std::string format = argv[1], out = argv[3];
  const int runs = std::atoi(argv[4]);
  SamplePicture picture;
  if (!ReadRaw(argv[2], picture)) {
    std::fprintf(stderr, "%s: not a raw picture\n", argv[2]);
    return 1;
  }
  std::vector<double> times;
  std::size_t size = 0;
  for (int i = 0; i < runs + 1; ++i) {
    ::unlink(out.c_str());
    const double t = Now();
    const WriteResult r = format == "png" ? WritePngSamplesFile(out, picture.Rows()) : WriteTiffSamplesFile(out, picture.Rows());
    const double elapsed = Now() - t;
    if (!r.ok) {
      std::fprintf(stderr, "%s: %s\n", out.c_str(), r.reason.c_str());
      return 1;
    }
    if (i > 0) times.push_back(elapsed);
    std::ifstream written(out, std::ios::binary | std::ios::ate);
    size = static_cast<std::size_t>(written.tellg());
  }
  std::sort(times.begin(), times.end());
  std::printf("seconds=%.6f bytes=%zu\n", times[times.size() / 2], size);
  return 0;
}
