/*
 * Shows a short message in a small frameless window that takes neither focus nor input. The
 * constructor fixes the size and wraps the title once; painting then draws the rounded background,
 * the symbol and the stored lines. Wrapping and painting share titleFont() and titleRect(), so the
 * lines fit the area they were measured for.
 */
#include "feedback/ToastPanel.h"

#include "symbols/SystemSymbol.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

constexpr qreal inset = 14;
constexpr qreal symbolSize = 20;
constexpr qreal spacing = 10;
constexpr qreal cornerRadius = 12;

QFont titleFont() {
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}

// Wraps at word (or, for Japanese, character) boundaries and keeps two lines, eliding the end of
// the second when more text follows.
QStringList wrapped(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the line's length is read and before the next line is
        // created, since both depend on where this one ends.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The rest of the text goes on the last line, elided if it does not fit.
            const QString rest = text.mid(line.textStart());
            // simplified() turns line breaks in the rest into spaces, so it stays a single line.
            // Text that fits comes back without an ellipsis.
            lines << QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

ToastPanel::ToastPanel(const ToastMessage& message)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
      message_(message) {
    // Showing the toast must not take the keyboard from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without this the corners outside the rounded background would not be see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(width, height);
    setAccessibleName(message.title);
    lines_ = wrapped(message.title, titleFont(), titleRect().width());
}

QColor ToastPanel::symbolTint() const {
    return message_.symbol == "checkmark.circle.fill" ? SystemSymbol::green()
                                                      : SystemSymbol::orange();
}

QRectF ToastPanel::titleRect() const {
    // The title starts at 14 + 20 + 10 = 44 and ends 14 before the right edge. The symbol's column
    // is kept free even when no symbol is found.
    const qreal left = inset + symbolSize + spacing;
    return QRectF(left, 0, width - left - inset, height);
}

void ToastPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(background, QColor(30, 30, 30, 215));

    if (auto symbol = SystemSymbol::named(message_.symbol)) {
        const QRectF target(inset, (height - symbolSize) / 2, symbolSize, symbolSize);
        painter.drawImage(target, symbol->image(devicePixelRatioF(), symbolTint()));
    }

    painter.setFont(titleFont());
    painter.setPen(QColor(245, 245, 245));
    const QRectF area = titleRect();
    const qreal lineHeight = QFontMetricsF(titleFont()).lineSpacing();
    // Centres the block of lines: with a line height of 16, one line starts 8 above the middle and
    // two lines start 16 above it.
    qreal y = area.center().y() - lineHeight * lines_.size() / 2;
    for (const auto& line : lines_) {
        painter.drawText(QRectF(area.left(), y, area.width(), lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += lineHeight;
    }
}
