#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>

class QPainter;

// An image drawn on demand at whatever scale it is shown, from a size in points and a drawing
// callback. Symbols are monochrome: only the alpha of what the drawing paints counts, and the
// pixels take the tint given when the image is made.
class SymbolImage {
public:
    using Drawing = std::function<void(QPainter&, const QRectF&)>;

    SymbolImage(QSizeF size, Drawing drawing);

    QSizeF size() const { return size_; }
    // Where the image's visual content sits, for lining it up with other symbols.
    QRectF alignmentRect() const { return alignmentRect_; }
    void setAlignmentRect(const QRectF& rect) { alignmentRect_ = rect; }
    QString accessibilityDescription() const { return accessibilityDescription_; }
    void setAccessibilityDescription(const QString& text) { accessibilityDescription_ = text; }
    // A template image takes the colours of where it is shown (the tray's foreground).
    bool isTemplate() const { return isTemplate_; }
    void setTemplate(bool value) { isTemplate_ = value; }

    // Draws into `rect` with the painter's current state; the caller's painter keeps its state.
    void draw(QPainter& painter, const QRectF& rect) const;
    // The pixels at `scale` device pixels per point, every painted pixel in `tint`.
    QImage image(qreal scale, const QColor& tint) const;
    // Pixmaps at 1x and 2x in `tint`; marked as a mask for a template image.
    QIcon icon(const QColor& tint) const;
    // The pixels in `tint` inside a thin halo of the opposite lightness, so the shape reads on
    // any background: a tray panel may be dark while the application's palette is light.
    QImage imageWithHalo(qreal scale, const QColor& tint) const;
    // imageWithHalo at 1x and 2x.
    QIcon iconWithHalo(const QColor& tint) const;

private:
    QSizeF size_;
    Drawing drawing_;
    QRectF alignmentRect_;
    QString accessibilityDescription_;
    bool isTemplate_ = false;
};
