#pragma once

#include "model/OCRSettingsEnums.h"
#include "settings_ui/FormSection.h"

#include <functional>
#include <string>
#include <vector>

class AppModel;
class AvailabilityRow;
class QComboBox;
class QLabel;

// The backend, the languages of the local recogniser and the availability of the chosen backend.
class RecognitionSection : public FormSection {
    Q_OBJECT
public:
    // The language codes the local recogniser can serve on this machine.
    using SupportedLanguages = std::function<std::vector<std::string>()>;

    RecognitionSection(AppModel& model, SupportedLanguages supported, QWidget* parent = nullptr);

    QComboBox* backendPicker() const { return backend_; }
    QComboBox* languagePicker() const { return languages_; }
    AvailabilityRow* availability() const { return availability_; }
    QLabel* footer() const { return footer_; }
    QLabel* languageProblem() const { return languageProblem_; }

private:
    void refresh();

    AppModel& model_;
    QComboBox* backend_;
    QComboBox* languages_;
    AvailabilityRow* availability_;
    QLabel* languageProblem_;
    QLabel* footer_;
    std::vector<std::string> supported_;
    bool knowsSupported_;
};

// "Anthropic" for Claude Code, else "OpenAI".
QString provider(OCRBackend backend);
