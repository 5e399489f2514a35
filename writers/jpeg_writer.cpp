#include "writers/jpeg_writer.h"

#include <csetjmp>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "image/jpeg_errors.h"

namespace {

// Warnings and trace messages are dropped, so that nothing reaches the terminal.
void OnMessage(j_common_ptr, int) {}

// The library's buffer; freed whatever happens.
struct Output {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~Output() { std::free(data); }
};

// Between setjmp and a jump nothing has a destructor to skip: the row buffer
// lives in the library's pool and the output buffer belongs to the caller.
bool Compress(const Surface& s, int quality, Output& out, char* message) {
  jpeg_compress_struct cinfo;
  JpegErrors err;
  cinfo.err = UseJpegErrors(err, OnMessage);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out.data, &out.size);
  cinfo.image_width = static_cast<JDIMENSION>(s.width);
  cinfo.image_height = static_cast<JDIMENSION>(s.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;  // the surface's own order
  jpeg_set_defaults(&cinfo);           // YCbCr, 2 x 2 luma sampling: 4:2:0
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.optimize_coding = FALSE;
  cinfo.write_JFIF_header = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The surface is bottom-up: picture row y is memory row height - 1 - y.
    JSAMPROW row = const_cast<JSAMPROW>(s.PictureRow(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool EncodeJpeg(const Surface& bitmap, int quality, std::vector<std::uint8_t>& bytes, std::string& why) {
  bytes.clear();
  if (quality < 1 || quality > 100) {
    why = "JPEG quality must be 1 to 100";
    return false;
  }
  if (!bitmap.bits || bitmap.width <= 0 || bitmap.height <= 0 || bitmap.bitsPerPixel != 24 ||
      bitmap.stride < 3 * static_cast<std::size_t>(bitmap.width)) {
    why = "Not a 24-bit picture";
    return false;
  }
  if (bitmap.width > JPEG_MAX_DIMENSION || bitmap.height > JPEG_MAX_DIMENSION) {
    why = "picture too large for JPEG (at most 65500 pixels a side)";
    return false;
  }
  Output out;
  char message[JMSG_LENGTH_MAX] = {};
  if (!Compress(bitmap, quality, out, message)) {
    why = message;
    return false;
  }
  try {
    bytes.assign(out.data, out.data + out.size);
  } catch (...) {
    why = "out of memory";
    return false;
  }
  return true;
}

WriteResult WriteJpegFile(const std::string& path, const Surface* bitmap, int quality) {
  if (path.empty()) return WriteFailure(ENOENT);
  if (!bitmap) return WriteResult{0, "No picture to write"};
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!EncodeJpeg(*bitmap, quality, bytes, why)) return WriteResult{0, why};
  return WriteFileSafely(path, [&bytes](int fd, bool startWriteback) {
    return WriteAllBytes(fd, bytes.data(), bytes.size(), startWriteback);
  });
}
