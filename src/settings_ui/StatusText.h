#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

// A status line of the settings form: a symbol in a colour, then the title exactly as given.
struct StatusText {
    QString title;
    QString systemImage;
    QColor tint;

    bool operator==(const StatusText&) const = default;
};

class StatusTextView : public QWidget {
    Q_OBJECT
public:
    static constexpr int symbolSize = 16;

    explicit StatusTextView(const StatusText& status, QWidget* parent = nullptr);

    const StatusText& status() const { return status_; }
    void setStatus(const StatusText& status);

    QLabel* symbolLabel() const { return symbol_; }
    QLabel* titleLabel() const { return title_; }

private:
    StatusText status_;
    QLabel* symbol_;
    QLabel* title_;
};
