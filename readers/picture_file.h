// Loading a picture file by the extension of its name, as the open dialog does.
#pragma once

#include <string>

#include "image/image.h"

enum class PictureFormat { Unknown, Bmp, Tga, Dds, Pcx, Psd, Pnm };

// The format chosen by the extension of the file's name (case-insensitive),
// never by the names of its folders.
PictureFormat FormatForPath(const std::string& path);

struct LoadResult {
  int ok = 0;          // 1: image holds the picture and its built bitmap
  std::string reason;  // why it failed, when ok is 0 (e.g. "unsupported image type 3")
};

// Reads the file into image (which is Reset first). On failure image is empty.
LoadResult LoadPictureFile(const std::string& path, Image& image);
