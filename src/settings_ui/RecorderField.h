#pragma once

#include "model/Shortcut.h"

#include <QLabel>
#include <functional>
#include <optional>

class QKeyEvent;

// The field in which a new global shortcut is pressed. Idle, it only shows text: it takes no
// focus and ignores keys. Recording, it takes the focus, consumes every key press including the
// window's own key commands (Ctrl+Q must not quit), and turns the first acceptable combination
// into a Shortcut; Escape cancels, anything else beeps and recording goes on.
class RecorderField : public QLabel {
    Q_OBJECT
public:
    // Reads a key press as a shortcut; nothing when it cannot be one.
    using Reader = std::function<std::optional<Shortcut>(const QKeyEvent&)>;

    explicit RecorderField(Reader reader, QWidget* parent = nullptr);

    bool recording() const { return recording_; }
    void setRecording(bool recording);

    std::function<void(const Shortcut&)> picked;
    std::function<void()> cancelled;
    // The alert for a combination that cannot be a shortcut.
    std::function<void()> beep;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Handles a key press while recording; every one is consumed.
    void record(const QKeyEvent& event);

    Reader reader_;
    bool recording_ = false;
};
