// The one table of picture formats. Everything that depends on the format
// comes from it: the reader chosen by a file's extension, the open dialog's
// filter list, the save dialog's list, the CLI's help and its --format
// choices, and the formats the fuzz replay runs.
//
// Adding a format is one row in kFormats (formats/formats.cpp) and one file
// for its reader (readers/NAME.cpp) or writer (writers/NAME_writer.cpp):
//   - put the row where its entry belongs in the open dialog (a row per entry;
//     formats that share a reader, as the three anymaps, each get a row);
//   - description and patterns are the dialog's texts, patterns separated by
//     ';' ("*.jpg;*.jpeg;*.jpe"): the extensions are read from the patterns;
//   - load reads a file, decode the same bytes from memory (the fuzz replay
//     runs decode on the row's seed files, whose folder fuzz/corpora.cpp names);
//   - write is null for a format we only read; a written format's name is
//     what the CLI's --format takes;
//   - holds and writeSamples, for a format that keeps more than 8-bit RGB:
//     the layouts it keeps and its writer of sample rows (null: 8-bit RGB
//     only, written through write).
// tests/formats/formats_table_test.cpp walks the table and checks every list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/messages.h"
#include "image/image.h"
#include "image/samples.h"
#include "base/surface.h"
#include "writers/jpeg_writer.h"
#include "writers/safe_write.h"

struct LoadResult {
  int ok = 0;          // 1: image holds the picture and its built bitmap
  std::string reason;  // why it failed, when ok is 0 (e.g. "unsupported image type 3")
};

// Both leave image empty on a failure.
using LoadFunction = LoadResult (*)(const std::string& path, Image& image);
using DecodeFunction = LoadResult (*)(const std::uint8_t* bytes, std::size_t size, Image& image);
// What a writer may be asked besides the picture; each format reads its own.
struct WriteOptions {
  int jpegQuality = kDefaultJpegQuality;  // 1 to 100
};
using WriteFunction = WriteResult (*)(const std::string& path, const Surface* bitmap, const WriteOptions& options);
// Writes rows of a layout the row holds (SampleLayouts below).
using SampleWriteFunction = WriteResult (*)(const std::string& path, const SampleRows& picture,
                                            const WriteOptions& options);

// The sample layouts a written format keeps.
struct SampleLayouts {
  bool types[4] = {true, false, false, false};  // by SampleType: U8, U16, F32, F64
  bool grey = false;   // 1 and 2 channels kept as grey (else widened to RGB)
  bool alpha = false;  // 2 and 4 channels keep their alpha (else it is dropped)
};

struct PictureFormat {
  const char* name;         // short and lower case: "bmp", "ppm"
  const char* description;  // the dialogs' text: "Bitmap files (*.bmp)"
  const char* patterns;     // the dialogs' patterns: "*.bmp"
  LoadFunction load;
  DecodeFunction decode;
  WriteFunction write;      // null: not written
  // The save dialog's text and patterns, when they differ from the open dialog's.
  const char* saveDescription = nullptr;
  const char* savePatterns = nullptr;
  // Null for a written format: 8-bit RGB only.
  const SampleLayouts* holds = nullptr;
  SampleWriteFunction writeSamples = nullptr;
};

using FormatTable = std::span<const PictureFormat>;

// The program's formats, in the open dialog's order.
FormatTable PictureFormats();

// The extensions a row's patterns name, lower case, without the full stop.
std::vector<std::string> ExtensionsOf(const PictureFormat& format);

// The row chosen by the extension of the file's name (case-insensitive),
// never by the names of its folders; null when no row has it.
const PictureFormat* FormatForPath(const std::string& path, FormatTable table = PictureFormats());

// The extension a written row adds to a name that has none: the first of its
// save patterns ("png", "jpg").
std::string SaveExtensionOf(const PictureFormat& format);

// The written row with this short name; null when none.
const PictureFormat* WrittenFormatNamed(const std::string& name, FormatTable table = PictureFormats());

