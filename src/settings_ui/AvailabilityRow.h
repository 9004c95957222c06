#pragma once

#include <QString>
#include <QWidget>
#include <chrono>

class ActivityIndicator;
class AppModel;
class QLabel;
class QPushButton;

// The availability check of the chosen backend: its phase as a symbol, its message, when it ran,
// and the button that starts, repeats or stops it.
class AvailabilityRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int symbolWidth = 18;

    explicit AvailabilityRow(AppModel& model, QWidget* parent = nullptr);

    // "{time}に確認" in the user's short time format.
    static QString checkedText(std::chrono::system_clock::time_point checkedAt);

    QLabel* message() const { return message_; }
    QLabel* detail() const { return detail_; }
    QPushButton* button() const { return button_; }
    // The name of the symbol shown, empty while the progress indicator turns.
    const QString& symbolName() const { return symbolName_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void pressed();

    AppModel& model_;
    ActivityIndicator* progress_;
    QLabel* symbol_;
    QLabel* message_;
    QLabel* detail_;
    QPushButton* button_;
    QString symbolName_;
};
