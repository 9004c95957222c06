/*
 * Puts a symbol beside a wrapping title; setStatus() fills both, for the constructor and for later
 * changes.
 */
#include "settings_ui/StatusText.h"

#include "symbols/SystemSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

StatusTextView::StatusTextView(const StatusText& status, QWidget* parent)
    : QWidget(parent), symbol_(new QLabel(this)), title_(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    symbol_->setFixedSize(symbolSize, symbolSize);
    // Verbatim: a title such as an error text is never read as markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(symbol_, 0, Qt::AlignVCenter);
    layout->addWidget(title_, 1);
    setStatus(status);
}

void StatusTextView::setStatus(const StatusText& status) {
    status_ = status;
    title_->setText(status.title);
    setAccessibleName(status.title);
    if (auto symbol = SystemSymbol::named(status.systemImage)) {
        const qreal scale = devicePixelRatioF();
        QImage image = symbol->image(scale * symbolSize / symbol->size().width(), status.tint);
        // Replaces the ratio set by image(). For a symbol 20 wide on a 2x screen the scale is 2 *
        // 16 / 20 = 1.6, which gives 32 pixels; at ratio 2 they show as 16.
        image.setDevicePixelRatio(scale);
        symbol_->setPixmap(QPixmap::fromImage(image));
    } else {
        // An unknown symbol name leaves the label blank but at its fixed size, so the title does
        // not shift.
        symbol_->clear();
    }
}
