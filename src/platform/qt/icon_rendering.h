#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>

#include "platform/desktop.h"

namespace vessaro::platform::qt {

// The freedesktop theme icon that stands for a system symbol name, or empty when the table
// has none.
QString themeIconForSymbol(const std::string& symbolName);

// The symbol drawn by hand (a rounded screen with a play triangle), for desktops whose theme
// lacks the icon.
QIcon drawnPlaySymbol(const QColor& color);

// A template image takes its shape from the picture and its colour from the desktop.
QPixmap tinted(const QPixmap& picture, const QColor& color);

// The icon an image stands for: its file (tinted when it is a template, at its size) or the
// theme icon of a symbol, with the drawn symbol when the theme has none. Null when the image
// cannot be drawn.
QIcon iconForImage(const Image& image, const QColor& templateColor);

// A picture with a thin outline in another colour around its shape: a dark shape outlined in a
// light colour (or the other way round) stands out on dark and light panels alike.
QPixmap outlined(const QPixmap& picture, const QColor& outline);

// What the tray shows for an image: its icon, the template drawn in the palette's text colour,
// outlined in the palette's window colour. Null when the image cannot be drawn.
QIcon trayPicture(const Image& image, const QPalette& palette);

// The same icon in its disabled (dimmed) look, at the given size: faded, so that it shows as
// dimmed on dark and light panels alike.
QIcon dimmed(const QIcon& icon, const QSize& size);

}  // namespace vessaro::platform::qt
