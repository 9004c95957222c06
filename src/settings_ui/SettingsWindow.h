#pragma once

#include "settings_ui/SettingsView.h"

#include <QWidget>

class AppModel;
class QScrollArea;

// The settings window: created once and kept; 560 wide, as tall as its form up to the model's
// height limit (the form scrolls beyond it). It grows and shrinks at its bottom edge and never
// reaches below the usable screen area.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int formWidth = 560;
    static constexpr int fallbackContentHeight = 766;

    explicit SettingsWindow(AppModel& model, QWidget* parent = nullptr);

    // Follows the form's height, capped by the limit; keeps the top edge where it is.
    void fitContent();

    SettingsView* view() const { return view_; }

signals:
    void closing();
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    AppModel& model_;
    QScrollArea* scroll_;
    SettingsView* view_;
};
