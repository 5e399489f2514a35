#include "writers/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "base/split_over_threads.h"

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void PutU32BE(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24), p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8), p[3] = static_cast<std::uint8_t>(v);
}

// A whole chunk: length, type, data, CRC.
std::vector<std::uint8_t> Chunk(const char* type, const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> c(12 + size);
  PutU32BE(c.data(), static_cast<std::uint32_t>(size));
  std::memcpy(c.data() + 4, type, 4);
  if (size) std::memcpy(c.data() + 8, data, size);
  PutU32BE(c.data() + 8 + size, static_cast<std::uint32_t>(crc32(0, c.data() + 4, static_cast<uInt>(4 + size))));
  return c;
}

// Paeth's predictor, branch-free so that the row loops vectorise; the
// differences fit in 16 bits.
inline std::uint8_t Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int bc = pb <= pc ? b : c;
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// One filtered row (filter byte first) of n bytes, Bpp bytes a pixel, from
// cur, prev being the row above (zeros for the first). The first pixel, which
// has no left neighbour, goes apart so that the loops over the rest have no
// test; Bpp is a constant so that they vectorise.
template <std::size_t Bpp>
void FilterRowOf(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(type);
  std::uint8_t* o = out + 1;
  const std::size_t head = std::min<std::size_t>(Bpp, n);
  switch (type) {
    case 0: std::memcpy(o, cur, n); break;
    case 1:
      for (std::size_t i = 0; i < head; ++i) o[i] = cur[i];
      for (std::size_t i = Bpp; i < n; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - cur[i - Bpp]);
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < head; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - prev[i] / 2);
      for (std::size_t i = Bpp; i < n; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - (cur[i - Bpp] + prev[i]) / 2);
      break;
    default:
      for (std::size_t i = 0; i < head; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);  // Paeth(0, b, 0) = b
      for (std::size_t i = Bpp; i < n; ++i)
        o[i] = static_cast<std::uint8_t>(cur[i] - Paeth(cur[i - Bpp], prev[i], prev[i - Bpp]));
  }
}

using FilterFunction = void (*)(int, const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*);

// The filter for a pixel of bpp bytes: 1 to 4 channels of 1 or 2 bytes.
FilterFunction FilterFor(std::size_t bpp) {
  switch (bpp) {
    case 1: return FilterRowOf<1>;
    case 2: return FilterRowOf<2>;
    case 3: return FilterRowOf<3>;
    case 4: return FilterRowOf<4>;
    case 6: return FilterRowOf<6>;
    default: return FilterRowOf<8>;
  }
}

// The filter a row likely deflates best with: the least sum of the bytes
// taken as signed, as libpng chooses.
std::uint64_t Cost(const std::uint8_t* filtered, std::size_t n) {
  std::uint64_t sum = 0;
  // In blocks whose 32-bit sums cannot overflow, so that the inner loop vectorises.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  for (std::size_t start = 1; start <= n; start += kBlock) {
    const std::size_t end = std::min(n + 1, start + kBlock);
    std::uint32_t part = 0;
    for (std::size_t i = start; i < end; ++i) {
      const std::uint32_t v = filtered[i];
      part += v < 128 ? v : 256 - v;
    }
    sum += part;
  }
  return sum;
}

