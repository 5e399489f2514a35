#include "writers/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/split_over_threads.h"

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

inline std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// One filtered row (filter byte first) of n bytes of R, G, B from cur, prev
// being the row above (zeros for the first).
void FilterRow(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(type);
  std::uint8_t* o = out + 1;
  switch (type) {
    case 0: std::memcpy(o, cur, n); break;
    case 1:
      for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - (i >= 3 ? cur[i - 3] : 0));
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - ((i >= 3 ? cur[i - 3] : 0) + prev[i]) / 2);
      break;
    default:
      for (std::size_t i = 0; i < n; ++i) {
        o[i] = static_cast<std::uint8_t>(cur[i] - Paeth(i >= 3 ? cur[i - 3] : 0, prev[i], i >= 3 ? prev[i - 3] : 0));
      }
  }
}

// The filter a row likely deflates best with: the least sum of the bytes
// taken as signed, as libpng chooses.
std::uint64_t Cost(const std::uint8_t* filtered, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 1; i <= n; ++i) sum += filtered[i] < 128 ? filtered[i] : 256 - filtered[i];
  return sum;
}

// R, G, B of picture row y from the bottom-up B, G, R surface.
void RgbRow(const Surface& s, std::uint64_t y, std::uint8_t* out) {
  const std::uint8_t* in = s.PictureRow(static_cast<int>(y));
  for (int x = 0; x < s.width; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
}

struct Band {
  std::uint64_t firstRow = 0, lastRow = 0;
  std::vector<std::uint8_t> chunk;  // the IDAT chunk, without its CRC until done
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
  band.chunk.assign(head + bound + 8, 0);
  z.next_out = band.chunk.data() + head;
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
  band.chunk.resize(8 + data + 4);
  PutU32BE(band.chunk.data(), static_cast<std::uint32_t>(data));
  std::memcpy(band.chunk.data() + 4, "IDAT", 4);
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
    SplitOverThreads(bandCount, height * rowBytes, [&](std::uint64_t first, std::uint64_t last) {
      for (std::uint64_t k = first; k < last; ++k) {
        try {
          DeflateBand(bitmap, bands[k], k == 0, k + 1 == bandCount, settings);
        } catch (...) {
          outOfMemory = true;
        }
      }
    });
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
      if (k == 0) c[8] = 0x78, c[9] = 0x01;  // deflate, 32 KiB window, no dictionary
      const std::size_t data = c.size() - 12;
      if (k + 1 == bandCount) PutU32BE(c.data() + 8 + data - 4, adler);
      PutU32BE(c.data() + 8 + data, static_cast<std::uint32_t>(crc32(0, c.data() + 4, static_cast<uInt>(4 + data))));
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
  if (path.empty()) return WriteResult{0, ErrnoText(ENOENT)};
  if (!bitmap) return WriteResult{0, "No picture to write"};
  EncodedFile file;
  std::string why;
  if (!EncodePng(*bitmap, file, why)) return WriteResult{0, why};
  const std::vector<ByteRange> pieces = file.Pieces();
  return WriteFileSafely(path, [&pieces](int fd, bool startWriteback) {
    return WriteAllBytes(fd, pieces.data(), pieces.size(), startWriteback);
  });
}
