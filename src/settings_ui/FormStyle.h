#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

// The few looks the settings form shares, all following the palette so that a dark desktop and a
// larger scale keep them readable.
namespace FormStyle {

// Relative font sizes of the form's text styles.
constexpr double headline = 1.15;
constexpr double callout = 0.95;
constexpr double caption = 0.85;

// Outside text (paths, CLI messages) is never read as markup.
QLabel* label(const QString& text, QWidget* parent = nullptr);
QLabel* wrappingLabel(const QString& text, QWidget* parent = nullptr);

void setFontScale(QWidget* widget, double scale, bool bold = false);
// Dimmed text in the palette's secondary colour.
void setSecondary(QWidget* widget);
void setTint(QWidget* widget, const QColor& colour);
// The filled, accent-coloured look of the form's main button, in the accent of `source`; called
// again when the palette changes.
void setProminent(QWidget* button, const QPalette& source);

} // namespace FormStyle
