/*
 * Encodes a picture as a whole TIFF in memory and only then writes it out, so a picture that
 * cannot be encoded never touches the target path. The public encoders check their input and
 * describe it as TiffRows, whose callback produces one row at a time. EncodeRows does the rest: it
 * opens libtiff over a growing byte vector, sets the tags, deflates the strips in parallel, then
 * hands them over in order on the calling thread and writes the directory. The file functions wrap
 * the encoders and pass the finished bytes to the safe write.
 */
#include "writers/tiff_writer.h"

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>

#include "base/split_over_threads.h"

namespace {

// The file libtiff writes, grown in memory; it may seek back and read what it wrote.
struct MemoryFile {
  // Belongs to the caller. libtiff holds a pointer to this struct as its handle, so both must
  // outlive the open TIFF.
  std::vector<std::uint8_t>* bytes;
  // May lie beyond the end of bytes after a seek.
  std::uint64_t pos = 0;
  bool failed = false;  // out of memory
};

tmsize_t MemoryRead(thandle_t handle, void* out, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(handle);
  // The position test also keeps the subtraction below from wrapping. Near the end the read is
  // short: with 100 bytes, position 90 and n 20, 10 are copied.
  if (n <= 0 || f->pos >= f->bytes->size()) return 0;
  const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), f->bytes->size() - f->pos);
  std::memcpy(out, f->bytes->data() + f->pos, count);
  f->pos += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t MemoryWrite(thandle_t handle, void* in, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(handle);
  if (n <= 0) return 0;
  const std::uint64_t end = f->pos + static_cast<std::uint64_t>(n);
  try {
    if (end > f->bytes->size()) {
      // Doubling, so that strip after strip costs no copy each.
      if (end > f->bytes->capacity()) f->bytes->reserve(std::max<std::uint64_t>(end, 2 * f->bytes->capacity()));
      f->bytes->resize(end);
    }
  } catch (...) {
    // The exception stops here instead of passing through libtiff's C code. The flag lets
    // EncodeRows name memory as the cause whatever message libtiff makes of the failed write.
    f->failed = true;
    return -1;
  }
  std::memcpy(f->bytes->data() + f->pos, in, static_cast<std::size_t>(n));
  f->pos = end;
  return n;
}

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  else if (whence == SEEK_END) base = f->bytes->size();
  // A backward seek arrives as a huge unsigned offset, and the wrapping sum still lands right:
  // position 100 with offset -20 gives 80.
  f->pos = base + offset;  // a write past the end fills the gap with zeros
  return f->pos;
}

int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes->size(); }
// Returning 0 tells libtiff that the file cannot be mapped, so it reads through MemoryRead
// instead.
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

// libtiff's first message about this file; nothing reaches the terminal.
struct Messages {
  // An empty string means no message yet; longer texts are cut to 127 characters.
  char error[128] = {};
};

// Keeps the first message, as later ones tend to be consequences of it. The non-zero return stops
// libtiff from also calling its global handler, which would print.
int OnError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* m = static_cast<Messages*>(user);
  if (!m->error[0]) std::vsnprintf(m->error, sizeof m->error, format, args);
  return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// A picture's rows as the file stores them: samples in the machine's order.
struct TiffRows {
  // EncodeTiff leaves channels, bits and isFloat at these defaults, so changing them changes what
  // it writes.
  std::uint32_t width = 0, height = 0;
  int channels = 3;
  int bits = 8;
  bool isFloat = false;
  std::size_t rowBytes = 0;
  // Must fill exactly rowBytes bytes. Several workers call it at once for different rows, so it
  // may only read what it shares.
  std::function<void(std::uint32_t y, std::uint8_t* out)> row;
};

// One strip, deflated.
struct Strip {
  std::vector<std::uint8_t> bytes;
  bool failed = false;
};

// TIFF's horizontal predictor on one row: each sample less the same
// channel's sample to its left, wrapping, last first so that the left ones
// are still the picture's.
template <class Sample>
void Difference(std::uint8_t* row, std::size_t samples, int channels) {
  Sample* s = reinterpret_cast<Sample*>(row);
  // Stops before the first pixel, which has no left neighbour and stays as it is. With 3 channels,
  // 10 20 30 15 18 40 becomes 10 20 30 5 254 10, where 18 - 20 wraps to 254.
  for (std::size_t i = samples; i-- > static_cast<std::size_t>(channels);)
    s[i] = static_cast<Sample>(s[i] - s[i - static_cast<std::size_t>(channels)]);
}

