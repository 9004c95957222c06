/*
 * Tries the theme icon, then the window icon, then a drawn symbol, and returns a null pixmap if
 * none exists.
 */
#include "symbols/AppIcon.h"

#include "symbols/SystemSymbol.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPalette>

QPixmap appIcon(int size, qreal scale) {
    const QIcon icon =
        QIcon::fromTheme(QStringLiteral("io.korvane.Tobbin"), QGuiApplication::windowIcon());
    if (!icon.isNull())
        return icon.pixmap(QSize(size, size), scale);
    if (auto symbol = SystemSymbol::named(QStringLiteral("text.viewfinder"))) {
        // For size 64 at scale 2 and a symbol 20 wide, the factor is 6.4, giving 128 pixels.
        QImage image = symbol->image(scale * size / symbol->size().width(),
                                     QGuiApplication::palette().color(QPalette::Highlight));
        image.setDevicePixelRatio(scale);
        return QPixmap::fromImage(image);
    }
    return {};
}