// Reads the file into image (which is Reset first) with the reader its
// extension picks. On failure image is empty.
LoadResult LoadPictureFile(const std::string& path, Image& image, FormatTable table = PictureFormats());

// The same with the file's own samples kept (Image::keepSamples, set for the
// load and put back after): on success image.samples holds the picture at
// the file's depth and channels, alpha straight, and image.bitmap today's
// 24-bit picture. A format whose reader keeps only 8-bit RGB gives its
// bitmap's samples, 8-bit RGB. image.pixels is left empty.
LoadResult LoadPictureSamples(const std::string& path, Image& image, FormatTable table = PictureFormats());

struct DialogFilter {
  std::string description;
  std::string patterns;
};

// "Supported files (...)" with every row's patterns, a line per row, then "All files (*.*)".
std::vector<DialogFilter> OpenDialogFilters(FormatTable table = PictureFormats());
// A line per written row.
std::vector<DialogFilter> SaveDialogFilters(FormatTable table = PictureFormats());
// The written row of the save dialog's entry, counted from 1; null for 0 or
// past the last.
const PictureFormat* SaveDialogFormat(std::size_t entry, FormatTable table = PictureFormats());

// Every readable extension in the table's order, as "bmp, tga, pcx".
std::string ReadableExtensionsList(FormatTable table = PictureFormats());
// The written rows' names, as "bmp, png or jpeg".
std::string WrittenNamesList(FormatTable table = PictureFormats());

// ---- pictures at full depth

struct SampleLayout {
  SampleType type = SampleType::U8;
  int channels = 3;
};

// Whether the written row keeps samples of this layout as they are.
bool FormatHolds(const PictureFormat& format, SampleType type, int channels);

// The layout the written row keeps of a picture of (type, channels): the
// same where it holds it, else the nearest by the explicit reductions
// (ConvertSamples): 16 bits to 8; float64 to float32 where float32 is held,
// else a float to 16 bits where those are held, else to 8; alpha dropped;
// grey widened to RGB. PNG: float to uint16; BMP and JPEG: 8-bit RGB.
SampleLayout LayoutKeptBy(const PictureFormat& format, SampleType type, int channels);

// What the row holds, for messages: "PNG holds uint8 or uint16 samples".
std::string HeldTypesText(const PictureFormat& format);

// Writes picture as it is with the row's writer; a layout the row does not
// hold is refused ("BMP holds uint8 samples, not float32"; "JPEG holds RGB,
// not grey + alpha"), writing nothing: reduce it first (LayoutKeptBy,
// ConvertSamples) when asked to. 8-bit RGB gives the very file the row's
// write makes of the same picture as a 24-bit surface.
WriteResult WriteSamplesAs(const PictureFormat& format, const std::string& path, const SampleRows& picture,
                           const WriteOptions& options = {});

// Writes picture in the layout the row keeps of it (LayoutKeptBy), reduced
// first by ConvertSamples where the row keeps less; the window's Save and
// the CLI write pictures at full depth through this one call.
WriteResult WriteKeptLayout(const PictureFormat& format, const std::string& path, const SampleRows& picture,
                            const WriteOptions& options = {});

// Whether a picture of (type, channels) gives the row more than its 24-bit
// copy would: a depth above 8 bits (kept, or reduced only when written, as
// for BMP and JPEG), alpha the row keeps, or 8-bit grey the row keeps grey.
// Everything else goes as the 24-bit picture it was read as, alpha dropped.
bool KeepsMoreThanRgb8(const PictureFormat& format, SampleType type, int channels);

// The layout a picture of (type, channels) is re-mapped in before it is
// written to the row: its own type and channels, but its alpha dropped first
// where the row keeps none, so that the colour under it shows, as in the
// 24-bit picture (never the colour divided back at an edge of alpha).
SampleLayout LayoutToConvertFor(const PictureFormat& format, SampleType type, int channels);
