#pragma once

#include "platform/Pasteboard.h"

// The desktop clipboard through QClipboard. On X11 this process owns the selection and serves
// it for as long as it runs, which the resident program does. GUI thread.
class QtPasteboard : public Pasteboard {
public:
    // `server`: the program that keeps serving the text after we exit where no clipboard manager
    // runs; it reads the text on standard input and serves it until another client takes the
    // clipboard.
    explicit QtPasteboard(std::string server = "/usr/bin/xclip");

    void clearContents() override;
    // Reads the text back to confirm the clipboard took it.
    bool setString(const std::string& text) override;
    // A clipboard manager gets the text from Qt as the application ends; without one the server
    // takes it over.
    void handOverOnExit() override;

private:
    std::string server_;
};
