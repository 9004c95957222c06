#include "feedback/ToastPresenter.h"

#include "feedback/ToastPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

ToastPresenter::ToastPresenter(QObject* parent, std::chrono::milliseconds duration)
    : QObject(parent), duration_(duration) {
    dismissal_.setSingleShot(true);
    dismissal_.setTimerType(Qt::PreciseTimer);
    connect(&dismissal_, &QTimer::timeout, this, &ToastPresenter::hide);
}

ToastPresenter::~ToastPresenter() {
    hide();
}

void ToastPresenter::show(const ToastMessage& message) {
    hide();
    panel_ = std::make_unique<ToastPanel>(message);
    // The pointer ends a drag inside the selection: the toast shows where the user looks.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // 20 px from the right edge, 24 px above the bottom of the available area.
        panel_->move(area.x() + area.width() - ToastPanel::width - 20,
                     area.y() + area.height() - ToastPanel::height - 24);
    }
    panel_->show();

    // Restarting cancels the previous toast's dismissal, so a newer toast stays its full time.
    dismissal_.start(duration_);
}

void ToastPresenter::hide() {
    dismissal_.stop();
    if (panel_) {
        panel_->close();
        panel_.reset();
    }
}
