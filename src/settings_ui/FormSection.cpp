/*
 * Lays out one settings group as a header label, a painted box that holds the rows, and a column
 * of footer lines. The constructor makes this frame; callers then append with addRow and
 * addFooter, so the order of calls is the order on screen.
 */
#include "settings_ui/FormSection.h"

#include "settings_ui/FormStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The rounded box behind a section's rows, in the palette's base colour.
class GroupBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The inset of half a unit keeps the outline inside the widget: 100 by 40 gives a path
        // from (0.5, 0.5) to (99.5, 39.5), so a pen one unit wide is not cut off at the edges.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // Lighter than the window in a dark palette, as the fields inside are drawn in Base.
        const QColor window = palette().color(QPalette::Window);
        painter.fillPath(path, window.lightness() < 128 ? window.lighter(125)
                                                        : palette().color(QPalette::Base));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawPath(path);
    }
};

constexpr const char* kRowLabel = "formRowLabel";

} // namespace

FormSection::FormSection(const QString& header, QWidget* parent)
    : QWidget(parent), header_(FormStyle::label(header, this)), rows_(nullptr),
      footer_(new QVBoxLayout) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    FormStyle::setFontScale(header_, 1.0, true);
    // The layout skips a hidden widget, so an empty header leaves no gap above the box.
    header_->setVisible(!header.isEmpty());
    outer->addWidget(header_);

    auto* box = new GroupBox(this);
    rows_ = new QVBoxLayout(box);
    rows_->setContentsMargins(12, 10, 12, 10);
    rows_->setSpacing(10);
    outer->addWidget(box);

    footer_->setContentsMargins(4, 0, 4, 0);
    footer_->setSpacing(4);
    outer->addLayout(footer_);
}

void FormSection::setHeader(const QString& header) {
    header_->setText(header);
    header_->setVisible(!header.isEmpty());
}

QWidget* FormSection::addRow(const QString& label, QWidget* content) {
    auto* row = new QWidget(rows_->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel* name = FormStyle::label(label, row);
    name->setObjectName(kRowLabel);
    name->setBuddy(content);
    layout->addWidget(name, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignVCenter);
    // A name the caller set before adding the row wins over the label.
    if (content->accessibleName().isEmpty())
        content->setAccessibleName(label);
    rows_->addWidget(row);
    return row;
}

QWidget* FormSection::addRow(QWidget* content) {
    // The layout reparents content to the box, which owns it from then on.
    rows_->addWidget(content);
    return content;
}

QLabel* FormSection::addFooter() {
    QLabel* line = FormStyle::wrappingLabel({}, this);
    FormStyle::setSecondary(line);
    FormStyle::setFontScale(line, FormStyle::caption);
    // Setting text does not reveal the line; the caller shows it when there is something to say.
    line->hide();
    footer_->addWidget(line);
    return line;
}

void FormSection::addFooter(QWidget* content) {
    footer_->addWidget(content);
}
