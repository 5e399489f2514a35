// JPEG reader, on libjpeg-turbo's libjpeg API.
//
// The library's error handler is replaced: an error, and any warning that
// means damaged or missing data ("Premature end of JPEG file", "Corrupt JPEG
// data: bad Huffman code"...), ends the decode with the library's text as the
// reason, so no message reaches the terminal and no partial picture is kept.
// Warnings that leave every pixel intact (extra bytes between segments, an
// unknown JFIF revision or Adobe transform, a bad ICC marker we never use)
// are passed over.
//
// Before decoding, the header's size is checked against the shared pixel
// cap; a progressive file may have at most kMaxScans scans (each scan costs a
// pass over the whole coefficient buffer, so a file of thousands of tiny scans
// would take minutes). They are counted in the bytes before anything is
// decoded; the library's count while decoding stays as a second guard.
//
// A file cut short and closed with an end marker gives libjpeg no reason to
// warn, so the reader checks it: every coefficient of every component must
// have been coded down to its last bit by the time the scans end, and where
// an arithmetic decoder met a marker while rows of its scan remained, those
// rows must be one flat colour (it goes on with zeros, which draw garbage
// below a cut, but a flat colour in a whole file too: the encoder drops the
// zero bytes that end a scan). The Huffman decoders already warn when they
// need bits beyond a marker.
//
// The file is read as the library asks for it, through a source of our own
// on the reader's buffer; nothing after the end marker is read.
//
// The EXIF orientation is read from the first APP1 "Exif" segment by a small
// parser of our own that checks every offset; decoded rows are stored straight
// to their place in the turned picture.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image/jpeg_errors.h"  // with jpeglib.h, which jerror.h's macros need
#include <jerror.h>

#include "base/split_over_threads.h"
#include "readers/jpeg_reader.h"
#include "readers/orientation.h"
#include "readers/reader_limits.h"

namespace {

constexpr int kMaxScans = 500;

bool HarmlessWarning(int code) {
  return code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM ||
         code == JWRN_BOGUS_ICC;
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  if (HarmlessWarning(cinfo->err->msg_code)) return;
  OnJpegError(cinfo);
}

constexpr char kCutShort[] = "file cut short";

[[noreturn]] void Refuse(j_common_ptr cinfo, const char* text) {
  JpegErrors& errors = JpegErrorsOf(cinfo);
  std::snprintf(errors.message, sizeof errors.message, "%s", text);
  std::longjmp(errors.jump, 1);
}

// The progress hook, called before each row of input a scan decodes (and
// before each output row of a one-scan file): what the scans so far covered.
struct ScanWatch {
  jpeg_progress_mgr pub;  // first, so the library's pointer to it is one to the whole
  unsigned coded = 0;     // bit c: component c was in a scan
  // The first row of blocks after which an arithmetic decoder met a marker
  // with rows of its scan left; none when it is total_iMCU_rows or more.
  JDIMENSION markerRow = ~JDIMENSION{0};
};

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  // Called row by row while the scans of a progressive file are read, too.
  if (StopRequested()) Refuse(cinfo, kStopped);
  if (d->input_scan_number > kMaxScans) {
    char text[32];
    std::snprintf(text, sizeof text, "more than %d scans", kMaxScans);
    Refuse(cinfo, text);
  }
  auto* watch = reinterpret_cast<ScanWatch*>(d->progress);
  for (int i = 0; i < d->comps_in_scan; ++i) watch->coded |= 1u << (d->cur_comp_info[i]->component_index & 31);
  // A restart marker met at the end of an interval is the decoder's to read.
  const int marker = d->unread_marker;
  const bool restart = marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7;
  if (d->arith_code && marker != 0 && !restart && d->input_iMCU_row < d->total_iMCU_rows) {
    watch->markerRow = std::min(watch->markerRow, d->input_iMCU_row);
  }
}

