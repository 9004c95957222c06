#pragma once

#include "model/OCRSettingsEnums.h"
#include "symbols/SymbolImage.h"

#include <QPainter>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

// The tray icon: the picture of each icon choice of the settings, a template symbol, with the mascot drawn into the
// viewfinder for `tobbin`. Nothing when a symbol or the mascot artwork is missing.
namespace MenuBarIconImage {

using Overlay = std::function<void(QPainter&, const QSizeF& canvas)>;

std::optional<SymbolImage> image(MenuBarIcon icon);

// The symbol as a template image of its own size and alignment, with `title` as accessibility
// description, the overlay drawn over it in the symbol's coordinates.
std::optional<SymbolImage> render(const QString& symbol, const QString& title,
                                  Overlay overlay = {});

// Artwork bundled with the program, by name; nothing when there is no such resource.
std::optional<SymbolImage> namedImage(const QString& name);

// Where the mascot sits in the viewfinder: centred, then 0.8 pt left and 0.4 pt down.
QRectF mascotRect(const QSizeF& canvas, const QSizeF& mascot);

} // namespace MenuBarIconImage
