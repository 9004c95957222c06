/*
 * Declares a form section that shows the state of an AppModel and passes the user's choices back
 * to it. The model is held by reference, so it must outlive the section.
 */
#pragma once

#include "model/OCRSettingsEnums.h"
#include "settings_ui/FormSection.h"

#include <vector>

class ActivityIndicator;
class AppModel;
class QCheckBox;
class QLabel;
class QPushButton;
class SegmentedPicker;

// The tray icon, starting at login and automatic updates.
class StartupSection : public FormSection {
    Q_OBJECT
public:
    explicit StartupSection(AppModel& model, QWidget* parent = nullptr);

    SegmentedPicker* iconPicker() const { return icons_; }
    QCheckBox* loginToggle() const { return login_; }
    QWidget* loginMessageRow() const { return messageRow_; }
    QWidget* autoUpdateRow() const { return autoUpdateRow_; }
    QLabel* updatesFooter() const { return updatesFooter_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void drawIcons();

    AppModel& model_;
    SegmentedPicker* icons_;
    // The icon of each picker segment, in segment order. Filled in the constructor, and shorter
    // than the full set of icons when an image cannot be made.
    std::vector<MenuBarIcon> iconCases_;
    QCheckBox* login_;
    ActivityIndicator* loginProgress_;
    QWidget* messageRow_;
    QLabel* message_;
    QWidget* autoUpdateRow_;
    QCheckBox* autoUpdate_;
    QLabel* updatesFooter_;
};
