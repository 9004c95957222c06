/*
 * Composes the tray picture for an icon choice. image() picks the symbol and, for the mascot
 * variant, hands render() an overlay that draws the artwork; render() joins symbol and overlay in
 * one SymbolImage. The drawing callbacks capture copies or a shared renderer, never references to
 * locals, so they stay valid after these functions return.
 */
#include "settings_ui/MenuBarIconImage.h"

#include "symbols/SystemSymbol.h"

#include <QFile>
#include <QSvgRenderer>
#include <memory>

namespace MenuBarIconImage {

std::optional<SymbolImage> namedImage(const QString& name) {
    const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    if (!QFile::exists(path))
        return std::nullopt;
    // A QSvgRenderer cannot be copied; the shared pointer lets the callback and its copies keep
    // one alive.
    auto renderer = std::make_shared<QSvgRenderer>(path);
    if (!renderer->isValid())
        return std::nullopt;
    SymbolImage image(renderer->defaultSize(), [renderer](QPainter& painter, const QRectF& rect) {
        renderer->render(&painter, rect);
    });
    return image;
}

// For an 18 by 18 canvas and a 10 by 8 mascot, x is 4 - 0.8 = 3.2 and y is 5 + 0.4 = 5.4.
QRectF mascotRect(const QSizeF& canvas, const QSizeF& mascot) {
    // y grows downwards here, so "down" is +0.4.
    return QRectF(QPointF((canvas.width() - mascot.width()) * 0.5 - 0.8,
                          (canvas.height() - mascot.height()) * 0.5 + 0.4),
                  mascot);
}

std::optional<SymbolImage> render(const QString& symbolName, const QString& title,
                                  Overlay overlay) {
    auto symbol = SystemSymbol::named(symbolName, title);
    if (!symbol)
        return std::nullopt;
    SymbolImage image(symbol->size(),
                      [symbol = *symbol, overlay](QPainter& painter, const QRectF& rect) {
                          symbol.draw(painter, rect);
                          if (overlay) {
                              // The overlay draws from (0, 0), so the origin moves to the corner
                              // of rect. Save and restore keep that shift, and the overlay's own
                              // painter changes, from the caller.
                              painter.save();
                              painter.translate(rect.topLeft());
                              overlay(painter, rect.size());
                              painter.restore();
                          }
                      });
    image.setTemplate(true);
    image.setAlignmentRect(symbol->alignmentRect());
    image.setAccessibilityDescription(title);
    return image;
}

std::optional<SymbolImage> image(MenuBarIcon icon) {
    const QString name = QString::fromStdString(title(icon));
    switch (icon) {
    case MenuBarIcon::symbol:
        return render(QStringLiteral("text.viewfinder"), name);
    case MenuBarIcon::tobbin: {
        auto mascot = namedImage(QStringLiteral("MenuBarTobbin"));
        if (!mascot)
            return std::nullopt;
        return render(QStringLiteral("viewfinder"), name,
                      [mascot = *mascot](QPainter& painter, const QSizeF& canvas) {
                          mascot.draw(painter, mascotRect(canvas, mascot.size()));
                      });
    }
    }
    // Each case above returns, so only a value without a case gets here.
    return std::nullopt;
}

} // namespace MenuBarIconImage
