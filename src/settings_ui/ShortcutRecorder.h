#pragma once

#include "settings_ui/RecorderField.h"

#include <QString>
#include <QWidget>
#include <functional>

// Hosts the recorder field in the form and keeps it in step with the shared "recording" state:
// the field shows the shortcut's label, or the prompt while it records. A picked shortcut and
// Escape both end the recording through the binding.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    // The narrowest the field gets; it widens to show the whole label.
    static constexpr int fieldWidth = 120;
    static constexpr int fieldHeight = 24;

    explicit ShortcutRecorder(RecorderField::Reader reader, QWidget* parent = nullptr);

    // Brings the field in line with the state; called whenever the recording or the label
    // changes.
    void sync(bool recording, const QString& label);

    RecorderField* field() const { return field_; }

    // The binding's write side.
    std::function<void(bool)> setRecording;
    std::function<void(const Shortcut&)> picked;

private:
    RecorderField* field_;
};