// R, G, B of picture row y from the bottom-up B, G, R surface.
void RgbRow(const Surface& s, std::uint64_t y, std::uint8_t* out) {
  const std::uint8_t* in = s.PictureRow(static_cast<int>(y));
  for (int x = 0; x < s.width; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
}

// A picture's rows as the file stores them, before filtering.
struct PngRows {
  std::uint64_t width = 0, height = 0;
  std::size_t rowBytes = 0;  // n: the samples of a row
  std::size_t bpp = 3;       // bytes of a pixel, the filters' step
  int bitDepth = 8, colourType = 2;
  std::function<void(std::uint64_t y, std::uint8_t* out)> row;  // writes row y's n bytes
};

struct Band {
  std::uint64_t firstRow = 0, lastRow = 0;
  std::vector<std::uint8_t> chunk;  // the IDAT chunk (the last one without its Adler-32 and CRC until done)
  std::uint32_t crc = 0;            // the chunk's CRC; for the last, without the Adler-32
  std::uint32_t adler = 1;
  std::uint64_t rawBytes = 0;
  bool failed = false;
};

void DeflateBand(const PngRows& rows, Band& band, bool first, bool last, const PngSettings& settings) {
  const std::size_t n = rows.rowBytes;
  const FilterFunction FilterRow = FilterFor(rows.bpp);
  std::vector<std::uint8_t> prev(n, 0), cur(n), filtered(1 + n), trial(1 + n);
  z_stream z{};
  if (deflateInit2(&z, settings.level, Z_DEFLATED, -15, 8, settings.strategy) != Z_OK) {
    band.failed = true;
    return;
  }
  band.rawBytes = (band.lastRow - band.firstRow) * (1 + n);
  const std::size_t bound = deflateBound(&z, static_cast<uLong>(band.rawBytes)) + 64;
  const std::size_t head = 8 + (first ? 2 : 0);
  // Deflated into a block that is not zeroed first, then copied to a chunk
  // of its size: most of the bound is never written.
  const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[head + bound + 8]);
  z.next_out = out.get() + head;
  z.avail_out = static_cast<uInt>(bound);
  if (band.firstRow > 0) rows.row(band.firstRow - 1, prev.data());
  std::uint32_t adler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
  for (std::uint64_t y = band.firstRow; y < band.lastRow; ++y) {
    rows.row(y, cur.data());
    switch (settings.filter) {
      case PngSettings::Filter::None: FilterRow(0, cur.data(), prev.data(), n, filtered.data()); break;
      case PngSettings::Filter::Sub: FilterRow(1, cur.data(), prev.data(), n, filtered.data()); break;
      case PngSettings::Filter::Up: FilterRow(2, cur.data(), prev.data(), n, filtered.data()); break;
      case PngSettings::Filter::Paeth: FilterRow(4, cur.data(), prev.data(), n, filtered.data()); break;
      case PngSettings::Filter::Adaptive: {
        std::uint64_t best = UINT64_MAX;
        for (int type = 0; type <= 4; ++type) {
          FilterRow(type, cur.data(), prev.data(), n, trial.data());
          const std::uint64_t cost = Cost(trial.data(), n);
          if (cost < best) best = cost, filtered.swap(trial);
        }
        break;
      }
    }
    adler = static_cast<std::uint32_t>(adler32(adler, filtered.data(), static_cast<uInt>(1 + n)));
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(1 + n);
    const int flush = y + 1 < band.lastRow ? Z_NO_FLUSH : (last ? Z_FINISH : Z_FULL_FLUSH);
    const int r = deflate(&z, flush);
    if ((r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) || z.avail_in != 0) {
      band.failed = true;
      deflateEnd(&z);
      return;
    }
    prev.swap(cur);
  }
  band.adler = adler;
  const std::size_t data = head - 8 + z.total_out + (last ? 4 : 0);
  deflateEnd(&z);
  PutU32BE(out.get(), static_cast<std::uint32_t>(data));
  std::memcpy(out.get() + 4, "IDAT", 4);
  if (first) out[8] = 0x78, out[9] = 0x01;  // deflate, 32 KiB window, no dictionary
  if (last) PutU32BE(out.get() + 8 + data - 4, 0);  // the Adler-32, known when every band is done
  band.crc = static_cast<std::uint32_t>(crc32(0, out.get() + 4, static_cast<uInt>(4 + data - (last ? 4 : 0))));
  PutU32BE(out.get() + 8 + data, 0);  // its CRC, set as the bands join
  band.chunk.assign(out.get(), out.get() + 8 + data + 4);
}

}  // namespace

