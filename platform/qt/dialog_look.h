// How our dialogs look on Qt: the font that stands in for the templates'
// 8-point dialog font, one style for every machine, the program's icon, and
// surfaces turned into images.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QProxyStyle>

#include "base/surface.h"
#include "resources/dialog_template.h"

// The dialog units assume an 8-point font at 96 DPI: base units 6 x 13. This
// family at this pixel size keeps every label of our templates inside its
// control and every line inside a 13-pixel row (fonts-liberation2 on Debian).
inline constexpr char kDialogFontFamily[] = "Liberation Sans";
inline constexpr int kDialogFontPixelSize = 10;

// The font for a template's font name and size; every template names the same
// 8-point font, so each gets the stand-in above.
QFont DialogFont(const DialogTemplate& dialog);

// Fusion with the classic 13-pixel check box and radio button indicators, so
// that they fit the templates' 8-unit (13-pixel) rows, and with group boxes
// drawn as a plain outline: Fusion tints their inside, and the thumbnail and
// the read-only fields within them are painted in the dialog's background.
class DialogStyle final : public QProxyStyle {
 public:
  DialogStyle();
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

// The same look everywhere: DialogStyle with its own palette.
void ApplyDialogLook();

// A 24-bit surface as an image of the same size (a copy; top row first).
QImage ImageFromSurface(const Surface& surface);

// The program's icon at 32 and 16 pixels; the white around the disc is clear.
QIcon AppIcon();
