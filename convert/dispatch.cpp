/*
 * Runs the conversion that the options name, then filters the result in place; of the three
 * conversions only RectToPolar is given the zoom.
 */
#include "convert/dispatch.h"

#include "convert/filters.h"
#include "convert/polar_to_rect.h"
#include "convert/rect_to_polar.h"
#include "image/resample.h"

void ConvertPicture(const ConvertOptions& options, const Surface* source, Surface* target) {
  if (!source || !target) return;
  switch (options.conversion) {
    case Conversion::None:
      StretchCopy(source, target);
      break;
    case Conversion::RectToPolar:
      RectToPolar(source, target, options.zoom);
      break;
    case Conversion::PolarToRect:
      PolarToRect(source, target);
      break;
    default:
      break;  // an unknown choice converts nothing; the filter still runs
  }
  // Must come last: it reworks the pixels that the conversion has just put in target.
  if (options.filter != Filter::None) ApplyFilter(target, options.filter);
}
