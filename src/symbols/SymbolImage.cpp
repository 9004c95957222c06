/*
 * Turns a drawing callback into tinted images and icons. image() runs the callback through draw()
 * and recolours the result; icon() and imageWithHalo() build on image(), and iconWithHalo() on
 * imageWithHalo().
 */
#include "symbols/SymbolImage.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

SymbolImage::SymbolImage(QSizeF size, Drawing drawing)
    : size_(size), drawing_(std::move(drawing)), alignmentRect_(QPointF(0, 0), size) {}

void SymbolImage::draw(QPainter& painter, const QRectF& rect) const {
    painter.save();
    drawing_(painter, rect);
    painter.restore();
}

QImage SymbolImage::image(qreal scale, const QColor& tint) const {
    // Rounded up so that a fraction of a pixel is not cut off: 20 points at 1.33 are 26.6, so 27
    // pixels.
    const QSize pixels(static_cast<int>(std::ceil(size_.width() * scale)),
                       static_cast<int>(std::ceil(size_.height() * scale)));
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in points, and the same rectangle serves every scale.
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

QImage SymbolImage::imageWithHalo(qreal scale, const QColor& tint) const {
    const QColor haloColour =
        tint.lightnessF() < 0.5 ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 200);
    const QImage glyph = image(scale, tint);
    const QImage halo = image(scale, haloColour);
    // No larger than the glyph, so any halo past the edge of the image is cut off.
    QImage canvas(glyph.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(1);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // One device pixel per point of scale around the shape, at least one.
    const int reach = std::max(1, static_cast<int>(std::lround(scale)));
    QImage haloPixels = halo;
    // At ratio 1 the offsets below count device pixels, and the copies are drawn without scaling.
    haloPixels.setDevicePixelRatio(1);
    // The + 1 lets in near-diagonal offsets. At reach 1 the limit is 2, so all eight neighbours
    // count; at reach 2 it is 5, which keeps (1, 2) but drops the corner (2, 2).
    for (int dx = -reach; dx <= reach; ++dx)
        for (int dy = -reach; dy <= reach; ++dy)
            if ((dx || dy) && dx * dx + dy * dy <= reach * reach + 1)
                painter.drawImage(QPoint(dx, dy), haloPixels);
    QImage glyphPixels = glyph;
    glyphPixels.setDevicePixelRatio(1);
    // Drawn last, to cover the halo copies that overlap the shape.
    painter.drawImage(QPoint(0, 0), glyphPixels);
    painter.end();
    canvas.setDevicePixelRatio(scale);
    return canvas;
}

// Not marked as a mask even for a template image: a mask keeps only the alpha, and shape and halo
// would merge into one blot.
QIcon SymbolImage::iconWithHalo(const QColor& tint) const {
    QIcon icon;
    for (qreal scale : {1.0, 2.0})
        icon.addPixmap(QPixmap::fromImage(imageWithHalo(scale, tint)));
    return icon;
}
