/*
 * Form section for the command-line backend in use: program path, consent to send images, model,
 * fast mode and time limit. Each control writes to the model, not to its neighbours, and refresh()
 * brings the widgets in line on settingsChanged and availabilityStateChanged. The handlers listen
 * to signals that Qt emits for user actions only, so what refresh() sets does not come back as an
 * edit. shownModels_ and shownLimits_ mirror the rows of the two combo boxes and turn a chosen
 * index back into a value.
 */
#include "settings_ui/ExternalServiceSection.h"

#include "appmodel/AppModel.h"
#include "cli/CLILocator.h"
#include "model/PlatformText.h"
#include "settings_ui/EditSettings.h"
#include "settings_ui/FormStyle.h"
#include "settings_ui/RecognitionSection.h"
#include "symbols/SystemSymbol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

namespace {

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString secondsLabel(double seconds) {
    return QLocale::c().toString(seconds, 'g', 6) + QStringLiteral("秒");
}

} // namespace

// Builds the rows in order: the default with an empty id, then a saved choice that the list does
// not contain, then the models. With choice "x" and models a and b the ids are "", "x", "a", "b".
// The choice therefore has a row in every case, which refresh() needs to select it.
std::vector<ExternalServiceSection::Option>
ExternalServiceSection::modelOptions(const std::string& choice,
                                     const std::vector<OCRModel>& models) {
    std::vector<Option> options{{QStringLiteral("CLIの既定モデル"), {}}};
    const bool listed = std::any_of(models.begin(), models.end(),
                                    [&](const OCRModel& m) { return m.id == choice; });
    if (!choice.empty() && !listed)
        options.push_back(
            {QString::fromUtf8(savedUncheckedPrefix) + QString::fromStdString(choice), choice});
    for (const auto& m : models)
        options.push_back({QString::fromStdString(m.name), m.id});
    return options;
}

std::vector<ExternalServiceSection::Limit> ExternalServiceSection::timeLimits(double stored) {
    std::vector<Limit> limits;
    for (double s : {30.0, 90.0, 180.0})
        limits.push_back({secondsLabel(s), s});
    // The record takes any value; one set by hand is shown as it is, in its place by size.
    if (std::none_of(limits.begin(), limits.end(),
                     [&](const Limit& l) { return l.seconds == stored; })) {
        // Goes before the first larger limit: 45 gives 30, 45, 90, 180. With nothing larger, as
        // for 300, find_if returns the end and the value is appended.
        const auto at = std::find_if(limits.begin(), limits.end(),
                                     [&](const Limit& l) { return l.seconds > stored; });
        limits.insert(at, {secondsLabel(stored), stored});
    }
    return limits;
}

ExternalServiceSection::ExternalServiceSection(AppModel& model, QWidget* parent)
    : FormSection({}, parent), model_(model), path_(new QLineEdit),
      choose_(new QPushButton(QStringLiteral("選択…"))), consent_(new QCheckBox),
      model_picker_(new QComboBox), fast_(new QCheckBox(QStringLiteral("Fastモード"))),
      timeout_(new QComboBox), consentFooter_(nullptr), fastReason_(nullptr), usage_(nullptr),
      located_(nullptr) {
    auto* pathRow = new QWidget(this);
    auto* pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    pathLayout->setSpacing(6);
    path_->setParent(pathRow);
    choose_->setParent(pathRow);
    path_->setMinimumWidth(260);
    path_->setAccessibleName(QStringLiteral("CLIのパス"));
    choose_->setAccessibleName(QStringLiteral("CLIのパスを選択…"));
    pathLayout->addWidget(path_, 1);
    pathLayout->addWidget(choose_);
    addRow(QStringLiteral("CLIのパス"), pathRow);

    addRow(consent_);
    model_picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addRow(QStringLiteral("モデル"), model_picker_);
    addRow(fast_);
    addRow(QStringLiteral("待ち時間の上限"), timeout_);

    // The footers must exist before the refresh() at the end of the constructor, which uses these
    // pointers; until here they are null.
    located_ = addFooter();
    consentFooter_ = addFooter();
    consentFooter_->setText(QStringLiteral("送信を許可するまで、この方法では認識しません。"));
    FormStyle::setTint(consentFooter_, SystemSymbol::orange());
    fastReason_ = addFooter();
    usage_ = addFooter();
    usage_->setText(
        QStringLiteral("CLIの既存ログインと契約の利用枠を使います。機密情報を含む範囲には") +
        text(platformText(PlatformTextId::localRecognizerName)) +
        QStringLiteral("を使ってください。"));
    // refresh() never sets the visibility of this footer, so it is shown once here.
    usage_->show();

    // Every edit is a change of the settings, not only the end of editing.
    connect(path_, &QLineEdit::textEdited, this, &ExternalServiceSection::setPath);
    connect(choose_, &QPushButton::clicked, this, [this] {
        auto* dialog = new QFileDialog(window(), QStringLiteral("CLIの実行ファイルを選択"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        // An empty or relative path names no certain folder, so the dialog then keeps its own
        // starting directory.
        const QFileInfo current(path_->text());
        if (current.isAbsolute())
            dialog->setDirectory(current.absolutePath());
        // The chosen file goes through the settings like typed text; refresh() then puts it into
        // the field.
        connect(dialog, &QFileDialog::fileSelected, this, &ExternalServiceSection::setPath);
        dialog->open(); // window-modal, without an event loop of its own
    });
    connect(consent_, &QCheckBox::clicked, this, [this](bool on) {
        editSettings(model_, [&](OCRSettings& s) { s.cloudConsent = on; });
    });
    connect(model_picker_, &QComboBox::activated, this, [this](int index) {
        // The index is valid only while shownModels_ matches the rows, which refresh() ensures by
        // replacing both together.
        if (index < 0 || index >= static_cast<int>(shownModels_.size()))
            return;
        const std::string id = shownModels_[static_cast<size_t>(index)].model;
        editSettings(model_, [&](OCRSettings& s) { s.setModelChoice(id); });
    });
    // Fast mode goes through the model's own setter instead of editSettings().
    connect(fast_, &QCheckBox::clicked, this, [this](bool on) { model_.setFastMode(on); });
    connect(timeout_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(shownLimits_.size()))
            return;
        const double seconds = shownLimits_[static_cast<size_t>(index)].seconds;
        editSettings(model_, [&](OCRSettings& s) { s.timeout = seconds; });
    });

    connect(&model, &AppModel::settingsChanged, this, &ExternalServiceSection::refresh);
    connect(&model, &AppModel::availabilityStateChanged, this, &ExternalServiceSection::refresh);
    refresh();
}

