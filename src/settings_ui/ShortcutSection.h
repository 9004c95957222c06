#pragma once

#include "settings_ui/FormSection.h"
#include "settings_ui/RecorderField.h"

class AppModel;
class QLabel;
class QLineEdit;
class QPushButton;
class ShortcutRecorder;

// Records, changes or clears the global capture shortcut; shows why a registration failed, and
// where the desktop keeps it or the line the user adds where no program may bind keys.
class ShortcutSection : public FormSection {
    Q_OBJECT
public:
    ShortcutSection(AppModel& model, RecorderField::Reader reader, QWidget* parent = nullptr);

    ShortcutRecorder* recorder() const { return recorder_; }
    QPushButton* changeButton() const { return change_; }
    QPushButton* clearButton() const { return clear_; }
    QLabel* footer() const { return footer_; }
    QLabel* note() const { return note_; }
    QLineEdit* noteLine() const { return noteLine_; }
    QPushButton* copyButton() const { return copy_; }

private:
    void refresh();

    AppModel& model_;
    ShortcutRecorder* recorder_;
    QPushButton* change_;
    QPushButton* clear_;
    QLabel* footer_;
    QWidget* lineRow_;
    QLineEdit* noteLine_;
    QPushButton* copy_;
    QLabel* note_;
};
