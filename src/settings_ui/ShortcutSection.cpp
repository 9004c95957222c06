/*
 * Shows the shortcut for starting a selection, lets the user record or clear it, and explains its
 * state underneath. The controls write to the model through setRecording and shortcutAction, and
 * refresh redraws all of them from the model after any of four signals. Errors, hints and the note
 * on a line to add by hand thus follow the model alone.
 */
#include "settings_ui/ShortcutSection.h"

#include "appmodel/AppModel.h"
#include "model/PlatformText.h"
#include "settings_ui/FormStyle.h"
#include "settings_ui/ShortcutRecorder.h"
#include "symbols/SystemSymbol.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// footer_ and note_ are null until addFooter creates them, and refresh uses both, so it may first
// run at the end of the constructor.
ShortcutSection::ShortcutSection(AppModel& model, RecorderField::Reader reader, QWidget* parent)
    : FormSection(QStringLiteral("ショートカット"), parent), model_(model),
      recorder_(new ShortcutRecorder(std::move(reader))), change_(new QPushButton),
      clear_(new QPushButton(QStringLiteral("解除"))), footer_(nullptr),
      lineRow_(new QWidget(this)), noteLine_(new QLineEdit),
      copy_(new QPushButton(QStringLiteral("コピー"))), note_(nullptr) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    recorder_->setParent(row);
    change_->setParent(row);
    clear_->setParent(row);
    layout->addWidget(recorder_, 0, Qt::AlignVCenter);
    layout->addWidget(change_, 0, Qt::AlignVCenter);
    layout->addWidget(clear_, 0, Qt::AlignVCenter);
    recorder_->field()->setAccessibleName(QStringLiteral("範囲選択を開始"));
    addRow(QStringLiteral("範囲選択を開始"), row);
    // The line to add by hand, whole and selectable, with a button that copies it.
    auto* lineLayout = new QHBoxLayout(lineRow_);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(8);
    noteLine_->setParent(lineRow_);
    noteLine_->setReadOnly(true);
    noteLine_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    noteLine_->setAccessibleName(QStringLiteral("追加する行"));
    copy_->setParent(lineRow_);
    copy_->setAccessibleName(QStringLiteral("追加する行をコピー"));
    lineLayout->addWidget(noteLine_, 1);
    lineLayout->addWidget(copy_);
    addRow(lineRow_);
    lineRow_->hide();
    footer_ = addFooter();
    note_ = addFooter();
    // Copies from the field itself, so the clipboard gets exactly the line on display.
    connect(copy_, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(noteLine_->text()); });

    recorder_->setRecording = [this](bool on) { model_.setRecording(on); };
    // The recorder calls this before it ends the recording, so the action runs while the model is
    // still recording.
    recorder_->picked = [this](const Shortcut& shortcut) {
        if (model_.shortcutAction)
            model_.shortcutAction(shortcut);
    };
    // One button starts and stops the recording; refresh gives it the matching label.
    connect(change_, &QPushButton::clicked, this,
            [this] { model_.setRecording(!model_.recording()); });
    connect(clear_, &QPushButton::clicked, this, [this] {
        // The recording ends first, so the field no longer takes keys when the shortcut is
        // removed; nullopt stands for no shortcut.
        model_.setRecording(false);
        if (model_.shortcutAction)
            model_.shortcutAction(std::nullopt);
    });

    // The loop works because the four signals share one signature; one with other parameters would
    // need its own connect.
    for (auto signal : {&AppModel::settingsChanged, &AppModel::recordingChanged,
                        &AppModel::shortcutErrorChanged, &AppModel::shortcutNoteChanged})
        connect(&model, signal, this, &ShortcutSection::refresh);
    refresh();
}

void ShortcutSection::refresh() {
    const auto& shortcut = model_.settings().shortcut;
    const bool recording = model_.recording();
    recorder_->sync(recording, shortcut ? QString::fromStdString(shortcut->displayLabel())
                                        : QStringLiteral("未設定"));
    change_->setText(recording ? QStringLiteral("中止") : QStringLiteral("変更"));
    change_->setAccessibleName(recording ? QStringLiteral("記録を中止")
                                         : QStringLiteral("ショートカットを変更"));
    clear_->setAccessibleName(QStringLiteral("ショートカットを解除"));
    // Stays enabled during a recording even without a shortcut, because clearing also ends the
    // recording.
    clear_->setEnabled(shortcut.has_value() || recording);

    QString text;
    QColor tint;
    // An error outranks the recording hint, and that outranks the hint for an unset shortcut. With
    // a shortcut set, no error and no recording, the text stays empty and the footer is hidden.
    if (const auto& error = model_.shortcutError()) {
        text = *error;
        tint = SystemSymbol::orange();
    } else if (recording) {
        const auto hint = platformText(PlatformTextId::recorderHint);
        text = QString::fromUtf8(hint.data(), static_cast<qsizetype>(hint.size()));
    } else if (!shortcut) {
        const auto hint = platformText(PlatformTextId::alternativeStartHintUnset);
        text = QString::fromUtf8(hint.data(), static_cast<qsizetype>(hint.size()));
    }
    footer_->setText(text);
    footer_->setVisible(!text.isEmpty());

    const auto& note = model_.shortcutNote();
    // The note concerns the shortcut in force, so it disappears while a new one is being recorded
    // or when none is set.
    const bool noted = note && shortcut && !recording;
    note_->setText(noted ? QString::fromStdString(note->text) : QString());
    // noted is tested first because note may hold nothing to read. Text and line show
    // independently: a note with only a line shows the row without a text.
    note_->setVisible(noted && !note->text.empty());
    noteLine_->setText(noted ? QString::fromStdString(note->line) : QString());
    lineRow_->setVisible(noted && !note->line.empty());
    // Only an error sets a tint. Otherwise the label's own palette is cleared first, so the
    // secondary style starts from the inherited colours.
    if (tint.isValid()) {
        FormStyle::setTint(footer_, tint);
    } else {
        footer_->setPalette(QPalette());
        FormStyle::setSecondary(footer_);
    }
}