// Writes to the path of the backend selected at this moment; anything but codex uses claudePath.
// refresh() makes the same choice when it reads, and the two must agree.
void ExternalServiceSection::setPath(const QString& path) {
    editSettings(model_, [&](OCRSettings& s) {
        (s.backend == OCRBackend::codex ? s.codexPath : s.claudePath) = path.toStdString();
    });
}

void ExternalServiceSection::refresh() {
    const OCRSettings& s = model_.settings();
    setHeader(QString::fromStdString(title(s.backend)));

    const QString path =
        QString::fromStdString(s.backend == OCRBackend::codex ? s.codexPath : s.claudePath);
    // Only a change from elsewhere is written back, so the cursor stays where the user types.
    if (path_->text() != path)
        path_->setText(path);
    // Looked up again only when the backend or the path changes: it reads folders.
    const QString key = QString::number(static_cast<int>(s.backend)) + path;
    if (key != locatedFor_) {
        locatedFor_ = key;
        // The lookup works on a copy, so nothing it does to its argument can reach the live
        // settings.
        OCRSettings located = s;
        const auto found = CLILocator::resolve(located);
        located_->setText(found ? QStringLiteral("見つかった %1 を使います。")
                                      .arg(QString::fromStdString(found->string()))
                                : QString());
        located_->setVisible(found.has_value());
    }

    const QString consent =
        QStringLiteral("選択範囲の画像を") + provider(s.backend) + QStringLiteral("へ送信");
    consent_->setText(consent);
    consent_->setAccessibleName(consent);
    consent_->setChecked(s.cloudConsent);

    const auto models = model_.models();
    const auto options = modelOptions(s.modelChoice(), models);
    // refresh() also runs for changes that have nothing to do with models, such as a typed path,
    // so the rows are rebuilt only when the options differ.
    if (options != shownModels_) {
        // Clearing and refilling moves the current index through passing values; the blocker keeps
        // those changes from being signalled.
        const QSignalBlocker block(model_picker_);
        model_picker_->clear();
        for (const auto& o : options)
            model_picker_->addItem(o.label);
        shownModels_ = options;
    }
    // Runs even when the rows were kept, since the choice can change while the options stay the
    // same.
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i].model == s.modelChoice()) {
            const QSignalBlocker block(model_picker_);
            model_picker_->setCurrentIndex(static_cast<int>(i));
            break;
        }
    }
    // Without models the box still shows the default or the saved choice, but it cannot be
    // changed.
    model_picker_->setEnabled(!models.empty());

    fast_->setChecked(s.fastMode());
    // Fast mode that is on can always be switched off, even when it no longer fits the model.
    fast_->setEnabled(model_.canUseFast() || s.fastMode());

    const auto limits = timeLimits(s.timeout);
    // The list changes when a value outside the three fixed limits is stored or replaced: going
    // from 45 to 90 removes the 45 row.
    if (limits != shownLimits_) {
        const QSignalBlocker block(timeout_);
        timeout_->clear();
        for (const auto& l : limits)
            timeout_->addItem(l.label);
        shownLimits_ = limits;
    }
    // By label: a stored value that is not a number never equals itself.
    const QString shown = secondsLabel(s.timeout);
    for (size_t i = 0; i < limits.size(); ++i) {
        if (limits[i].label == shown) {
            const QSignalBlocker block(timeout_);
            timeout_->setCurrentIndex(static_cast<int>(i));
        }
    }

    // The warning follows the stored consent, so it disappears once the setting is on, not at the
    // click itself.
    consentFooter_->setVisible(!s.cloudConsent);
    const QString reason = QString::fromStdString(model_.fastReason());
    // An empty reason hides the footer, so no blank line is left in the form.
    fastReason_->setText(reason);
    fastReason_->setVisible(!reason.isEmpty());
}
