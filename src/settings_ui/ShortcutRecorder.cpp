#include "settings_ui/ShortcutRecorder.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

ShortcutRecorder::ShortcutRecorder(RecorderField::Reader reader, QWidget* parent)
    : QWidget(parent), field_(new RecorderField(std::move(reader), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field_);
    setFixedSize(fieldWidth, fieldHeight);

    field_->picked = [this](const Shortcut& shortcut) {
        if (picked)
            picked(shortcut);
        if (setRecording)
            setRecording(false);
    };
    field_->cancelled = [this] {
        if (setRecording)
            setRecording(false);
    };
}

void ShortcutRecorder::sync(bool recording, const QString& label) {
    field_->setText(recording ? QStringLiteral("キーを入力…") : label);
    // A label in the desktops' words ("Ctrl+Shift+Alt+Super+T") is wider than the usual field.
    constexpr int padding = 16;
    setFixedWidth(
        std::max(fieldWidth, field_->fontMetrics().horizontalAdvance(field_->text()) + padding));
    field_->setAccessibleDescription(field_->text());
    field_->setRecording(recording);
    if (recording) {
        // On the next turn, once the state has settled; a field in no shown window stays as is.
        QTimer::singleShot(0, field_, [field = QPointer<RecorderField>(field_)] {
            if (field && field->recording() && field->isVisible())
                field->setFocus(Qt::OtherFocusReason);
        });
    }
}
