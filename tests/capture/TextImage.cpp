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
