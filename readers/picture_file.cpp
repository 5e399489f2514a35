/*
 * Picks a picture reader by the extension of a path, without looking at the file's contents, and
 * runs it. LoadPictureFile resets the image, gets the format from FormatForPath's table lookup,
 * and hands the path to a reader that lives just for that call. The reader's return value and
 * reason come back together in one LoadResult.
 */
#include "readers/picture_file.h"

#include <cctype>
#include <cstddef>

#include "readers/image_reader.h"

namespace {

bool SameIgnoringCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  // Both must end together: "bm" stops at 2 with 'p' left in "bmp", and "bmpx" stops at 3 with 'x'
  // left, so neither matches.
  return i == a.size() && b[i] == '\0';
}

struct ExtensionEntry {
  const char* extension;
  PictureFormat format;
};

// The open dialog's order; the first match decides.
constexpr ExtensionEntry kReaderTable[] = {
    {"bmp", PictureFormat::Bmp}, {"pcx", PictureFormat::Pcx}, {"tga", PictureFormat::Tga},
    {"dds", PictureFormat::Dds}, {"psd", PictureFormat::Psd}, {"ppm", PictureFormat::Pnm},
    {"pbm", PictureFormat::Pnm}, {"pgm", PictureFormat::Pnm},
};

// The reason is copied into a string because the reader it comes from is local to its case; on
// success the text is left empty.
LoadResult Result(int ok, const char* reason) { return LoadResult{ok, ok ? std::string() : std::string(reason)}; }

}  // namespace

PictureFormat FormatForPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  // A dot in a folder name is no extension: in "a.b/pic" the dot is at 1 and the name starts at 4.
  if (dot == std::string::npos || dot < nameStart) return PictureFormat::Unknown;
  const std::string extension = path.substr(dot + 1);
  for (const ExtensionEntry& entry : kReaderTable) {
    if (SameIgnoringCase(extension, entry.extension)) return entry.format;
  }
  return PictureFormat::Unknown;
}

LoadResult LoadPictureFile(const std::string& path, Image& image) {
  // Done before the format is known, so an unsupported path resets the image too.
  image.Reset();
  switch (FormatForPath(path)) {
    case PictureFormat::Bmp: {
      ImageReader reader;
      return Result(reader.LoadBmp(image, path.c_str()), reader.Reason());
    }
    case PictureFormat::Tga: {
      ImageReader reader;
      return Result(reader.LoadTga(image, path.c_str()), reader.Reason());
    }
    case PictureFormat::Pnm: {
      PnmReader reader;
      return Result(reader.LoadPnm(image, path.c_str()), reader.Reason());
    }
    case PictureFormat::Pcx: {
      ImageReader reader;
      return Result(reader.LoadPcx(image, path.c_str()), reader.Reason());
    }
    case PictureFormat::Dds: {
      ImageReader reader;
      return Result(reader.LoadDds(image, path.c_str()), reader.Reason());
    }
    case PictureFormat::Psd: {
      ImageReader reader;
      return Result(reader.LoadPsd(image, path.c_str()), reader.Reason());
    }
    case PictureFormat::Unknown:
      break;
  }
  return Result(0, "File format not supported.");
}