// Rows [top, top + count) through the predictor (integers only) and deflate
// at zlib's default level, libtiff's own.
void DeflateStrip(const TiffRows& rows, std::uint32_t top, std::uint32_t count, Strip& strip) {
  try {
    std::vector<std::uint8_t> raw(rows.rowBytes * count);
    // Counts samples, not pixels: 100 RGB pixels of 16 bits take 600 bytes, which is 300 samples.
    const std::size_t samples = rows.rowBytes / (rows.bits / 8);
    for (std::uint32_t k = 0; k < count; ++k) {
      std::uint8_t* row = raw.data() + k * rows.rowBytes;
      rows.row(top + k, row);
      if (rows.isFloat) continue;
      if (rows.bits == 8) Difference<std::uint8_t>(row, samples, rows.channels);
      else Difference<std::uint16_t>(row, samples, rows.channels);
    }
    // The worst-case size, so compress2 cannot run out of room. It takes size as the capacity and
    // sets it to the length used, to which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    strip.bytes.resize(size);
    if (compress2(strip.bytes.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
      strip.failed = true;
      return;
    }
    strip.bytes.resize(size);
  } catch (...) {
    strip.failed = true;
  }
}

bool EncodeRows(const TiffRows& rows, std::vector<std::uint8_t>& bytes, std::string& why) {
  bytes.clear();
  MemoryFile file{&bytes};
  Messages messages;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) {
    why = "out of memory";
    return false;
  }
  // The handlers belong to this one file rather than to the library, so encodes running at the
  // same time do not mix their messages.
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &messages);
  // A file of more than 4 GiB needs BigTIFF: asked for when the samples alone come near it.
  const bool big = static_cast<std::uint64_t>(rows.rowBytes) * rows.height > (std::uint64_t{1} << 32) - (std::uint64_t{1} << 26);
  // The "8" asks for BigTIFF. The threshold sits 64 MiB below 4 GiB, leaving room for the tags,
  // the strip tables and data that deflate makes slightly larger.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("TIFF", big ? "w8" : "w", &file, MemoryRead, MemoryWrite,
                                                          MemorySeek, MemoryClose, MemorySize, NoMap, NoUnmap, options));
  TIFFOpenOptionsFree(options);
  // Picks the most telling reason: memory first, then libtiff's own message, then the fallback.
  // why takes a copy, so it outlives messages.
  const auto failure = [&](const char* fallback) {
    why = file.failed ? "out of memory" : messages.error[0] ? messages.error : fallback;
    bytes.clear();
    return false;
  };
  if (!tif) return failure("cannot start the file");
  // Needs a height of at least 1, which the callers check. Rows of 3000 bytes give 262144 / 3000 =
  // 87 rows per strip; a row longer than a strip gives 0, raised to 1; a small picture becomes a
  // single strip.
  const std::uint32_t rowsPerStrip =
      static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kTiffStripBytes / std::max<std::size_t>(rows.rowBytes, 1), 1, rows.height));
  const bool alpha = ChannelsHaveAlpha(rows.channels);
  const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  // The order of the tags matters: libtiff knows the predictor tag only once the compression is
  // chosen, and checks the extra samples against the samples per pixel.
  TIFF* t = tif.get();
  const bool set =
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, rows.width) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows.height) &&
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(rows.channels)) &&
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(rows.bits)) &&
      TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, rows.isFloat ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT) &&
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, rows.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK) &&
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
      TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
      // Floats without a predictor: the floating-point one needs codecs that
      // common readers (tifffile without imagecodecs) lack.
      TIFFSetField(t, TIFFTAG_PREDICTOR, rows.isFloat ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL) &&
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) &&
      (!alpha || TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(1), extra));
  if (!set) return failure("cannot set the file's tags");
  // The strips are deflated on their own, in parallel, as libtiff would one
  // after another (predictor, then zlib), and handed to it raw.
  const std::uint32_t stripCount = (rows.height + rowsPerStrip - 1) / rowsPerStrip;
  // The count is rounded up: 200 rows at 87 per strip make 3 strips, the last of 26 rows. The
  // vector gets its full size before the workers start, and each writes only to its own elements,
  // so no lock is needed.
  std::vector<Strip> strips;
  try {
    strips.resize(stripCount);
  } catch (...) {
    why = "out of memory";
    bytes.clear();
    return false;
  }
  BandPlan plan;
  plan.count = plan.bandCount = stripCount;
  // One strip is one unit of work, and there are never more workers than strips.
  plan.bandSize = 1;
  plan.workers = static_cast<int>(std::min<std::uint32_t>(stripCount, static_cast<std::uint32_t>(DefaultThreadCount())));
  ForEachBand(plan, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t k = first; k < last; ++k) {
      const std::uint32_t top = static_cast<std::uint32_t>(k) * rowsPerStrip;
      DeflateStrip(rows, top, std::min(rowsPerStrip, rows.height - top), strips[static_cast<std::size_t>(k)]);
    }
  });
  // Must come before the strips are used: a skipped one is empty but not marked failed, so it
  // would pass for a good one.
  if (StopRequested()) {  // strips were skipped
    why = "stopped";
    bytes.clear();
    return false;
  }
  for (std::uint32_t k = 0; k < stripCount; ++k) {
    Strip& strip = strips[k];
    if (strip.failed) {
      why = "out of memory";
      bytes.clear();
      return false;
    }
    // A raw write bypasses libtiff's predictor and codec, so the bytes must already match the tags
    // set above.
    if (TIFFWriteRawStrip(t, k, strip.bytes.data(), static_cast<tmsize_t>(strip.bytes.size())) < 0)
      return failure("cannot write a strip");
    // Frees the strip at once, which clear() would not, so the strips shrink while the file grows.
    std::vector<std::uint8_t>().swap(strip.bytes);
  }
  if (!TIFFWriteDirectory(t)) return failure("cannot write the directory");
  // Closed before the last look at file.failed, so that a write made while closing would count
  // too.
  tif.reset();  // nothing more to flush: the directory is written
  if (file.failed) return failure("out of memory");
  return true;
}

