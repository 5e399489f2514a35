// A picture's samples as the general warp sees them.
#pragma once

#include "convert/warp/samples.h"
#include "image/samples.h"

namespace warp {

// The picture's samples, to warp into.
inline SampleView ViewOf(SamplePicture& picture) noexcept {
  return {picture.Type(), picture.Channels(), picture.Width(), picture.Height(), picture.Data(),
          static_cast<std::ptrdiff_t>(picture.RowBytes())};
}

// Rows to warp from: WarpSamples only reads a source, so the view may drop const.
inline SampleView SourceViewOf(const SampleRows& rows) noexcept {
  return {rows.type, rows.channels, rows.width, rows.height, const_cast<std::uint8_t*>(rows.data), rows.rowBytes};
}

}  // namespace warp
