/*
 * Turns an Image into an icon, from its file or from a symbol name looked up in the desktop's
 * theme, and recolours it for the tray. The longest path is trayPicture: iconForImage finds the
 * icon, tinting a template file in the text colour, and `outlined` then puts a rim in the window
 * colour around each picture. File, tray and dimmed icons are made of pictures at ratios 1 and 2,
 * so that they stay sharp on high-density screens.
 */
#include "platform/qt/icon_rendering.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <utility>

namespace vessaro::platform::qt {
namespace {

// The size of a picture whose image gives none: a common tray icon size.
constexpr int defaultIconSize = 22;

struct SymbolMapping {
  const char* symbol;
  const char* themeIcon;
};
// Every symbol here is a play symbol, which is what the hand-drawn fallback shows.
constexpr std::array<SymbolMapping, 3> symbolTable{{
    {"play.rectangle.fill", "media-playback-start"},
    {"play.fill", "media-playback-start"},
    {"play.circle.fill", "media-playback-start"},
}};

QPixmap drawnPlayPixmap(int size, const QColor& color) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Every measure is a fraction of the side: at size 50 the screen is 44 by 33, with its top left
  // corner at (3, 8.5).
  const qreal s = size;
  QPainterPath screen;
  screen.addRoundedRect(QRectF(s * 0.06, s * 0.17, s * 0.88, s * 0.66), s * 0.14, s * 0.14);
  QPainterPath triangle;
  triangle.moveTo(s * 0.40, s * 0.33);
  triangle.lineTo(s * 0.68, s * 0.50);
  triangle.lineTo(s * 0.40, s * 0.67);
  triangle.closeSubpath();
  // The triangle is a hole in the screen, so the panel shows through it and one colour is enough.
  painter.fillPath(screen.subtracted(triangle), color);
  return pixmap;
}

QIcon fromFile(const Image& image, const QColor& templateColor) {
  const QIcon source(QString::fromStdString(image.file.string()));
  // Width and height fall back separately: 30 by 0 becomes 30 by 22.
  const QSize size(image.width > 0 ? image.width : defaultIconSize,
                   image.height > 0 ? image.height : defaultIconSize);
  QIcon icon;
  for (const qreal ratio : {1.0, 2.0}) {
    QPixmap picture = source.pixmap(size, ratio);
    if (picture.isNull()) return {};
    if (image.isTemplate) picture = tinted(picture, templateColor);
    icon.addPixmap(picture);
  }
  return icon;
}

}  // namespace

QString themeIconForSymbol(const std::string& symbolName) {
  for (const auto& mapping : symbolTable) {
    if (symbolName == mapping.symbol) return QString::fromLatin1(mapping.themeIcon);
  }
  return {};
}

QIcon drawnPlaySymbol(const QColor& color) {
  QIcon icon;
  for (const int size : {16, 18, 22, 24, 32, 36, 44, 48, 64})
    icon.addPixmap(drawnPlayPixmap(size, color));
  return icon;
}

QPixmap tinted(const QPixmap& picture, const QColor& color) {
  QPixmap result = picture;
  QPainter painter(&result);
  // SourceIn keeps the alpha already there and replaces the colour, so soft edges stay soft.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(result.rect(), color);
  return result;
}

QIcon iconForImage(const Image& image, const QColor& templateColor) {
  switch (image.kind) {
    case Image::Kind::resource:
      return fromFile(image, templateColor);
    case Image::Kind::systemSymbol: {
      const QString themeName = themeIconForSymbol(image.name);
      // A name outside the table gives a null icon; the drawn symbol stands in only for a known
      // name that the theme lacks.
      if (themeName.isEmpty()) return {};
      QIcon icon = QIcon::fromTheme(themeName);
      return icon.isNull() ? drawnPlaySymbol(templateColor) : icon;
    }
  }
  return {};
}

QPixmap outlined(const QPixmap& picture, const QColor& outline) {
  const qreal ratio = picture.devicePixelRatio();
  const QPixmap shape = tinted(picture, outline);
  QPixmap result(picture.size());
  // With the picture's ratio set, a step counts in points: at ratio 2 it moves the shape by 2
  // pixels.
  result.setDevicePixelRatio(ratio);
  result.fill(Qt::transparent);
  QPainter painter(&result);
  constexpr qreal step = 1.0;  // the outline's width, in points
  // Eight shifted copies of the shape, diagonals included, make the rim; the picture goes on last
  // and covers their middle.
  for (const int dx : {-1, 0, 1}) {
    for (const int dy : {-1, 0, 1}) {
      if (dx != 0 || dy != 0) painter.drawPixmap(QPointF(dx * step, dy * step), shape);
    }
  }
  painter.drawPixmap(QPointF(0, 0), picture);
  return result;
}

QIcon trayPicture(const Image& image, const QPalette& palette) {
  const QIcon icon = iconForImage(image, palette.color(QPalette::WindowText));
  if (icon.isNull()) return {};
  const QSize size(image.width > 0 ? image.width : defaultIconSize,
                   image.height > 0 ? image.height : defaultIconSize);
  QIcon result;
  for (const qreal ratio : {1.0, 2.0}) {
    const QPixmap picture = icon.pixmap(size, ratio);
    if (picture.isNull()) return {};
    result.addPixmap(outlined(picture, palette.color(QPalette::Window)));
  }
  return result;
}

QIcon dimmed(const QIcon& icon, const QSize& size) {
  // Faint enough to read as off, strong enough to find on the panel.
  constexpr qreal dimmedOpacity = 0.4;
  QIcon result;
  for (const qreal ratio : {1.0, 2.0}) {
    const QPixmap picture = icon.pixmap(size, ratio);
    // A ratio without a picture is passed over, so the result is null only when both give none.
    if (picture.isNull()) continue;
    QPixmap faded(picture.size());
    faded.setDevicePixelRatio(picture.devicePixelRatio());
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    // Opacity scales the alpha and leaves the colour: a solid pixel goes from 255 to 102.
    painter.setOpacity(dimmedOpacity);
    painter.drawPixmap(QPointF(0, 0), picture);
    // The painter must let go of the pixmap before the icon takes its copy.
    painter.end();
    result.addPixmap(faded);
  }
  return result;
}

}  // namespace vessaro::platform::qt
