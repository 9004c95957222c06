#pragma once

#include <string>

// The desktop's clipboard, as the recognition result sees it.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual void clearContents() = 0;
    // False when the clipboard refuses the text.
    virtual bool setString(const std::string& text) = 0;
    // Called once as the program ends: what it copied must stay on the clipboard after it.
    virtual void handOverOnExit() {}
    // Whether every call must come from the GUI thread; otherwise calls may come from any one
    // thread at a time (a copy that waits for other programs then runs off the GUI thread).
    virtual bool needsGuiThread() const { return true; }
};
