/*
 * Draws lines of text, tables and dialog controls into in-memory images and writes them as PNG
 * files. Each render() measures its strings with QFontMetrics, sizes the image from the results,
 * fills the background and then paints, stepping by the same measures; a changed gap or margin
 * therefore has to change in both the sizing and the painting half. save() renders afresh on each
 * call, so edits to the public fields take effect at the next one.
 */
#include "TextImage.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

QImage TextImage::render() const {
    QFont font(family);
    font.setPixelSize(pixelSize);
    QFontMetrics metrics(font);
    if (vertical) {
        // Every character upright in a square cell, the columns half a cell apart.
        const int cell = pixelSize + pixelSize / 8, column = cell + cell / 2;
        size_t longest = 0;
        // Counted in code points, as the drawing loop below steps, so a character outside the BMP
        // takes one cell and not two.
        for (const auto& line : lines)
            longest = std::max(longest,
                               static_cast<size_t>(QString::fromStdString(line).toUcs4().size()));
        const int columns = static_cast<int>(lines.size());
        QImage image(columns * column + cell, static_cast<int>(longest) * cell + 2 * cell, format);
        // A new QImage's pixels are uninitialised, so the fill has to come before any drawing.
        image.fill(background);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(foreground);
        for (int c = 0; c < columns; ++c) {
            // The first line gets the largest offset and so stands rightmost. With pixelSize 18,
            // cell is 20 and column 30: four lines start at 105, 75, 45 and 15 in an image 140
            // wide, which leaves 15 pixels free on both sides.
            const int left = (columns - 1 - c) * column + cell / 2 + cell / 4;
            int top = cell;
            for (char32_t ch : QString::fromStdString(lines[static_cast<size_t>(c)]).toUcs4()) {
                painter.drawText(QRect(left, top, cell, cell), Qt::AlignCenter,
                                 QString::fromUcs4(&ch, 1));
                top += cell;
            }
        }
        return image;
    }
    int width = 0;
    for (const auto& line : lines)
        width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(line)));
    const int lineHeight = metrics.lineSpacing();
    // The margins keep the size above zero even for a single empty line, which gives a blank image
    // and not a null one.
    QImage image(width + 2 * pixelSize, lineHeight * static_cast<int>(lines.size()) + pixelSize,
                 format);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(foreground);
    // drawText with a point takes the baseline, not the top of the text, hence the ascent.
    int y = pixelSize / 2 + metrics.ascent();
    for (const auto& line : lines) {
        painter.drawText(pixelSize, y, QString::fromStdString(line));
        y += lineHeight;
    }
    return image;
}

void TextImage::save(const std::filesystem::path& file) const {
    // The format is named outright, so the file's extension does not choose it.
    render().save(QString::fromStdString(file.string()), "PNG");
}

QImage TableImage::render() const {
    QFont font(family);
    font.setPixelSize(pixelSize);
    QFontMetrics metrics(font);
    std::vector<int> widths;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            // Rows may differ in length: the list grows to the longest row so far and never
            // shrinks, and new columns start at 0. The painting loop relies on this when it
            // indexes widths by cell.
            widths.resize(std::max(widths.size(), row.size()), 0);
            widths[c] =
                std::max(widths[c], metrics.horizontalAdvance(QString::fromStdString(row[c])));
        }
    const int padding = columnGap / 2, rowHeight = metrics.height() + rowGap;
    // One pixel for each outer edge; the cells start at x = 1.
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
        // An index past the last row matches nothing, and no bar is drawn.
        const bool bar = selected && *selected == r;
        // The bar is filled before the row's text, which it would otherwise cover.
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
    // The grid comes last so that its lines run over the selection bar too.
    if (grid) {
        painter.setPen(QColor(200, 200, 200));
        // One line more than there are rows: the last falls on the image's bottom pixel row, rows
        // * rowHeight + 1.
        for (size_t r = 0; r <= rows.size(); ++r)
            painter.drawLine(0, static_cast<int>(r) * rowHeight + 1, width,
                             static_cast<int>(r) * rowHeight + 1);
        int x = 1;
        for (int w : widths) {
            painter.drawLine(x, 0, x, image.height());
            x += w + 2 * padding;
        }
        // By now x is width - 1, the last pixel column, which closes the right side.
        painter.drawLine(x, 0, x, image.height());
    }
    return image;
}

