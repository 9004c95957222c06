#include "TextImage.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

QImage TextImage::render() const {
    QFont font(family);
    font.setPixelSize(pixelSize);
    QFontMetrics metrics(font);
    int width = 0;
    for (const auto& line : lines)
        width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(line)));
    const int lineHeight = metrics.lineSpacing();
    QImage image(width + 2 * pixelSize, lineHeight * static_cast<int>(lines.size()) + pixelSize,
                 format);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(foreground);
    int y = pixelSize / 2 + metrics.ascent();
    for (const auto& line : lines) {
        painter.drawText(pixelSize, y, QString::fromStdString(line));
        y += lineHeight;
    }
    return image;
}

void TextImage::save(const std::filesystem::path& file) const {
    render().save(QString::fromStdString(file.string()), "PNG");
}

QImage TableImage::render() const {
    QFont font(family);
    font.setPixelSize(pixelSize);
    QFontMetrics metrics(font);
    std::vector<int> widths;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            widths.resize(std::max(widths.size(), row.size()), 0);
            widths[c] =
                std::max(widths[c], metrics.horizontalAdvance(QString::fromStdString(row[c])));
        }
    const int padding = columnGap / 2, rowHeight = metrics.height() + pixelSize / 2;
    int width = 2;
    for (int w : widths)
        width += w + 2 * padding;
    QImage image(width, rowHeight * static_cast<int>(rows.size()) + 2, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    for (size_t r = 0; r < rows.size(); ++r) {
        const int top = 1 + static_cast<int>(r) * rowHeight;
        const bool bar = selected && *selected == r;
        if (bar)
            painter.fillRect(1, top, width - 2, rowHeight, selection);
        painter.setPen(bar ? Qt::white : foreground);
        int x = 1;
        for (size_t c = 0; c < rows[r].size(); ++c) {
            painter.drawText(x + padding,
                             top + (rowHeight - metrics.height()) / 2 + metrics.ascent(),
                             QString::fromStdString(rows[r][c]));
            x += widths[c] + 2 * padding;
        }
    }
    if (grid) {
        painter.setPen(QColor(200, 200, 200));
        for (size_t r = 0; r <= rows.size(); ++r)
            painter.drawLine(0, static_cast<int>(r) * rowHeight + 1, width,
                             static_cast<int>(r) * rowHeight + 1);
        int x = 1;
        for (int w : widths) {
            painter.drawLine(x, 0, x, image.height());
            x += w + 2 * padding;
        }
        painter.drawLine(x, 0, x, image.height());
    }
    return image;
}

void TableImage::save(const std::filesystem::path& file) const {
    render().save(QString::fromStdString(file.string()), "PNG");
}