// The decoder goes on with zeros after the marker, and so does a whole file
// whose encoder dropped the zero bytes its last rows cost: those rows are
// then one flat colour (no change from block to block, nothing but the DC).
// The rows from the row of blocks after the one the marker was seen in
// must be that, but for their first line, which upsampling blends with the
// line above; anything else is garbage below a cut.
class FlatBelow {
 public:
  // Reads watch as rows come: a file of one scan is decoded as it is shown.
  FlatBelow(const jpeg_decompress_struct& d, const ScanWatch& watch)
      : watch_(watch),
        total_(d.total_iMCU_rows),
        blockHeight_(static_cast<std::uint64_t>(d.max_v_samp_factor) *
                     static_cast<std::uint64_t>(d.min_DCT_scaled_size)) {}
  // Row y of the output, width samples of components bytes each: false
  // when it should be flat and is not.
  bool Holds(std::uint64_t y, const std::uint8_t* row, std::uint32_t width, unsigned components) {
    if (watch_.markerRow >= total_) return true;
    const std::uint64_t from = std::uint64_t{watch_.markerRow} * blockHeight_ + 1;
    if (y < from) return true;
    if (!seen_) std::memcpy(colour_, row, components), seen_ = true;
    for (std::uint32_t x = 0; x < width; ++x, row += components) {
      if (std::memcmp(row, colour_, components) != 0) return false;
    }
    return true;
  }

 private:
  const ScanWatch& watch_;
  const JDIMENSION total_;
  const std::uint64_t blockHeight_;
  bool seen_ = false;
  std::uint8_t colour_[4] = {};
};

// After the last scan: a component no scan coded, or a coefficient a
// progressive file never brought down to its last bit.
void CheckEveryCoefficientCoded(j_decompress_ptr d, const ScanWatch& watch) {
  for (int c = 0; c < d->num_components; ++c) {
    if (!(watch.coded & (1u << c))) Refuse(reinterpret_cast<j_common_ptr>(d), kCutShort);
    if (!d->progressive_mode || !d->coef_bits) continue;
    for (int k = 0; k < DCTSIZE2; ++k) {
      if (d->coef_bits[c][k] != 0) Refuse(reinterpret_cast<j_common_ptr>(d), kCutShort);
    }
  }
}

// The SOS markers before the end marker, counted in the bytes the way the
// library walks them (bytes between segments skipped, a scan's data running
// to the next marker that is not a restart), so a file of too many scans is
// refused before the first is decoded. Stops counting past limit; -1 when
// the load was asked to stop.
int CountScans(FileBuffer& file, int limit) {
  StopPoll poll(std::uint64_t{1} << 20);
  std::uint64_t at = 0, got = 0;
  const auto byte = [&](std::uint64_t where) -> int {
    const std::uint8_t* p = file.View(where, 1, got);
    return got ? *p : -1;
  };
  int scans = 0;
  while (scans <= limit) {
    for (;;) {  // on to the next 0xFF
      if (poll.Stop(at)) return -1;
      const std::uint8_t* p = file.ViewSome(at, got);
      if (!got) return scans;
      const void* ff = std::memchr(p, 0xFF, static_cast<std::size_t>(got));
      if (ff) {
        at += static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(ff) - p);
        break;
      }
      at += got;
    }
    while (byte(at) == 0xFF) ++at;  // fill bytes
    const int marker = byte(at++);
    if (marker < 0 || marker == 0xD9) break;                        // the end, or EOI
    if (marker == 0 || marker == 0x01 || marker == 0xD8) continue;  // stuffed byte, TEM, SOI
    if (marker >= 0xD0 && marker <= 0xD7) continue;                 // RSTn
    const int high = byte(at), low = byte(at + 1);
    if (high < 0 || low < 0) break;
    const std::uint64_t length = (static_cast<std::uint64_t>(high) << 8) | static_cast<std::uint64_t>(low);
    if (length > file.size - at) break;
    at += length < 2 ? 2 : length;
    if (marker == 0xDA) ++scans;
  }
  return scans;
}

