// Runs the general warp on a binary PPM, for the peers comparison: unroll,
// wrap, or the round trip (unroll, then wrap back to the input's size with the
// same controls). Prints each call's time in milliseconds as JSON.
//
//   warp_tool IN.ppm OUT.ppm [--roundtrip | --unroll | --wrap] [--sampler nearest|linear|cubic|best]
//             [--size AxB] [--centre X,Y] [--radius R] [--inner R] [--start DEG] [--clockwise] [--log]
//             [--zoom] [--threads N] [--repeat N] [--strip STRIP.ppm]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/warp/warp.h"
#include "bench/cpp/ppm_io.h"
#include "image/dib.h"
#include "vocabulary/vocabulary.h"

namespace {

using bench::ReadPpm;
using bench::WritePpm;

double Milliseconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Runs one warp `repeat` times, keeps the last output, adds each time to times.
Bitmap Run(const warp::WarpOptions& o, const Surface& in, int threads, int repeat, std::vector<double>& times) {
  int w = 0, h = 0;
  warp::WarpOutputSize(o, in.width, in.height, w, h);
  Bitmap out = CreateDib24(w, h);
  for (int k = 0; k < repeat; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!out || !warp::WarpInto(o, &in, out.get(), threads)) {
      std::fprintf(stderr, "warp failed: %s\n", warp::CheckWarpOptions(o, in.width, in.height).c_str());
      std::exit(1);
    }
    times.push_back(Milliseconds(t0, std::chrono::steady_clock::now()));
  }
  return out;
}

void PrintTimes(const char* name, const std::vector<double>& t, bool comma) {
  std::printf("\"%s\": [", name);
  for (std::size_t k = 0; k < t.size(); ++k) std::printf("%s%.3f", k ? ", " : "", t[k]);
  std::printf("]%s", comma ? ", " : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: warp_tool IN.ppm OUT.ppm [options]\n");
    return 2;
  }
  warp::WarpOptions o;
  std::string mode = "roundtrip", stripPath;
  int threads = 0, repeat = 1, stripW = 0, stripH = 0;
  for (int k = 3; k < argc; ++k) {
    const std::string a = argv[k];
    const char* next = k + 1 < argc ? argv[k + 1] : "";
    if (a == "--roundtrip" || a == "--unroll" || a == "--wrap") {
      mode = a.substr(2);
    } else if (a == "--sampler") {
      o.sampler = warp::Sampler::Best;  // for a name of no sampler
      vocabulary::ValueNamed(vocabulary::kSamplers, next, o.sampler);
      ++k;
    } else if (a == "--size") {
      std::sscanf(next, "%dx%d", &stripW, &stripH);
      ++k;
    } else if (a == "--centre") {
      o.hasCentre = std::sscanf(next, "%lf,%lf", &o.centreX, &o.centreY) == 2;
      ++k;
    } else if (a == "--radius") {
      o.hasRadius = true;
      o.radius = std::atof(next);
      ++k;
    } else if (a == "--inner") {
      o.innerRadius = std::atof(next);
      ++k;
    } else if (a == "--start") {
      o.startAngle = std::atof(next);
      ++k;
    } else if (a == "--clockwise") {
      o.clockwise = true;
    } else if (a == "--log") {
      o.log = true;
    } else if (a == "--zoom") {
      o.zoom = 1;
    } else if (a == "--threads") {
      threads = std::atoi(next);
      ++k;
    } else if (a == "--repeat") {
      repeat = std::max(1, std::atoi(next));
      ++k;
    } else if (a == "--strip") {
      stripPath = next;
      ++k;
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  Bitmap in = ReadPpm(argv[1]);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<double> unrollTimes, wrapTimes;
  Bitmap out;
  if (mode == "unroll" || mode == "roundtrip") {
    o.direction = warp::Direction::PolarToRect;
    o.outWidth = stripW;
    o.outHeight = stripH;
    out = Run(o, *in, threads, repeat, unrollTimes);
  }
  if (mode == "roundtrip") {
    if (!stripPath.empty()) WritePpm(stripPath, *out);
    // Back to the picture's size and place: the same disc, R given as it was
    // resolved unrolling.
    warp::WarpOptions back = o;
    back.direction = warp::Direction::RectToPolar;
    back.outWidth = in->width;
    back.outHeight = in->height;
    if (!back.hasRadius) {
      back.hasRadius = true;
      back.radius = in->height / 2.0;
    }
    Bitmap strip = std::move(out);
    out = Run(back, *strip, threads, repeat, wrapTimes);
  } else if (mode == "wrap") {
    o.direction = warp::Direction::RectToPolar;
    o.outWidth = stripW;
    o.outHeight = stripH;
    out = Run(o, *in, threads, repeat, wrapTimes);
  }
  if (!WritePpm(argv[2], *out)) return 1;
  std::printf("{");
  PrintTimes("unroll_ms", unrollTimes, true);
  PrintTimes("wrap_ms", wrapTimes, false);
  std::printf("}\n");
  return 0;
}
