/*
 * Draws a ring of fading spokes that turns while the widget is shown. The show and hide events
 * start and stop the timer, each tick advances step_, and paintEvent derives the whole picture
 * from it.
 */
#include "settings_ui/ActivityIndicator.h"

#include <QPainter>

namespace {
constexpr int kSpokes = 8;
}

ActivityIndicator::ActivityIndicator(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

QSize ActivityIndicator::sizeHint() const {
    return {size_, size_};
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = std::min(width(), height()) / 2.0;
    QColor colour = palette().color(QPalette::WindowText);
    for (int i = 0; i < kSpokes; ++i) {
        // Opacity rises from 0.2 at spoke step_ to 1 at the one before it: with step_ 3, spoke 3
        // gives 0/7 and spoke 2 gives 7/7.
        colour.setAlphaF(0.2 + 0.8 * ((i - step_ + kSpokes) % kSpokes) / (kSpokes - 1.0));
        painter.setPen(QPen(colour, radius / 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.rotate(360.0 / kSpokes);
    }
}

void ActivityIndicator::showEvent(QShowEvent*) {
    timer_.start();
}

void ActivityIndicator::hideEvent(QHideEvent*) {
    timer_.stop();
}