// The library's source: the reader's bytes as it asks for them, in windows.
// At the end it is given an EOI marker after the library's warning, as its
// own sources do, which ends the decode as a file cut short.
struct Source {
  jpeg_source_mgr pub;  // first, so the library's pointer to it is one to the whole
  FileBuffer* file;
  std::uint64_t next;  // offset of the byte after those handed over
};

constexpr JOCTET kEndMarker[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<Source*>(cinfo->src);
  std::uint64_t got = 0;
  const std::uint8_t* bytes = source->file->ViewSome(source->next, got);
  if (!got) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->pub.next_input_byte = kEndMarker;
    source->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  source->pub.next_input_byte = bytes;
  source->pub.bytes_in_buffer = static_cast<std::size_t>(got);
  source->next += got;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* source = reinterpret_cast<Source*>(cinfo->src);
  const auto n = static_cast<std::uint64_t>(count);
  if (n <= source->pub.bytes_in_buffer) {
    source->pub.next_input_byte += n;
    source->pub.bytes_in_buffer -= static_cast<std::size_t>(n);
    return;
  }
  source->next += n - source->pub.bytes_in_buffer;
  source->pub.bytes_in_buffer = 0;
}

inline std::uint8_t Times255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

std::uint16_t Read16(const std::uint8_t* p, bool little) {
  return little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
std::uint32_t Read32(const std::uint8_t* p, bool little) {
  return little ? (std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                   (std::uint32_t{p[3]} << 24))
                : ((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]);
}

}  // namespace