// R, G, B of picture row y from the bottom-up B, G, R surface.
void RgbRow(const Surface& s, std::uint32_t y, std::uint8_t* out) {
  const std::uint8_t* in = s.PictureRow(static_cast<int>(y));
  for (int x = 0; x < s.width; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
}

WriteResult WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  return WriteFileSafely(path, [&bytes](int fd, bool startWriteback) {
    return WriteAllBytes(fd, bytes.data(), bytes.size(), startWriteback);
  });
}

}  // namespace

std::string TiffHolds(const SampleRows& picture) {
  if (std::string why = CheckSampleRows(picture); !why.empty()) return why;
  if (picture.type == SampleType::F64) return "TIFF holds uint8, uint16 or float32 samples, not float64";
  return {};
}

bool EncodeTiffSamples(const SampleRows& picture, std::vector<std::uint8_t>& bytes, std::string& why) {
  bytes.clear();
  // Refuses whatever TIFF cannot hold, so from here on the samples are 8 or 16-bit integers or
  // 32-bit floats.
  if (why = TiffHolds(picture); !why.empty()) return false;
  TiffRows rows;
  rows.width = static_cast<std::uint32_t>(picture.width);
  rows.height = static_cast<std::uint32_t>(picture.height);
  rows.channels = picture.channels;
  rows.bits = static_cast<int>(8 * BytesPerSample(picture.type));
  rows.isFloat = IsFloatType(picture.type);
  rows.rowBytes = picture.PixelBytes();
  // Holds the picture by reference, which is enough because EncodeRows has finished with the
  // callback when it returns.
  rows.row = [&picture](std::uint32_t y, std::uint8_t* out) {
    std::memcpy(out, picture.Row(static_cast<int>(y)), picture.PixelBytes());
  };
  return EncodeRows(rows, bytes, why);
}

bool EncodeTiff(const Surface& bitmap, std::vector<std::uint8_t>& bytes, std::string& why) {
  bytes.clear();
  // The stride may exceed the row, as with 16 bytes for 5 pixels of 3; the padding is not copied,
  // since rowBytes counts only the pixels.
  if (!bitmap.bits || bitmap.width <= 0 || bitmap.height <= 0 || bitmap.bitsPerPixel != 24 ||
      bitmap.stride < 3 * static_cast<std::size_t>(bitmap.width)) {
    why = "Not a 24-bit picture";
    return false;
  }
  TiffRows rows;
  rows.width = static_cast<std::uint32_t>(bitmap.width);
  rows.height = static_cast<std::uint32_t>(bitmap.height);
  rows.rowBytes = 3 * static_cast<std::size_t>(bitmap.width);
  rows.row = [&bitmap](std::uint32_t y, std::uint8_t* out) { RgbRow(bitmap, y, out); };
  return EncodeRows(rows, bytes, why);
}

WriteResult WriteTiffSamplesFile(const std::string& path, const SampleRows& picture) {
  if (path.empty()) return WriteFailure(ENOENT);
  std::vector<std::uint8_t> bytes;
  std::string why;
  // error stays 0 here, since the reason comes from the encoder and not from a system call.
  if (!EncodeTiffSamples(picture, bytes, why)) return WriteResult{0, why};
  return WriteBytes(path, bytes);
}

WriteResult WriteTiffFile(const std::string& path, const Surface* bitmap) {
  if (path.empty()) return WriteFailure(ENOENT);
  if (!bitmap) return WriteResult{0, "No picture to write"};
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!EncodeTiff(*bitmap, bytes, why)) return WriteResult{0, why};
  return WriteBytes(path, bytes);
}
