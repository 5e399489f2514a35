// Decoding time of picture files given on the command line, by our TIFF and
// WebP readers (chosen by the extension; a large TIFF is decoded on several
// threads, as in the program):
//   decode_files_bench [benchmark flags] FILE...
//   decode_files_bench --ppm=OUT FILE    (writes the decoded picture, for checking)
// bench/python/tiff_webp_bench.py runs it beside OpenCV's imread on the same files.
// Each file is loaded once before timing and must load; a timed load includes
// reading the file and freeing the picture again.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/image.h"
#include "readers/tiff_reader.h"
#include "readers/webp_reader.h"

namespace {

int Load(const std::string& path, Image& image, std::string& why) {
  if (path.ends_with(".webp")) {
    WebpReader reader;
    const int ok = reader.LoadWebp(image, path.c_str());
    why = reader.Reason();
    return ok;
  }
  TiffReader reader;
  const int ok = reader.LoadTiff(image, path.c_str());
  why = reader.Reason();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> flags = {argv[0]};
  std::vector<std::string> files;
  std::string ppm;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--ppm=")) ppm = arg.substr(6);
    else if (arg.starts_with("--")) flags.push_back(argv[i]);
    else files.push_back(arg);
  }
  if (!ppm.empty() && files.size() == 1) {
    Image image;
    std::string why;
    if (!Load(files[0], image, why)) {
      std::fprintf(stderr, "%s: %s\n", files[0].c_str(), why.c_str());
      return 1;
    }
    std::FILE* out = std::fopen(ppm.c_str(), "wb");
    if (!out) return 1;
    std::fprintf(out, "P6\n%d %d\n255\n", image.width, image.height);
    std::fwrite(image.pixels.get(), 1, static_cast<std::size_t>(image.byteCount), out);
    return std::fclose(out) == 0 ? 0 : 1;
  }
  for (const std::string& file : files) {
    Image image;
    std::string why;
    if (!Load(file, image, why)) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), why.c_str());
      return 1;
    }
    benchmark::RegisterBenchmark(file.c_str(), [file](benchmark::State& state) {
      for (auto _ : state) {
        Image image;
        std::string why;
        benchmark::DoNotOptimize(Load(file, image, why));
      }
    })->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  int count = static_cast<int>(flags.size());
  benchmark::Initialize(&count, flags.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
