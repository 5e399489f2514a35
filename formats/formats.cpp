/*
 * Drives picture loading, saving and file-dialog lists from one table, whose rows pair a format's
 * names and patterns with plain functions that load, decode and write it. A load picks its row by
 * the path's extension and passes the path to a fresh reader object. A save is checked against the
 * pixel layouts its row holds; WriteSamplesAs refuses a picture that does not fit, while
 * WriteKeptLayout first converts it to the nearest layout that does. The table lives in constant
 * storage, and the functions keep no state between calls. Its order matters, since dialog entries
 * are matched to rows by position.
 */
#include "formats/formats.h"

#include <cctype>
#include <string_view>

#include "readers/bmp_reader.h"
#include "readers/dds_reader.h"
#include "readers/jpeg_reader.h"
#include "readers/pcx_reader.h"
#include "readers/png_reader.h"
#include "readers/pnm_reader.h"
#include "readers/psd_reader.h"
#include "readers/tga_reader.h"
#include "readers/tiff_reader.h"
#include "readers/webp_reader.h"
#include "writers/bmp_writer.h"
#include "writers/jpeg_writer.h"
#include "writers/png_writer.h"
#include "writers/tiff_writer.h"

namespace {

// The string is built from reason only when ok is 0, so a failing reader must give a non-null
// reason; on success whatever it holds is dropped and the text is empty.
LoadResult Result(int ok, const char* reason) { return LoadResult{ok, ok ? std::string() : std::string(reason)}; }

// A reader object's load and decode as the table's plain functions.
template <class Reader, int (Reader::*Load)(Image&, const char*) noexcept>
LoadResult LoadWith(const std::string& path, Image& image) {
  // A new reader for each call means nothing carries over from an earlier picture.
  Reader reader;
  // The load has to finish before Reason is asked, hence the separate statement; Result then
  // copies the text while the reader is still alive.
  const int ok = (reader.*Load)(image, path.c_str());
  return Result(ok, reader.Reason());
}

// The method is a template argument, so each instance is an ordinary function whose address can
// stand in a constexpr table. The noexcept is part of the parameter's type: a reader method that
// loses it no longer compiles here.
template <class Reader, int (Reader::*Decode)(Image&, const std::uint8_t*, std::size_t) noexcept>
LoadResult DecodeWith(const std::uint8_t* bytes, std::size_t size, Image& image) {
  Reader reader;
  const int ok = (reader.*Decode)(image, bytes, size);
  return Result(ok, reader.Reason());
}

constexpr auto kLoadBmp = LoadWith<BmpReader, &BmpReader::LoadBmp>;
constexpr auto kDecodeBmp = DecodeWith<BmpReader, &BmpReader::DecodeBmp>;
constexpr auto kLoadTga = LoadWith<TgaReader, &TgaReader::LoadTga>;
constexpr auto kDecodeTga = DecodeWith<TgaReader, &TgaReader::DecodeTga>;
constexpr auto kLoadPcx = LoadWith<PcxReader, &PcxReader::LoadPcx>;
constexpr auto kDecodePcx = DecodeWith<PcxReader, &PcxReader::DecodePcx>;
constexpr auto kLoadPsd = LoadWith<PsdReader, &PsdReader::LoadPsd>;
constexpr auto kDecodePsd = DecodeWith<PsdReader, &PsdReader::DecodePsd>;
constexpr auto kLoadDds = LoadWith<DdsReader, &DdsReader::LoadDds>;
constexpr auto kDecodeDds = DecodeWith<DdsReader, &DdsReader::DecodeDds>;
constexpr auto kLoadPnm = LoadWith<PnmReader, &PnmReader::LoadPnm>;
constexpr auto kDecodePnm = DecodeWith<PnmReader, &PnmReader::DecodePnm>;
constexpr auto kLoadPng = LoadWith<PngReader, &PngReader::LoadPng>;
constexpr auto kDecodePng = DecodeWith<PngReader, &PngReader::DecodePng>;
constexpr auto kLoadJpeg = LoadWith<JpegReader, &JpegReader::LoadJpeg>;
constexpr auto kDecodeJpeg = DecodeWith<JpegReader, &JpegReader::DecodeJpeg>;
constexpr auto kLoadTiff = LoadWith<TiffReader, &TiffReader::LoadTiff>;
constexpr auto kDecodeTiff = DecodeWith<TiffReader, &TiffReader::DecodeTiff>;
constexpr auto kLoadWebp = LoadWith<WebpReader, &WebpReader::LoadWebp>;
constexpr auto kDecodeWebp = DecodeWith<WebpReader, &WebpReader::DecodeWebp>;

// These wrappers give the writers the one signature the table's write pointer needs; the options
// go unused except in WriteJpeg, which passes on the quality.
WriteResult WriteBmp(const std::string& path, const Surface* bitmap, const WriteOptions&) {
  return WriteBmpFile(path, bitmap);
}
WriteResult WritePng(const std::string& path, const Surface* bitmap, const WriteOptions&) {
  return WritePngFile(path, bitmap);
}
WriteResult WriteJpeg(const std::string& path, const Surface* bitmap, const WriteOptions& options) {
  return WriteJpegFile(path, bitmap, options.jpegQuality);
}
WriteResult WriteTiff(const std::string& path, const Surface* bitmap, const WriteOptions&) {
  return WriteTiffFile(path, bitmap);
}
WriteResult WritePngSamples(const std::string& path, const SampleRows& picture, const WriteOptions&) {
  return WritePngSamplesFile(path, picture);
}
WriteResult WriteTiffSamples(const std::string& path, const SampleRows& picture, const WriteOptions&) {
  return WriteTiffSamplesFile(path, picture);
}

// The inner list is indexed by SampleType's integer value (see HoldsType), so it must follow the
// order of the enumerators. A row that holds more than 8-bit RGB also needs a writeSamples
// function, because WriteSamplesAs sends pictures through SurfaceOfRgb8 when there is none.
constexpr SampleLayouts kPngLayouts{{true, true, false, false}, true, true};
constexpr SampleLayouts kTiffLayouts{{true, true, true, false}, true, true};

// The open dialog's order. To add a format, see formats/formats.h.
constexpr PictureFormat kFormats[] = {
    {"bmp", "Bitmap files (*.bmp)", "*.bmp", kLoadBmp, kDecodeBmp, WriteBmp},
    {"tga", "Targa files (*.tga)", "*.tga", kLoadTga, kDecodeTga, nullptr},
    {"pcx", "PCX files (*.pcx)", "*.pcx", kLoadPcx, kDecodePcx, nullptr},
    {"psd", "Photoshop files (*.psd)", "*.psd", kLoadPsd, kDecodePsd, nullptr},
    {"dds", "DDS files (*.dds)", "*.dds", kLoadDds, kDecodeDds, nullptr},
    // The anymaps share one reader, which goes by the file's magic.
    {"ppm", "Portable Pixel Format files (*.ppm)", "*.ppm", kLoadPnm, kDecodePnm, nullptr},
    {"pgm", "Portable Grayscale Format files (*.pgm)", "*.pgm", kLoadPnm, kDecodePnm, nullptr},
    {"pbm", "Portable Bitmap Format files (*.pbm)", "*.pbm", kLoadPnm, kDecodePnm, nullptr},
    {"png", "PNG files (*.png)", "*.png", kLoadPng, kDecodePng, WritePng, nullptr, nullptr, &kPngLayouts,
     WritePngSamples},
    // ".jpe" is read but never proposed for a new file.
    {"jpeg", "JPEG files (*.jpg,*.jpeg,*.jpe)", "*.jpg;*.jpeg;*.jpe", kLoadJpeg, kDecodeJpeg, WriteJpeg,
     "JPEG files (*.jpg,*.jpeg)", "*.jpg;*.jpeg"},
    {"tiff", "TIFF files (*.tif,*.tiff)", "*.tif;*.tiff", kLoadTiff, kDecodeTiff, WriteTiff, nullptr, nullptr,
     &kTiffLayouts, WriteTiffSamples},
    {"webp", "WebP files (*.webp)", "*.webp", kLoadWebp, kDecodeWebp, nullptr},
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 may be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The patterns of a ';'-separated list, as "*.jpg;*.jpeg" holds them.
std::vector<std::string_view> Patterns(std::string_view list) {
  // The views point into the caller's list, which must outlive them.
  std::vector<std::string_view> patterns;
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    // For "*.jpg;*.jpeg" the first find gives 5, so "*.jpg" is taken and 6 characters are dropped;
    // the second finds nothing, and substr up to npos takes the rest. An empty list gives no
    // patterns and a trailing ';' adds none, but ";;" gives an empty one.
    patterns.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return patterns;
}

// The extensions of the "*.EXT" patterns of a list, lower case.
std::vector<std::string> ExtensionsIn(std::string_view list) {
  std::vector<std::string> extensions;
  for (std::string_view pattern : Patterns(list)) {
    // A pattern without the leading "*." is skipped, not reported. The stored extension has no
    // dot.
    if (pattern.starts_with("*.")) extensions.push_back(Lower(pattern.substr(2)));
  }
  return extensions;
}

// The save dialog's patterns of a written row.
const char* SavePatternsOf(const PictureFormat& format) {
  // A null savePatterns means opening and saving share one list.
  return format.savePatterns ? format.savePatterns : format.patterns;
}

// The separator is called with the index of the item that follows it, from 1 up, so a caller can
// word the last gap differently. Empty lists give an empty text and single items no separator.
template <class Separator>
std::string Joined(const std::vector<std::string>& items, Separator separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += separator(i);
    text += items[i];
  }
  return text;
}

}  // namespace

