#include "platform/linux/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

QClipboard* clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::clipboard()
               : nullptr;
}

} // namespace

void QtPasteboard::clearContents() {
    if (auto* board = clipboard())
        board->clear(QClipboard::Clipboard);
}

bool QtPasteboard::setString(const std::string& text) {
    auto* board = clipboard();
    if (!board)
        return false;
    // TODO: on Wayland Qt can write the clipboard only while one of our windows has focus, which a
    // tray program rarely has; hand the text to wl-copy through CLIProcess once that runner lands.
    // Until then the read-back below reports the failure honestly.
    const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    board->setText(value, QClipboard::Clipboard);
    return board->text(QClipboard::Clipboard) == value;
}