int ExifOrientation(const std::uint8_t* data, std::size_t size) noexcept {
  static constexpr std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (!data || size < 6 + 8 || std::memcmp(data, kExif, 6) != 0) return 1;
  const std::uint8_t* tiff = data + 6;
  const std::uint64_t length = size - 6;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I') little = true;
  else if (tiff[0] == 'M' && tiff[1] == 'M') little = false;
  else return 1;
  if (Read16(tiff + 2, little) != 42) return 1;
  const std::uint64_t ifd = Read32(tiff + 4, little);  // the first IFD: the main picture's
  if (ifd + 2 > length) return 1;
  const std::uint64_t entries = Read16(tiff + ifd, little);
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t at = ifd + 2 + 12 * i;
    if (at + 12 > length) return 1;
    const std::uint8_t* entry = tiff + at;
    if (Read16(entry, little) != 0x0112) continue;
    // One value, held in the entry itself: a SHORT as the standard has it, or
    // a LONG as some writers store it.
    const unsigned type = Read16(entry + 2, little);
    if ((type != 3 && type != 4) || Read32(entry + 4, little) != 1) return 1;
    const std::uint32_t value = type == 3 ? Read16(entry + 8, little) : Read32(entry + 8, little);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

int JpegReader::LoadJpeg(Image& image, const char* path) noexcept {
  if (!BeginLoadOnDemand(image, path)) return 0;
  return Finish(image, ParseJpeg(image));
}

int JpegReader::DecodeJpeg(Image& image, const std::uint8_t* bytes, std::size_t size) noexcept {
  if (!BeginDecode(image, bytes, size)) return 0;
  return Finish(image, ParseJpeg(image));
}

// Between setjmp and a jump nothing here has a destructor to skip: the
// library's memory lives in its own pools, freed by jpeg_destroy_decompress,
// and the pixels belong to the image.
int JpegReader::ParseJpeg(Image& image) noexcept {
  if (buffer.size == 0) return Fail("JPEG: empty file");
  jpeg_decompress_struct cinfo;
  JpegErrors err;
  ScanWatch watch;
  cinfo.err = UseJpegErrors(err, OnMessage);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    image.Reset();
    return Fail("JPEG: %s", err.message);
  }
  jpeg_create_decompress(&cinfo);
  watch.pub.progress_monitor = OnProgress;
  cinfo.progress = &watch.pub;
  Source source{};
  source.pub.init_source = InitSource;
  source.pub.fill_input_buffer = FillInput;
  source.pub.skip_input_data = SkipInput;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = TermSource;
  source.file = &buffer;
  cinfo.src = &source.pub;
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  // Counted once the header is known to be a JPEG's (so that gigabytes of
  // anything else are refused on their first bytes), before any scan is
  // decoded. The count moves the buffer's window: the source takes its bytes
  // again from where it stood.
  source.next -= source.pub.bytes_in_buffer;
  source.pub.bytes_in_buffer = 0;
  const int scans = CountScans(buffer, kMaxScans);
  if (scans < 0 || scans > kMaxScans) {
    jpeg_destroy_decompress(&cinfo);
    return scans < 0 ? Fail("%s", kStopped) : Fail("JPEG: more than %d scans", kMaxScans);
  }

  const std::uint32_t w = cinfo.image_width, h = cinfo.image_height;
  if (!CheckPictureSize("JPEG", w, h)) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  int orientation = 1;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      orientation = ExifOrientation(m->data, m->data_length);
      break;
    }
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // Adobe's applications store CMYK inverted (0 is full ink) and say so with
  // their APP14 marker; others store ink amounts.
  const bool inverted = cinfo.saw_Adobe_marker;
  // Straight into the bitmap's rows, the library writes B, G, R itself (the
  // same arithmetic as R, G, B, the channels stored the other way round).
  const bool bgr = PictureRows::IntoBitmapFor(image) && orientation == 1 && !cmyk;
  cinfo.out_color_space = cmyk ? JCS_CMYK : (bgr ? JCS_EXT_BGR : JCS_RGB);
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != w || cinfo.output_height != h) ERREXIT(&cinfo, JERR_IMAGE_TOO_BIG);
  // A file of several scans is read whole by now; a one-scan file codes every
  // component and every coefficient in that scan.
  if (jpeg_has_multiple_scans(&cinfo)) CheckEveryCoefficientCoded(&cinfo, watch);

  const bool turned = OrientationSwapsSides(orientation);
  // Every pixel is written before the parse succeeds.
  PictureRows rows;
  if (!AllocateRows(image, turned ? h : w, turned ? w : h, rows, true)) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  const int red = rows.Red(), blue = rows.Blue();
  const unsigned components = static_cast<unsigned>(cinfo.output_components);
  const bool direct = orientation == 1 && !cmyk;
  JSAMPARRAY row = direct ? nullptr
                          : (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                       w * components, 1);
  FlatBelow flat(cinfo, watch);
  while (cinfo.output_scanline < h) {
    if (StopRequested()) Refuse(reinterpret_cast<j_common_ptr>(&cinfo), kStopped);
    const std::uint64_t y = cinfo.output_scanline;
    if (direct) {
      JSAMPROW target = rows.Row(y);
      jpeg_read_scanlines(&cinfo, &target, 1);
      if (!flat.Holds(y, target, w, 3)) Refuse(reinterpret_cast<j_common_ptr>(&cinfo), kCutShort);
      if (!bgr) rows.ToBitmapOrder(y, y + 1);
      continue;
    }
    jpeg_read_scanlines(&cinfo, row, 1);
    if (!flat.Holds(y, row[0], w, components)) Refuse(reinterpret_cast<j_common_ptr>(&cinfo), kCutShort);
    const Placement place = Place(orientation, w, h, static_cast<std::int64_t>(y));
    const std::uint8_t* in = row[0];
    std::uint8_t* out = rows.At(place.start);
    const std::int64_t step = rows.StepOf(place.step);
    for (std::uint32_t x = 0; x < w; ++x, in += components, out += step) {
      if (!cmyk) {
        out[red] = in[0], out[1] = in[1], out[blue] = in[2];
      } else if (inverted) {
        out[red] = Times255(in[0], in[3]), out[1] = Times255(in[1], in[3]), out[blue] = Times255(in[2], in[3]);
      } else {
        const unsigned k = 255u - in[3];
        out[red] = Times255(255u - in[0], k), out[1] = Times255(255u - in[1], k),
        out[blue] = Times255(255u - in[2], k);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 1;
}
