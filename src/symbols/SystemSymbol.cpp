/*
 * Builds each symbol as a single path to be filled. shape() picks the path by name, turning lines
 * into outlines so that they can be joined to other areas or cut out of them. named() wraps the
 * path in a SymbolImage whose callback scales it from the grid to the target rectangle.
 */
#include "symbols/SystemSymbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <map>

namespace {

// Every symbol is designed on a 20 × 20 grid and scaled to the rectangle it is drawn into.
constexpr qreal grid = 20;

// Returns the outline of the stroke as an area. Symbols are filled without a pen, so a bare line
// would paint nothing.
QPainterPath stroked(const QPainterPath& path, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

// Spans 1.5 to 18.5 on both axes, which leaves a margin of 1.5 in the grid.
QPainterPath circle() {
    QPainterPath path;
    path.addEllipse(QPointF(10, 10), 8.5, 8.5);
    return path;
}

// The round caps lengthen the bar by half its width, 1.1, at each end. With bottom 10.8 and dotY
// 14.0 the bar ends at 11.9 and the dot starts at 12.7, so a gap of 0.8 remains.
QPainterPath exclamation(qreal top, qreal bottom, qreal dotY) {
    QPainterPath bar;
    bar.moveTo(10, top);
    bar.lineTo(10, bottom);
    QPainterPath mark = stroked(bar, 2.2);
    mark.addEllipse(QPointF(10, dotY), 1.3, 1.3);
    return mark;
}

QPainterPath viewfinderCorners() {
    QPainterPath path;
    const qreal a = 2.5, b = 17.5, arm = 4.5;
    // Each corner starts with its own moveTo, so no line joins it to the next. The arms cover 2.5
    // to 7 and 13 to 17.5, leaving 6 open between them.
    path.moveTo(a, a + arm);
    path.lineTo(a, a);
    path.lineTo(a + arm, a);
    path.moveTo(b - arm, a);
    path.lineTo(b, a);
    path.lineTo(b, a + arm);
    path.moveTo(b, b - arm);
    path.lineTo(b, b);
    path.lineTo(b - arm, b);
    path.moveTo(a + arm, b);
    path.lineTo(a, b);
    path.lineTo(a, b - arm);
    return stroked(path, 1.6);
}

QPainterPath shape(const QString& name) {
    if (name == "checkmark.circle.fill") {
        QPainterPath check;
        check.moveTo(6.2, 10.3);
        check.lineTo(8.8, 12.9);
        check.lineTo(13.9, 7.4);
        // The tick is a hole that shows the background, since a second colour would be lost when
        // the symbol is tinted.
        return circle().subtracted(stroked(check, 2.0));
    }
    if (name == "exclamationmark.circle.fill")
        return circle().subtracted(exclamation(5.8, 10.8, 14.0));
    if (name == "exclamationmark.triangle.fill") {
        QPainterPath triangle;
        triangle.moveTo(10, 2.5);
        triangle.lineTo(18.2, 16.8);
        triangle.lineTo(1.8, 16.8);
        triangle.closeSubpath();
        // Joining the triangle with its own stroke rounds the corners and moves the edges out by
        // 0.75.
        QPainterPath rounded = triangle.united(stroked(triangle, 1.5));
        return rounded.subtracted(exclamation(7.4, 11.6, 14.3));
    }
    if (name == "questionmark.circle") {
        // Radius 8.5 less radius 7.0 leaves a ring 1.5 thick.
        QPainterPath ring = circle().subtracted([] {
            QPainterPath inner;
            inner.addEllipse(QPointF(10, 10), 7.0, 7.0);
            return inner;
        }());
        QPainterPath hook;
        hook.moveTo(7.6, 7.8);
        hook.cubicTo(7.6, 5.0, 12.6, 5.0, 12.6, 7.8);
        hook.cubicTo(12.6, 9.6, 10.0, 9.8, 10.0, 11.8);
        QPainterPath mark = stroked(hook, 1.8);
        mark.addEllipse(QPointF(10, 14.4), 1.1, 1.1);
        return ring.united(mark);
    }
    if (name == "viewfinder")
        return viewfinderCorners();
    if (name == "text.viewfinder") {
        QPainterPath lines;
        for (auto [y, right] : {std::pair{7.0, 13.5}, {10.0, 13.5}, {13.0, 11.0}}) {
            lines.moveTo(6.5, y);
            lines.lineTo(right, y);
        }
        return viewfinderCorners().united(stroked(lines, 1.5));
    }
    // The empty path marks an unknown name, which named() turns into nullopt.
    return {};
}

} // namespace

namespace SystemSymbol {

std::optional<SymbolImage> named(const QString& name, const QString& accessibilityDescription) {
    QPainterPath path = shape(name);
    if (path.isEmpty())
        return std::nullopt;
    // The path is captured by value because the callback outlives this call.
    SymbolImage image(QSizeF(grid, grid), [path](QPainter& painter, const QRectF& rect) {
        // Translated before scaling, so the offset itself is not scaled. In a rectangle at x 5 and
        // 40 wide, grid x 10 lands at 10 * 2 + 5 = 25.
        painter.translate(rect.topLeft());
        painter.scale(rect.width() / grid, rect.height() / grid);
        // The brush is left to the caller; image() sets one before it draws.
        painter.setPen(Qt::NoPen);
        painter.drawPath(path);
    });
    // The bounds of the shape itself, smaller than the grid: the plain circle gives 17 by 17, not
    // 20 by 20.
    image.setAlignmentRect(path.boundingRect());
    image.setAccessibilityDescription(accessibilityDescription);
    return image;
}

// The system palette's green and orange of the light appearance.
QColor green() {
    return QColor(0x34, 0xc7, 0x59);
}
QColor orange() {
    return QColor(0xff, 0x95, 0x00);
}

} // namespace SystemSymbol
