#pragma once

#include "platform/Pasteboard.h"

// The desktop clipboard through QClipboard. On X11 this process owns the selection and serves
// it for as long as it runs, which the resident program does. GUI thread.
class QtPasteboard : public Pasteboard {
public:
    void clearContents() override;
    // Reads the text back to confirm the clipboard took it.
    bool setString(const std::string& text) override;
};
