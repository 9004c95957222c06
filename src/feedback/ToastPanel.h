#pragma once

#include "feedback/ToastMessage.h"

#include <QWidget>

// The toast's window: a small translucent panel that never takes focus and lets clicks pass to
// whatever lies below it.
class ToastPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 330;
    static constexpr int height = 54;

    explicit ToastPanel(const ToastMessage& message);

    const ToastMessage& message() const { return message_; }
    // The title as laid out: at most two lines, the second cut with an ellipsis when needed.
    QStringList titleLines() const { return lines_; }
    // The symbol's colour: green for a success, orange for anything else.
    QColor symbolTint() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF titleRect() const;
    ToastMessage message_;
    QStringList lines_;
};
