/*
 * Declares the settings group for copy announcements: the constructor builds the widgets,
 * refresh() brings them in line with the model, and the accessors lend out the controls for use by
 * others.
 */
#pragma once

#include "settings_ui/FormSection.h"

class AppModel;
class ActivityIndicator;
class QCheckBox;
class QLabel;
class QPushButton;
class SegmentedPicker;
class StatusTextView;

// How a successful copy is announced, and the notification permission it may need.
class FeedbackSection : public FormSection {
    Q_OBJECT
public:
    explicit FeedbackSection(AppModel& model, QWidget* parent = nullptr);

    SegmentedPicker* picker() const { return picker_; }
    QCheckBox* previewToggle() const { return preview_; }
    QWidget* permissionRow() const { return permissionRow_; }
    ActivityIndicator* permissionPending() const { return pending_; }
    StatusTextView* permissionStatus() const { return permission_; }
    QPushButton* permissionHelp() const { return help_; }
    QLabel* footer() const { return footer_; }

private:
    // Runs at the end of construction and again on each settings or notification permission
    // signal.
    void refresh();

    // Held by reference, so the model must outlive this section.
    AppModel& model_;
    SegmentedPicker* picker_;
    QCheckBox* preview_;
    QWidget* previewRow_;
    QWidget* permissionRow_;
    ActivityIndicator* pending_;
    StatusTextView* permission_;
    QPushButton* help_;
    QLabel* footer_;
};
