/*
 * Gives the dialogs one look by wrapping Fusion in a proxy style that changes two things, the
 * indicator sizes and the group box frame, and passes everything else on. ApplyDialogLook installs
 * that style for the whole application along with its palette. The picture half copies 24-bit
 * surfaces into images, and the icon is built on top of that copy.
 */
#include "platform/qt/dialog_look.h"

#include <QApplication>
#include <QGroupBox>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cstring>

#include "resources/icon.h"

namespace {
// The size of the classic check box and radio button glyph.
constexpr int kIndicatorSize = 13;
}  // namespace

QFont DialogFont(const DialogTemplate&) {
  QFont font(kDialogFontFamily);
  font.setPixelSize(kDialogFontPixelSize);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogStyle::DialogStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

int DialogStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
      return kIndicatorSize;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

void DialogStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
  if (element != PE_FrameGroupBox) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  // Where Fusion starts the frame: below the title, if there is one.
  constexpr int kTitleGap = 3;
  const auto* group = qobject_cast<const QGroupBox*>(widget);
  const bool untitled = group && !group->isCheckable() && group->title().isEmpty();
  // A titled or checkable box starts its frame below the taller of indicator and text: with a
  // 12-pixel font that is max(13, 12) + 3 = 16 pixels down, against 3 for an untitled one.
  const int top = untitled ? kTitleGap
                           : std::max(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget),
                                      option->fontMetrics.height()) + kTitleGap;
  // The half-pixel inset puts the one-pixel pen on pixel centres; on whole coordinates
  // antialiasing would smear the line over two pixels.
  const QRectF frame = QRectF(option->rect.adjusted(0, top, 0, 0)).adjusted(0.5, 0.5, -0.5, -0.5);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(option->palette.window().color().darker(140));  // Fusion's outline colour
  painter->setBrush(Qt::NoBrush);
  painter->drawRoundedRect(frame, 2, 2);
  painter->restore();
}

void ApplyDialogLook() {
  auto* style = new DialogStyle;  // the application takes it
  QApplication::setStyle(style);
  // The platform theme's palette would differ from machine to machine.
  QApplication::setPalette(style->standardPalette());
}

QImage ImageFromSurface(const Surface& surface) {
  if (!surface.bits || surface.bitsPerPixel != 24) return QImage();
  // BGR888 keeps blue first in memory, the surface's own order, so whole rows can be copied
  // without swapping channels.
  QImage image(surface.width, surface.height, QImage::Format_BGR888);
  if (image.isNull()) return image;
  // Pixels only: the rows of an image are padded to four bytes, so the copy goes row by row.
  const std::size_t rowBytes = static_cast<std::size_t>(surface.width) * 3;
  for (int y = 0; y < surface.height; ++y) {
    std::memcpy(image.scanLine(y), surface.PictureRow(y), rowBytes);
  }
  return image;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {32, 16}) {
    const Bitmap bitmap = DrawAppIcon(size);
    if (!bitmap) continue;
    // The 24-bit image has no alpha; ARGB32 adds it and makes each pixel one QRgb.
    QImage image = ImageFromSurface(*bitmap).convertToFormat(QImage::Format_ARGB32);
    // The icon is white only around its disc, so white is the clear part.
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        // Only pure white is cleared, so the blended pixels at the disc's rim stay opaque.
        if (qRed(row[x]) == 255 && qGreen(row[x]) == 255 && qBlue(row[x]) == 255) row[x] = qRgba(0, 0, 0, 0);
      }
    }
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}
