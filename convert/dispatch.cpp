#include "convert/dispatch.h"

#include "convert/filters.h"
#include "convert/polar_to_rect.h"
#include "convert/rect_to_polar.h"
#include "image/resample.h"

void ConvertPicture(const ConvertOptions& options, const Surface* source, Surface* target) {
  if (!source || !target) return;
  switch (options.conversionChoice) {
    case kConvertNone:
      StretchCopy(source, target);
      break;
    case kConvertRectToPolar:
      RectToPolar(source, target, options.zoom);
      break;
    case kConvertPolarToRect:
      PolarToRect(source, target);
      break;
    default:
      break;  // an unknown choice converts nothing; the filter still runs
  }
  if (options.filterChoice != kFilterNone) ApplyFilter(target, options.filterChoice);
}