void TableImage::save(const std::filesystem::path& file) const {
    render().save(QString::fromStdString(file.string()), "PNG");
}

QImage ControlsImage::render() const {
    QFont font(family);
    font.setPixelSize(pixelSize);
    QFontMetrics metrics(font);
    const int rowHeight = metrics.height() * 2, box = metrics.ascent() - 1, margin = pixelSize;
    int width = 0;
    for (const auto& control : controls) {
        // The indicator's room is counted for button rows as well, where it makes up for the gap
        // between two buttons, which is not counted itself.
        int w = box + pixelSize / 2;
        for (const auto& label : control.labels)
            w += metrics.horizontalAdvance(QString::fromStdString(label)) + 2 * pixelSize;
        width = std::max(width, w);
    }
    QImage image(width + 2 * margin, rowHeight * static_cast<int>(controls.size()) + margin,
                 QImage::Format_RGB32);
    image.fill(QColor(239, 239, 239));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    int top = margin / 2;
    for (const auto& control : controls) {
        const int middle = top + rowHeight / 2;
        const QRect indicator(margin, middle - box / 2, box, box);
        // Set again for each control, because the one before leaves its own pen and brush: a box
        // after a checked radio button would be filled black.
        painter.setPen(QColor(120, 120, 120));
        painter.setBrush(Qt::white);
        int x = margin;
        switch (control.kind) {
        case Kind::checkBox:
        case Kind::checkedBox:
            painter.drawRoundedRect(indicator, 2, 2);
            if (control.kind == Kind::checkedBox) {
                painter.setPen(QPen(Qt::black, 2));
                // For a box of 12 the tick runs through (2, 6), (5, 9) and (10, 2), inside the
                // frame.
                painter.drawPolyline(QPolygon({indicator.topLeft() + QPoint(2, box / 2),
                                               indicator.topLeft() + QPoint(box / 2 - 1, box - 3),
                                               indicator.topLeft() + QPoint(box - 2, 2)}));
            }
            x += box + pixelSize / 2;
            break;
        case Kind::radio:
        case Kind::checkedRadio:
            painter.drawEllipse(indicator);
            if (control.kind == Kind::checkedRadio) {
                painter.setBrush(Qt::black);
                painter.drawEllipse(indicator.center(), box / 4, box / 4);
            }
            x += box + pixelSize / 2;
            break;
        // Without an indicator x stays at the margin, where the first button's frame begins.
        case Kind::buttons:
            break;
        }
        for (const auto& label : control.labels) {
            const QString text = QString::fromStdString(label);
            const int w = metrics.horizontalAdvance(text);
            if (control.kind == Kind::buttons) {
                const QRect frame(x, top + 2, w + 2 * pixelSize, rowHeight - 4);
                QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
                fill.setColorAt(0, QColor(252, 252, 252));
                fill.setColorAt(1, QColor(226, 226, 226));
                // Compares addresses, not text, so a later button with the same label stays plain.
                // The loop must keep taking labels by reference for this to work.
                const bool primary = control.primary && &label == &control.labels.front();
                if (primary) {
                    painter.setBrush(QColor(13, 110, 253));
                    painter.setPen(Qt::NoPen);
                    painter.drawRoundedRect(frame, 6, 6);
                } else {
                    painter.setBrush(fill);
                    painter.setPen(QColor(150, 150, 150));
                    painter.drawRoundedRect(frame, 2, 2);
                }
                // The frame was drawn with no pen or a grey one, so the text needs its own.
                painter.setPen(primary ? Qt::white : Qt::black);
                painter.drawText(frame, Qt::AlignCenter, text);
                x += frame.width() + pixelSize / 2;
            } else {
                // x does not advance here: these kinds expect a single label, and a second would
                // be drawn over the first.
                painter.setPen(Qt::black);
                painter.drawText(x, middle - metrics.height() / 2 + metrics.ascent(), text);
            }
        }
        top += rowHeight;
    }
    return image;
}

void ControlsImage::save(const std::filesystem::path& file) const {
    render().save(QString::fromStdString(file.string()), "PNG");
}