FormatTable PictureFormats() { return kFormats; }

std::vector<std::string> ExtensionsOf(const PictureFormat& format) { return ExtensionsIn(format.patterns); }

// Goes by the name alone and never opens the file. The first row that matches wins, and the result
// points at that row of the table, so the rows must outlive its use.
const PictureFormat* FormatForPath(const std::string& path, FormatTable table) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last separator belongs to a folder: in "a.b/c" the dot is at 1 and the name
  // starts at 4, so there is no extension. A name such as ".png" does count as having one.
  if (dot == std::string::npos || dot < nameStart) return nullptr;
  const std::string_view extension = std::string_view(path).substr(dot + 1);
  if (extension.empty()) return nullptr;
  // Compared in place, case aside: every load looks its format up.
  const auto same = [extension](std::string_view pattern) {
    // The prefix test comes first so that size() - 2 cannot wrap around on a pattern shorter than
    // two characters.
    if (!pattern.starts_with("*.") || pattern.size() - 2 != extension.size()) return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
      const auto e = static_cast<unsigned char>(extension[i]), p = static_cast<unsigned char>(pattern[i + 2]);
      if (e == p) continue;
      // Two ASCII letters that differ but in case are the only ones tolower
      // may make the same (a pattern holds ASCII letters alone).
      const unsigned fe = e | 0x20u, fp = p | 0x20u;
      // Setting bit 0x20 turns an ASCII capital into its small letter ('N', 0x4E, becomes 'n',
      // 0x6E). Two different letters are thus rejected without calling tolower: "PNG" against
      // "*.pgm" passes 'P' and stops at 'N' against 'g'.
      if (fe >= 'a' && fe <= 'z' && fp >= 'a' && fp <= 'z' && fe != fp) return false;
      if (std::tolower(e) != std::tolower(p)) return false;
    }
    return true;
  };
  for (const PictureFormat& format : table) {
    std::string_view rest = format.patterns;
    while (!rest.empty()) {
      const std::size_t end = rest.find(';');
      if (same(rest.substr(0, end))) return &format;
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return nullptr;
}

// The first save pattern decides, so the order within a row matters: the jpeg row gives "jpg" and
// the tiff row "tif". Whether the row can be written is not checked here.
std::string SaveExtensionOf(const PictureFormat& format) {
  const std::vector<std::string> extensions = ExtensionsIn(SavePatternsOf(format));
  return extensions.empty() ? std::string() : extensions.front();
}

// Matches the row's name exactly, case included, and not its extensions: "jpeg" is found, "jpg" is
// not, and "tga" gives null because that row has no writer.
const PictureFormat* WrittenFormatNamed(const std::string& name, FormatTable table) {
  for (const PictureFormat& format : table) {
    if (format.write && name == format.name) return &format;
  }
  return nullptr;
}

LoadResult LoadPictureFile(const std::string& path, Image& image, FormatTable table) {
  // Reset comes before the lookup so that an unsupported path leaves no earlier picture in the
  // image.
  image.Reset();
  const PictureFormat* format = FormatForPath(path, table);
  if (!format) return LoadResult{0, kFormatNotSupported};
  return format->load(path, image);
}

// On success the image holds samples whichever reader ran: its own where it stored some, else
// 8-bit RGB made from the bitmap.
LoadResult LoadPictureSamples(const std::string& path, Image& image, FormatTable table) {
  const bool asked = image.keepSamples;
  // Must be set before the load, as the reader runs inside it. LoadPictureFile resets the image
  // first, so this relies on Reset leaving keepSamples as it is.
  image.keepSamples = true;
  LoadResult result = LoadPictureFile(path, image, table);
  // Put back before either return, so the caller's setting survives success and failure alike.
  image.keepSamples = asked;
  // The conversion runs only when the load succeeded without samples and there is a bitmap. A
  // missing bitmap and a failed conversion both end in the same error, with the image emptied.
  if (result.ok && image.samples.Empty() && !(image.bitmap && Rgb8OfSurface(*image.bitmap, image.samples))) {
    image.Reset();
    return LoadResult{0, "out of memory"};
  }
  if (result.ok) image.FreePixels();  // the samples and the bitmap are the two copies kept
  return result;
}

std::vector<DialogFilter> OpenDialogFilters(FormatTable table) {
  std::vector<std::string> all;
  for (const PictureFormat& format : table) {
    for (std::string_view pattern : Patterns(format.patterns)) all.emplace_back(pattern);
  }
  std::vector<DialogFilter> filters;
  // The same patterns are joined twice: with commas for the text the user reads, with semicolons
  // for the filter itself.
  filters.push_back({"Supported files (" + Joined(all, [](std::size_t) { return ","; }) + ")",
                     Joined(all, [](std::size_t) { return ";"; })});
  for (const PictureFormat& format : table) filters.push_back({format.description, format.patterns});
  filters.push_back({"All files (*.*)", "*.*"});
  return filters;
}

std::vector<DialogFilter> SaveDialogFilters(FormatTable table) {
  std::vector<DialogFilter> filters;
  for (const PictureFormat& format : table) {
    // SaveDialogFormat counts rows by this same test; change both together, or a chosen entry
    // would save as another format.
    if (!format.write) continue;
    filters.push_back({format.saveDescription ? format.saveDescription : format.description,
                       SavePatternsOf(format)});
  }
  return filters;
}

// Entries count from 1 over the written rows alone. In the built-in table 1 is bmp, 2 png, 3 jpeg
// and 4 tiff; 0 or anything past the last gives null.
const PictureFormat* SaveDialogFormat(std::size_t entry, FormatTable table) {
  std::size_t at = 0;
  for (const PictureFormat& format : table) {
    // The write test stands first so that read-only rows do not advance the count.
    if (format.write && ++at == entry) return &format;
  }
  return nullptr;
}

std::string ReadableExtensionsList(FormatTable table) {
  std::vector<std::string> extensions;
  for (const PictureFormat& format : table) {
    // Moving the strings out is fine, as the vector is a temporary that lasts just for this loop.
    for (std::string& e : ExtensionsOf(format)) extensions.push_back(std::move(e));
  }
  return Joined(extensions, [](std::size_t) { return ", "; });
}

std::string WrittenNamesList(FormatTable table) {
  std::vector<std::string> names;
  for (const PictureFormat& format : table) {
    if (format.write) names.emplace_back(format.name);
  }
  // The last gap reads " or ": the built-in table gives "bmp, png, jpeg or tiff".
  return Joined(names, [&names](std::size_t i) { return i + 1 == names.size() ? " or " : ", "; });
}

namespace {

// The empty braces take the defaults declared in SampleLayouts, which therefore decide what a row
// without a holds entry accepts.
constexpr SampleLayouts kRgb8Only{};

const SampleLayouts& LayoutsOf(const PictureFormat& format) { return format.holds ? *format.holds : kRgb8Only; }

bool HoldsType(const SampleLayouts& l, SampleType type) { return l.types[static_cast<int>(type)]; }

std::string Upper(const char* name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

const char* ChannelsName(int channels) {
  static constexpr const char* kNames[] = {"grey", "grey + alpha", "RGB", "RGBA"};
  return channels >= 1 && channels <= 4 ? kNames[channels - 1] : "?";
}

}  // namespace

// A row without a writer holds nothing, whatever its layouts say. Grey support matters for 1 and 2
// channels, alpha support for the counts that carry alpha.
bool FormatHolds(const PictureFormat& format, SampleType type, int channels) {
  const SampleLayouts& l = LayoutsOf(format);
  if (!format.write || channels < 1 || channels > 4 || !HoldsType(l, type)) return false;
  return (l.grey || channels >= 3) && (l.alpha || !ChannelsHaveAlpha(channels));
}

// Picks the layout to reduce to, without converting anything. It does not ask whether the row has
// a writer, and it expects a channel count from 1 to 4.
SampleLayout LayoutKeptBy(const PictureFormat& format, SampleType type, int channels) {
  const SampleLayouts& l = LayoutsOf(format);
  SampleLayout kept{type, channels};
  if (!HoldsType(l, type)) {
    // Tries the nearest narrower type first: F64 becomes F32 for TIFF, but U16 for PNG, which
    // holds no floats. U8 is the last resort and is taken unchecked, so every written row should
    // hold it.
    if (type == SampleType::F64 && HoldsType(l, SampleType::F32)) kept.type = SampleType::F32;
    else if (IsFloatType(type) && HoldsType(l, SampleType::U16)) kept.type = SampleType::U16;
    else kept.type = SampleType::U8;
  }
  if (!l.alpha && ChannelsHaveAlpha(kept.channels)) --kept.channels;
  // Adding 2 turns grey into RGB and grey + alpha into RGBA, so alpha that was kept stays. Where
  // neither grey nor alpha is held, 2 channels go to 1 above and then to 3 here.
  if (!l.grey && kept.channels < 3) kept.channels += 2;
  return kept;
}

std::string HeldTypesText(const PictureFormat& format) {
  const SampleLayouts& l = LayoutsOf(format);
  std::vector<std::string> names;
  for (SampleType t : {SampleType::U8, SampleType::U16, SampleType::F32, SampleType::F64}) {
    if (HoldsType(l, t)) names.emplace_back(SampleTypeName(t));
  }
  return Upper(format.name) + " holds " + Joined(names, [&names](std::size_t i) {
           return i + 1 == names.size() ? " or " : ", ";
         }) + " samples";
}

// Never converts: a picture the row cannot hold is refused with a text naming what it does hold.
WriteResult WriteSamplesAs(const PictureFormat& format, const std::string& path, const SampleRows& picture,
                           const WriteOptions& options) {
  if (!format.write) return WriteResult{0, Upper(format.name) + " is not written"};
  if (std::string why = CheckSampleRows(picture); !why.empty()) return WriteResult{0, why};
  const SampleLayouts& l = LayoutsOf(format);
  if (!HoldsType(l, picture.type)) return WriteResult{0, HeldTypesText(format) + ", not " + SampleTypeName(picture.type)};
  // The writer and the type have already passed, so a failure here can only come from the
  // channels, and the message speaks of those alone.
  if (!FormatHolds(format, picture.type, picture.channels)) {
    std::string held = l.grey ? "grey or RGB" : "RGB";
    if (!l.alpha) held += ", without alpha";
    return WriteResult{0, Upper(format.name) + " holds " + held + ", not " + ChannelsName(picture.channels)};
  }
  if (!format.writeSamples) {  // 8-bit RGB: held, checked above
    const Bitmap surface = SurfaceOfRgb8(picture);
    if (!surface) return WriteResult{0, "out of memory"};
    // The surface belongs to this function and lives until the write has returned.
    return format.write(path, surface.get(), options);
  }
  return format.writeSamples(path, picture, options);
}

WriteResult WriteKeptLayout(const PictureFormat& format, const std::string& path, const SampleRows& picture,
                            const WriteOptions& options) {
  if (std::string why = CheckSampleRows(picture); !why.empty()) return WriteResult{0, why};
  const SampleLayout kept = LayoutKeptBy(format, picture.type, picture.channels);
  // A layout that already fits is written from the caller's rows, with no copy made.
  if (kept.type == picture.type && kept.channels == picture.channels) {
    return WriteSamplesAs(format, path, picture, options);
  }
  SamplePicture reduced;
  if (std::string why = ConvertSamples(picture, kept.type, kept.channels, reduced); !why.empty()) {
    return WriteResult{0, why};
  }
  // WriteSamplesAs checks everything again, and this is where a row without a writer is refused,
  // even after a conversion.
  return WriteSamplesAs(format, path, reduced.Rows(), options);
}

bool KeepsMoreThanRgb8(const PictureFormat& format, SampleType type, int channels) {
  const SampleLayout kept = LayoutKeptBy(format, type, channels);
  return type != SampleType::U8 || kept.channels != 3;
}

SampleLayout LayoutToConvertFor(const PictureFormat& format, SampleType type, int channels) {
  const SampleLayout kept = LayoutKeptBy(format, type, channels);
  // Compares alpha, not channel counts, because LayoutKeptBy may also widen grey to RGB. Grey +
  // alpha for a row holding neither gives 3 kept channels, yet the answer here is 1: just the
  // alpha goes, and the type stays as given.
  const bool dropAlpha = ChannelsHaveAlpha(channels) && !ChannelsHaveAlpha(kept.channels);
  return SampleLayout{type, dropAlpha ? channels - 1 : channels};
}
