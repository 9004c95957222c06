/*
 * Small helpers that set the text format, font and palette colours of the form's labels and
 * buttons, changing only the widget they are given.
 */
#include "settings_ui/FormStyle.h"

#include <QLabel>
#include <QWidget>

namespace FormStyle {

QLabel* label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

QLabel* wrappingLabel(const QString& text, QWidget* parent) {
    QLabel* l = label(text, parent);
    l->setWordWrap(true);
    return l;
}

void setFontScale(QWidget* widget, double scale, bool bold) {
    QFont font = widget->font();
    // Scales the current size, so calls compound: 10 pt at 0.85 becomes 8.5 pt, and a second call
    // would shrink that again.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    widget->setFont(font);
}

void setSecondary(QWidget* widget) {
    widget->setForegroundRole(QPalette::PlaceholderText);
}

void setTint(QWidget* widget, const QColor& colour) {
    // Replaces the role that setSecondary sets; with that role still in place the tint would not
    // show.
    widget->setForegroundRole(QPalette::WindowText);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

void setProminent(QWidget* button, const QPalette& source) {
    QPalette palette = button->palette();
    // The Disabled group is left alone, so a disabled button keeps its usual look.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, source.color(group, QPalette::Highlight));
        palette.setColor(group, QPalette::ButtonText,
                         source.color(group, QPalette::HighlightedText));
    }
    button->setPalette(palette);
}

} // namespace FormStyle
