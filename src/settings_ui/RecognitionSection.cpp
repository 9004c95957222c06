/*
 * Ties two pickers, for the backend and for the languages, to the settings in the model and
 * explains under them what stands in the way of the choice. A pick is written through
 * editSettings, and refresh redraws the section from the model whenever its settings or its
 * availability state change, so the pickers are never the source of the state. The supported
 * languages are asked for once, in the constructor, and that answer serves the marks in the list
 * and the later check in refresh.
 */
#include "settings_ui/RecognitionSection.h"

#include "appmodel/AppModel.h"
#include "capture/LanguagePackage.h"
#include "model/LanguageChoice.h"
#include "model/OCRError.h"
#include "model/PlatformText.h"
#include "settings_ui/AvailabilityRow.h"
#include "settings_ui/EditSettings.h"
#include "settings_ui/FormStyle.h"
#include "symbols/SystemSymbol.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <algorithm>

namespace {

// A string_view need not end in a null byte, so its length goes along with the pointer.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// Vision would give "OpenAI" too, so refresh asks only after ruling vision out.
QString provider(OCRBackend backend) {
    return backend == OCRBackend::claude ? QStringLiteral("Anthropic") : QStringLiteral("OpenAI");
}

// An absent function and one that returns no languages both leave supported_ empty;
// knowsSupported_ tells them apart, so that an unknown list marks nothing and reports nothing.
RecognitionSection::RecognitionSection(AppModel& model, SupportedLanguages supported,
                                       QWidget* parent)
    : FormSection(QStringLiteral("文字認識"), parent), model_(model), backend_(new QComboBox),
      languages_(new QComboBox), availability_(new AvailabilityRow(model)),
      languageProblem_(nullptr), footer_(nullptr),
      supported_(supported ? supported() : std::vector<std::string>{}),
      knowsSupported_(static_cast<bool>(supported)) {
    // The enum value travels as item data, so refresh and the handler find a backend by value and
    // not by its place in the list.
    for (OCRBackend b : allCases<OCRBackend>())
        backend_->addItem(QString::fromStdString(title(b)), static_cast<int>(b));
    addRow(QStringLiteral("認識方法"), backend_);

    // A language whose model is not installed stays on offer, marked, so that the choice is not
    // silently narrowed; the reason shows under the section once it is chosen.
    for (const auto& option : LanguageChoice::options()) {
        QString label = text(option.label);
        if (supported && !LanguageChoice::missing(option, supported_).empty())
            label += QStringLiteral("（モデル未導入）");
        languages_->addItem(label, text(option.key));
    }
    addRow(QStringLiteral("認識言語"), languages_);
    availability_->setParent(this);
    addRow(availability_);

    languageProblem_ = addFooter();
    FormStyle::setTint(languageProblem_, SystemSymbol::orange());
    footer_ = addFooter();
    footer_->show();

    // Qt sends activated for the user's picks only, also when the current item is picked again;
    // the backend is then equal and the consent stays.
    connect(backend_, &QComboBox::activated, this, [this](int index) {
        const auto backend = static_cast<OCRBackend>(backend_->itemData(index).toInt());
        editSettings(model_, [&](OCRSettings& s) {
            // Consent names one provider: agreeing to send to OpenAI is no agreement to send to
            // Anthropic. The stored Boolean cannot tell which, so any switch takes it back.
            if (s.backend != backend)
                s.cloudConsent = false;
            // Assigned after the comparison: earlier, old and new would be equal and the consent
            // would outlive a switch.
            s.backend = backend;
        });
    });
    connect(languages_, &QComboBox::activated, this, [this](int index) {
        const std::string key = languages_->itemData(index).toString().toStdString();
        editSettings(model_, [&](OCRSettings& s) { s.languages = LanguageChoice::languages(key); });
    });
    connect(&model, &AppModel::settingsChanged, this, &RecognitionSection::refresh);
    connect(&model, &AppModel::availabilityStateChanged, this, &RecognitionSection::refresh);
    refresh();
}

void RecognitionSection::refresh() {
    const OCRSettings& s = model_.settings();
    const QSignalBlocker b1(backend_), b2(languages_);
    backend_->setCurrentIndex(backend_->findData(static_cast<int>(s.backend)));
    const QString key = QString::fromStdString(LanguageChoice::key(s.languages));
    // A key that no option carries gives index -1, which leaves the picker without a selection.
    languages_->setCurrentIndex(languages_->findData(key));

    QString problem;
    // The local list says nothing about a CLI backend. Only the first missing language is named:
    // with A, B and C chosen and only A supported, the text is about B.
    if (knowsSupported_ && s.backend == OCRBackend::vision) {
        for (const auto& code : s.languages) {
            if (std::find(supported_.begin(), supported_.end(), code) == supported_.end()) {
                problem = QString::fromUtf8(missingLanguage(code).what());
                break;
            }
        }
    }
    // Said once: the availability row may already show the same failure.
    const AvailabilityState& state = model_.availabilityState();
    // The texts are compared, so an unavailability with another reason leaves both messages
    // visible.
    if (state.phase == AvailabilityState::Phase::unavailable &&
        state.message == problem.toStdString())
        problem.clear();
    languageProblem_->setText(problem);
    languageProblem_->setVisible(!problem.isEmpty());

    footer_->setText(s.backend == OCRBackend::vision
                         ? text(platformText(PlatformTextId::localProcessingFooter))
                         : provider(s.backend) +
                               QStringLiteral("のCLIに、選択範囲の画像を送って認識します。"));
}
