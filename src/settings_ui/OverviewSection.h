#pragma once

#include "settings_ui/FormSection.h"

#include <QString>
#include <optional>

class ActivityIndicator;
class AppModel;
class QLabel;
class QPushButton;
class StatusTextView;

// The top of the form, never disabled: title and status line, the capture button, the
// screen-recording permission, the version and where the licences are.
class OverviewSection : public FormSection {
    Q_OBJECT
public:
    explicit OverviewSection(AppModel& model, QWidget* parent = nullptr);

    // "バージョン 1.4（27）"; "?" for a version that is missing, no build part without a build.
    static QString versionText(const std::optional<QString>& version,
                               const std::optional<QString>& build);

    QPushButton* captureButton() const { return capture_; }
    // Shown only where the desktop has no tray, with the line that says where the settings are.
    QPushButton* quitButton() const { return quit_; }
    QLabel* noTrayHint() const { return noTrayHint_; }
    QPushButton* cancelButton() const { return cancel_; }
    // Why the settings could not be saved; empty hides the line.
    void setSaveError(const QString& message);
    QLabel* saveError() const { return saveError_; }

signals:
    void licensesRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    QLabel* status_;
    ActivityIndicator* busy_;
    QPushButton* cancel_;
    QPushButton* capture_;
    QWidget* permissionRow_;
    StatusTextView* permission_;
    QPushButton* permissionHelp_;
    QPushButton* updateCheck_;
    QLabel* updatesElsewhere_;
    QLabel* saveError_;
    QPushButton* quit_;
    QWidget* quitRow_;
    QLabel* noTrayHint_;
};
