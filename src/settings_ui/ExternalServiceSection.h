#pragma once

#include "cli/OCRModel.h"
#include "settings_ui/FormSection.h"

#include <QString>
#include <string>
#include <vector>

class AppModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The CLI of the chosen backend: its path, the consent to send images out, the model, Fast mode
// and the time limit. Shown only while a CLI backend is chosen.
class ExternalServiceSection : public FormSection {
    Q_OBJECT
public:
    static constexpr const char* savedUncheckedPrefix = "保存済み・未確認：";

    struct Option {
        QString label;
        std::string model; // the identifier stored; empty for the CLI's default
        bool operator==(const Option&) const = default;
    };
    // The model picker's entries for a stored choice and the models of the last check.
    static std::vector<Option> modelOptions(const std::string& choice,
                                            const std::vector<OCRModel>& models);

    struct Limit {
        QString label;
        double seconds;
        // By label, which the value decides: a value that is not a number still equals itself.
        bool operator==(const Limit& other) const { return label == other.label; }
    };
    // 30, 90 and 180 seconds, and a stored value that is none of them as an entry of its own.
    static std::vector<Limit> timeLimits(double stored);

    explicit ExternalServiceSection(AppModel& model, QWidget* parent = nullptr);

    QLineEdit* pathField() const { return path_; }
    QCheckBox* consentToggle() const { return consent_; }
    QComboBox* modelPicker() const { return model_picker_; }
    QCheckBox* fastToggle() const { return fast_; }
    QComboBox* timeLimitPicker() const { return timeout_; }
    QLabel* consentFooter() const { return consentFooter_; }
    QLabel* fastReasonFooter() const { return fastReason_; }
    // Which CLI runs where the settings name none that exists; hidden otherwise.
    QLabel* locatedFooter() const { return located_; }

private:
    void refresh();
    void setPath(const QString& path);

    AppModel& model_;
    QLineEdit* path_;
    QPushButton* choose_;
    QCheckBox* consent_;
    QComboBox* model_picker_;
    QCheckBox* fast_;
    QComboBox* timeout_;
    QLabel* consentFooter_;
    QLabel* fastReason_;
    QLabel* usage_;
    QLabel* located_;
    QString locatedFor_; // the backend and path that located_ speaks of
    std::vector<Option> shownModels_;
    std::vector<Limit> shownLimits_;
};