std::vector<ByteRange> EncodedFile::Pieces() const {
  std::vector<ByteRange> pieces;
  for (const auto& p : parts) pieces.push_back({p.data(), p.size()});
  return pieces;
}

std::size_t EncodedFile::Size() const {
  std::size_t size = 0;
  for (const auto& p : parts) size += p.size();
  return size;
}

std::vector<std::uint8_t> EncodedFile::Joined() const {
  std::vector<std::uint8_t> all;
  all.reserve(Size());
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

namespace {

bool EncodeRows(const PngRows& rows, EncodedFile& file, std::string& why, const PngSettings& settings) {
  const std::uint64_t width = rows.width, height = rows.height;
  const std::uint64_t rowBytes = 1 + rows.rowBytes;
  // Whole rows per band, at least one; a band stays far below a chunk's 2^31 bytes.
  const std::uint64_t rowsPerBand = std::max<std::uint64_t>(1, kPngBandBytes / rowBytes);
  const std::uint64_t bandCount = (height + rowsPerBand - 1) / rowsPerBand;
  try {
    std::vector<Band> bands(bandCount);
    for (std::uint64_t k = 0; k < bandCount; ++k) {
      bands[k].firstRow = k * rowsPerBand;
      bands[k].lastRow = std::min(height, (k + 1) * rowsPerBand);
    }
    std::atomic<bool> outOfMemory{false};
    // Deflating is bound by the processor, not by memory: each band is one
    // item handed to the next free thread, on up to one thread per core. (Cut
    // as memory-bound work, in runs of three bands on six threads, it took
    // half as long again.)
    BandPlan plan;
    plan.count = plan.bandCount = static_cast<std::int64_t>(bandCount);
    plan.bandSize = 1;
    plan.workers = static_cast<int>(std::min<std::uint64_t>(bandCount, DefaultThreadCount()));
    ForEachBand(plan, [&](std::int64_t first, std::int64_t last) {
      for (std::int64_t k = first; k < last; ++k) {
        try {
          const std::uint64_t band = static_cast<std::uint64_t>(k);
          DeflateBand(rows, bands[band], band == 0, band + 1 == bandCount, settings);
        } catch (...) {
          outOfMemory = true;
        }
      }
    });
    if (StopRequested()) {  // bands were skipped: nothing to write
      why = "stopped";
      return false;
    }
    std::uint32_t adler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
    for (const Band& b : bands) {
      if (b.failed || outOfMemory) {
        why = "out of memory";
        return false;
      }
      adler = static_cast<std::uint32_t>(adler32_combine(adler, b.adler, static_cast<z_off_t>(b.rawBytes)));
    }

    std::uint8_t ihdr[13] = {};
    PutU32BE(ihdr, static_cast<std::uint32_t>(width));
    PutU32BE(ihdr + 4, static_cast<std::uint32_t>(height));
    ihdr[8] = static_cast<std::uint8_t>(rows.bitDepth);
    ihdr[9] = static_cast<std::uint8_t>(rows.colourType);
    std::vector<std::uint8_t> start(kSignature, kSignature + 8);
    const std::vector<std::uint8_t> header = Chunk("IHDR", ihdr, sizeof ihdr);
    start.insert(start.end(), header.begin(), header.end());
    file.parts.push_back(std::move(start));
    for (std::uint64_t k = 0; k < bandCount; ++k) {
      std::vector<std::uint8_t>& c = bands[k].chunk;
      const std::size_t data = c.size() - 12;
      std::uint32_t crc = bands[k].crc;
      if (k + 1 == bandCount) {
        PutU32BE(c.data() + 8 + data - 4, adler);
        crc = static_cast<std::uint32_t>(crc32(crc, c.data() + 8 + data - 4, 4));
      }
      PutU32BE(c.data() + 8 + data, crc);
      file.parts.push_back(std::move(c));
    }
    file.parts.push_back(Chunk("IEND", nullptr, 0));
  } catch (...) {
    file.parts.clear();
    why = "out of memory";
    return false;
  }
  return true;
}

}  // namespace

bool EncodePng(const Surface& bitmap, EncodedFile& file, std::string& why, const PngSettings& settings) {
  file.parts.clear();
  if (!bitmap.bits || bitmap.width <= 0 || bitmap.height <= 0 || bitmap.bitsPerPixel != 24 ||
      bitmap.stride < 3 * static_cast<std::size_t>(bitmap.width)) {
    why = "Not a 24-bit picture";
    return false;
  }
  PngRows rows;
  rows.width = static_cast<std::uint64_t>(bitmap.width);
  rows.height = static_cast<std::uint64_t>(bitmap.height);
  rows.rowBytes = 3 * static_cast<std::size_t>(bitmap.width);
  rows.row = [&bitmap](std::uint64_t y, std::uint8_t* out) { RgbRow(bitmap, y, out); };
  return EncodeRows(rows, file, why, settings);
}

std::string PngHolds(const SampleRows& picture) {
  if (std::string why = CheckSampleRows(picture); !why.empty()) return why;
  if (picture.type != SampleType::U8 && picture.type != SampleType::U16)
    return std::string("PNG holds uint8 or uint16 samples, not ") + SampleTypeName(picture.type);
  return {};
}

bool EncodePngSamples(const SampleRows& picture, EncodedFile& file, std::string& why, const PngSettings& settings) {
  file.parts.clear();
  if (why = PngHolds(picture); !why.empty()) return false;
  static constexpr int kColourTypes[] = {0, 4, 2, 6};  // grey, grey + alpha, truecolour, truecolour + alpha
  const bool wide = picture.type == SampleType::U16;
  PngRows rows;
  rows.width = static_cast<std::uint64_t>(picture.width);
  rows.height = static_cast<std::uint64_t>(picture.height);
  rows.rowBytes = picture.PixelBytes();
  rows.bpp = static_cast<std::size_t>(picture.channels) * (wide ? 2 : 1);
  rows.bitDepth = wide ? 16 : 8;
  rows.colourType = kColourTypes[picture.channels - 1];
  if (wide) {
    // PNG's samples are big-endian.
    rows.row = [&picture](std::uint64_t y, std::uint8_t* out) {
      const std::uint8_t* in = picture.Row(static_cast<int>(y));
      const std::size_t count = picture.PixelBytes() / 2;
      for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t v;
        std::memcpy(&v, in + 2 * i, 2);
        out[2 * i] = static_cast<std::uint8_t>(v >> 8), out[2 * i + 1] = static_cast<std::uint8_t>(v);
      }
    };
  } else {
    rows.row = [&picture](std::uint64_t y, std::uint8_t* out) {
      std::memcpy(out, picture.Row(static_cast<int>(y)), picture.PixelBytes());
    };
  }
  return EncodeRows(rows, file, why, settings);
}

WriteResult WritePngFile(const std::string& path, const Surface* bitmap) {
  if (path.empty()) return WriteFailure(ENOENT);
  if (!bitmap) return WriteResult{0, "No picture to write"};
  EncodedFile file;
  std::string why;
  if (!EncodePng(*bitmap, file, why)) return WriteResult{0, why};
  const std::vector<ByteRange> pieces = file.Pieces();
  return WriteFileSafely(path, [&pieces](int fd, bool startWriteback) {
    return WriteAllBytes(fd, pieces.data(), pieces.size(), startWriteback);
  });
}

WriteResult WritePngSamplesFile(const std::string& path, const SampleRows& picture) {
  if (path.empty()) return WriteFailure(ENOENT);
  EncodedFile file;
  std::string why;
  if (!EncodePngSamples(picture, file, why)) return WriteResult{0, why};
  const std::vector<ByteRange> pieces = file.Pieces();
  return WriteFileSafely(path, [&pieces](int fd, bool startWriteback) {
    return WriteAllBytes(fd, pieces.data(), pieces.size(), startWriteback);
  });
}
