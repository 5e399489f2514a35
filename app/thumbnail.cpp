/*
 * Fits the source into the thumbnail box and makes two separate bitmaps of that size, both holding
 * the unconverted picture.
 */
#include "app/thumbnail.h"

#include "app/app_state.h"
#include "image/dib.h"
#include "image/resample.h"

ThumbnailPlacement PlaceThumbnail(int frameWidth, int frameHeight, int bitmapWidth, int bitmapHeight) {
  ThumbnailPlacement p;
  if (bitmapWidth <= 0 || bitmapHeight <= 0) return p;
  const double fx = static_cast<double>(frameWidth) / bitmapWidth;
  const double fy = static_cast<float>(static_cast<double>(frameHeight) / bitmapHeight);
  const double s = fx < fy ? fx : fy;
  // Both sides are cut down to whole pixels, never rounded up past the frame. A 1024 x 512 picture
  // in the 178 x 144 box has factors 0.1738 and 0.28125; the smaller gives 178 x 89, at x 0 and y
  // 27.
  p.width = static_cast<int>(bitmapWidth * s);
  p.height = static_cast<int>(bitmapHeight * s);
  p.x = (frameWidth - p.width) >> 1;
  p.y = (frameHeight - p.height) >> 1;
  return p;
}

int BuildThumbnails() {
  const Surface* source = appState->source.bitmap.get();
  if (!source) return 0;
  appState->thumbnailSource.Reset();
  appState->thumbnailOutput.Reset();

  const int bw = source->width, bh = source->height;
  const ThumbnailPlacement size = PlaceThumbnail(kThumbnailBoxWidth, kThumbnailBoxHeight, bw, bh);
  const int tw = size.width, th = size.height;

  // A side of 0 makes no bitmap: the frame then stays empty.
  if (tw < bw && th < bh) {
    appState->thumbnailSource.bitmap = ResampleBitmap(source, tw, th);
    appState->thumbnailOutput.bitmap = ResampleBitmap(source, tw, th);
  } else {
    // A scale of 1 or more comes here: a 178 x 144 picture keeps its size, an 89 x 72 one doubles.
    appState->thumbnailSource.bitmap = CreateDib24(tw, th);
    appState->thumbnailOutput.bitmap = CreateDib24(tw, th);
    StretchCopy(source, appState->thumbnailSource.bitmap.get());
    StretchCopy(source, appState->thumbnailOutput.bitmap.get());
  }
  return 1;
}
