#include "writers/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// One filtered row (filter byte first) of n bytes of R, G, B from cur, prev
// being the row above (zeros for the first). The first pixel, which has no
// left neighbour, goes apart so that the loops over the rest have no test.
void FilterRow(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(type);
  std::uint8_t* o = out + 1;
  const std::size_t head = std::min<std::size_t>(3, n);
  switch (type) {
    case 0: std::memcpy(o, cur, n); break;
    case 1:
      for (std::size_t i = 0; i < head; ++i) o[i] = cur[i];
      for (std::size_t i = 3; i < n; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - cur[i - 3]);
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < head; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - prev[i] / 2);
      for (std::size_t i = 3; i < n; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - (cur[i - 3] + prev[i]) / 2);
      break;
    default:
      for (std::size_t i = 0; i < head; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);  // Paeth(0, b, 0) = b
      for (std::size_t i = 3; i < n; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - Paeth(cur[i - 3], prev[i], prev[i - 3]));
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

struct Band {
  std::uint64_t firstRow = 0, lastRow = 0;
  std::vector<std::uint8_t> chunk;  // the IDAT chunk (the last one without its Adler-32 and CRC until done)
  std::uint32_t crc = 0;            // the chunk's CRC; for the last, without the Adler-32
  std::uint32_t adler = 1;
  std::uint64_t rawBytes = 0;
  bool failed = false;
};

void DeflateBand(const Surface& s, Band& band, bool first, bool last, const PngSettings& settings) {
  const std::size_t n = 3 * static_cast<std::size_t>(s.width);
  std::vector<std::uint8_t> prev(n, 0), cur(n), filtered(1 + n), trial(1 + n);
  z_stream z{};
  if (deflateInit2(&z, settings.level, Z_DEFLATED, -15, 8, settings.strategy) != Z_OK) {
    band.failed = true;
    return;
  }
  const std::uint64_t rows = band.lastRow - band.firstRow;
  band.rawBytes = rows * (1 + n);
  const std::size_t bound = deflateBound(&z, static_cast<uLong>(band.rawBytes)) + 64;
  const std::size_t head = 8 + (first ? 2 : 0);
  // Deflated into a block that is not zeroed first, then copied to a chunk
  // of its size: most of the bound is never written.
  const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[head + bound + 8]);
  z.next_out = out.get() + head;
  z.avail_out = static_cast<uInt>(bound);
  if (band.firstRow > 0) RgbRow(s, band.firstRow - 1, prev.data());
  std::uint32_t adler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
  for (std::uint64_t y = band.firstRow; y < band.lastRow; ++y) {
    RgbRow(s, y, cur.data());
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

bool EncodePng(const Surface& bitmap, EncodedFile& file, std::string& why, const PngSettings& settings) {
  file.parts.clear();
  if (!bitmap.bits || bitmap.width <= 0 || bitmap.height <= 0 || bitmap.bitsPerPixel != 24 ||
      bitmap.stride < 3 * static_cast<std::size_t>(bitmap.width)) {
    why = "Not a 24-bit picture";
    return false;
  }
  const std::uint64_t width = static_cast<std::uint64_t>(bitmap.width);
  const std::uint64_t height = static_cast<std::uint64_t>(bitmap.height);
  const std::uint64_t rowBytes = 1 + 3 * width;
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
          DeflateBand(bitmap, bands[band], band == 0, band + 1 == bandCount, settings);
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
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 2;  // truecolour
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
