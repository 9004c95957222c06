#pragma once

#include "model/OCRSettings.h"
#include "settings_ui/RecognitionSection.h"
#include "settings_ui/RecorderField.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class AppModel;
class ExternalServiceSection;
class FeedbackSection;
class OverviewSection;
class ShortcutSection;
class StartupSection;

// The settings form. Every control reads the model and writes its settings or calls one of its
// action slots; after each change of the settings the form asks for them to be saved, and when
// the backend, its CLI path or the languages changed it first restarts the availability check.
// It reports the height its content needs at the form's width.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int formWidth = 560;
    // The height assumed before the content has been measured.
    static constexpr int fallbackContentHeight = 766;

    struct Options {
        // The languages the local recogniser can serve; the installed models when absent.
        RecognitionSection::SupportedLanguages supportedLanguages;
        // How the recorder reads a key press; the keyboard layout's reading when absent.
        RecorderField::Reader readShortcut;
        // Why the last save failed, read after each save; the standard store's when absent.
        std::function<std::optional<std::string>()> lastSaveError;
    };

    explicit SettingsView(AppModel& model, QWidget* parent = nullptr)
        : SettingsView(model, Options{}, parent) {}
    SettingsView(AppModel& model, Options options, QWidget* parent = nullptr);

    // The height the content needs at the form's width, rounded up to whole pixels.
    int contentHeight() const { return contentHeight_; }

    OverviewSection* overview() const { return overview_; }
    RecognitionSection* recognition() const { return recognition_; }
    ExternalServiceSection* externalService() const { return externalService_; }
    ShortcutSection* shortcut() const { return shortcut_; }
    FeedbackSection* feedback() const { return feedback_; }
    StartupSection* startup() const { return startup_; }

signals:
    void contentHeightChanged(int height);
    // "こちら" under the overview: the about panel with the licences.
    void licensesRequested();
    // The copy notification is no longer wanted: withdraw one that waits for its delivery.
    void pendingNotificationCancelled();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void settingsChanged();
    void measure();

    AppModel& model_;
    std::function<std::optional<std::string>()> lastSaveError_;
    OCRSettings last_;
    bool lastRecording_;
    int contentHeight_ = fallbackContentHeight;
    OverviewSection* overview_;
    QWidget* group_;
    RecognitionSection* recognition_;
    ExternalServiceSection* externalService_;
    ShortcutSection* shortcut_;
    FeedbackSection* feedback_;
    StartupSection* startup_;
};
