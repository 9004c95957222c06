#pragma once

#include "settings_ui/FormSection.h"
#include "settings_ui/RecorderField.h"

class AppModel;
class QLabel;
class QPushButton;
class ShortcutRecorder;

// Records, changes or clears the global capture shortcut; shows why a registration failed.
class ShortcutSection : public FormSection {
    Q_OBJECT
public:
    ShortcutSection(AppModel& model, RecorderField::Reader reader, QWidget* parent = nullptr);

    ShortcutRecorder* recorder() const { return recorder_; }
    QPushButton* changeButton() const { return change_; }
    QPushButton* clearButton() const { return clear_; }
    QLabel* footer() const { return footer_; }

private:
    void refresh();

    AppModel& model_;
    ShortcutRecorder* recorder_;
    QPushButton* change_;
    QPushButton* clear_;
    QLabel* footer_;
};
