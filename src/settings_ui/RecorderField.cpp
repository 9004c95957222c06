/*
 * Sorts the key presses of a recording into calls of picked, cancelled or beep. A press passes
 * through event, which claims it from the window's shortcuts, then keyPressEvent, then record.
 * Nothing here ends the recording: the owner does that with setRecording(false), usually from one
 * of the callbacks.
 */
#include "settings_ui/RecorderField.h"

#include "shortcut/ShortcutEvent.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// A modifier pressed on its way to a combination is no attempt of its own.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

} // namespace

RecorderField::RecorderField(Reader reader, QWidget* parent)
    : QLabel(parent), beep([] { QApplication::beep(); }), reader_(std::move(reader)) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // Matches the initial recording_ of false; setRecording changes the two together.
    setFocusPolicy(Qt::NoFocus);
}

void RecorderField::setRecording(bool recording) {
    recording_ = recording;
    // Only a recording field can hold the focus.
    setFocusPolicy(recording ? Qt::StrongFocus : Qt::NoFocus);
    // A new policy does not take away a focus already held, so it is given up explicitly.
    if (!recording && hasFocus())
        clearFocus();
}

bool RecorderField::event(QEvent* event) {
    // Accepting the override hands the press to keyPressEvent instead of the window's commands.
    if (event->type() == QEvent::ShortcutOverride && recording_) {
        event->accept();
        return true;
    }
    return QLabel::event(event);
}

void RecorderField::keyPressEvent(QKeyEvent* event) {
    if (!recording_) {
        // Ignored, the press goes on to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
    record(*event);
}

void RecorderField::record(const QKeyEvent& event) {
    // Tested before the reader and without regard to modifiers, so Ctrl+Escape cancels as well and
    // neither can become a shortcut.
    if (event.key() == Qt::Key_Escape) {
        if (cancelled)
            cancelled();
        return;
    }
    if (isModifierKey(event.key()))
        return;
    std::optional<Shortcut> shortcut = reader_ ? reader_(event) : ShortcutEvent::from(event);
    if (!shortcut) {
        if (beep)
            beep();
        return;
    }
    if (picked)
        picked(*shortcut);
}
