#pragma once

#include "feedback/ToastMessage.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

class ToastPanel;

// Owns the one toast on screen: bottom right of the available area of the screen under the
// pointer (the primary one when none is), gone after its time unless a newer toast replaced it
// first. GUI thread.
class ToastPresenter : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{2500};

    explicit ToastPresenter(QObject* parent = nullptr,
                            std::chrono::milliseconds duration = defaultDuration);
    ~ToastPresenter() override;

    void show(const ToastMessage& message);
    void hide();

    // The toast on screen, if any.
    ToastPanel* panel() const { return panel_.get(); }

private:
    std::chrono::milliseconds duration_;
    std::unique_ptr<ToastPanel> panel_;
    QTimer dismissal_;
};
