#include "symbols/SymbolImage.h"

#include <QPainter>
#include <QPixmap>
#include <cmath>

SymbolImage::SymbolImage(QSizeF size, Drawing drawing)
    : size_(size), drawing_(std::move(drawing)), alignmentRect_(QPointF(0, 0), size) {}

void SymbolImage::draw(QPainter& painter, const QRectF& rect) const {
    painter.save();
    drawing_(painter, rect);
    painter.restore();
}

QImage SymbolImage::image(qreal scale, const QColor& tint) const {
    const QSize pixels(static_cast<int>(std::ceil(size_.width() * scale)),
                       static_cast<int>(std::ceil(size_.height() * scale)));
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    draw(painter, QRectF(QPointF(0, 0), size_));
    // Keep the alpha of whatever was drawn, take the colour of the tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), size_), tint);
    painter.end();
    return canvas;
}

QIcon SymbolImage::icon(const QColor& tint) const {
    QIcon icon;
    for (qreal scale : {1.0, 2.0})
        icon.addPixmap(QPixmap::fromImage(image(scale, tint)));
    icon.setIsMask(isTemplate_);
    return icon;
}
