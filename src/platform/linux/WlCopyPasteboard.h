#pragma once

#include "model/LocalizedError.h"
#include "platform/Pasteboard.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The Wayland clipboard through wl-copy: a compositor gives the clipboard only to a client with
// keyboard focus, which a tray program rarely has, and Qt's own read-back then claims success.
// wl-copy leaves a server behind that offers the text until another client takes the clipboard;
// that server outlives the copy and is never signalled. Each run is bounded by the time limit.
class WlCopyPasteboard : public Pasteboard {
public:
    struct Tools {
        std::string copy = "/usr/bin/wl-copy";
        std::string paste = "/usr/bin/wl-paste";
    };
    static constexpr double kTimeLimit = 5;
    static constexpr double kBeforeTimeLimit = 2;
    static constexpr int kAttempts = 3;
    static constexpr std::chrono::milliseconds kRetryDelay{300};

    WlCopyPasteboard() : WlCopyPasteboard(Tools{}) {}
    explicit WlCopyPasteboard(Tools tools, double timeLimit = kTimeLimit, int attempts = kAttempts,
                              std::chrono::milliseconds retryDelay = kRetryDelay)
        : tools_(std::move(tools)), timeLimit_(timeLimit), attempts_(attempts),
          retryDelay_(retryDelay) {}

    // The write that follows replaces the clipboard in one step, so the clear is made only when
    // that write fails (or at destruction, when none came): one wl-copy less per copy.
    void clearContents() override;
    // True once wl-copy has exited with status 0 and wl-paste reads the same text back, within a
    // few attempts, or once another client has taken the clipboard after the write.
    // MissingClipboardTool when either tool is not installed.
    bool setString(const std::string& text) override;
    // Only child processes: the job's thread copies, and the GUI never waits for a hung tool.
    bool needsGuiThread() const override { return false; }
    ~WlCopyPasteboard() override;

private:
    int copy(const std::vector<std::string>& arguments, const std::string& input) const;
    bool copied(const std::string& text) const;
    // What wl-paste reads, as lines each ending in a line feed; nothing when it cannot read.
    std::optional<std::string> pasted(double timeLimit) const;
    void clearNow();

    Tools tools_;
    double timeLimit_;
    int attempts_;
    std::chrono::milliseconds retryDelay_;
    bool clearPending_ = false;
};

// Without wl-copy and wl-paste nothing reaches the Wayland clipboard: the message names the
// package.
class MissingClipboardTool : public LocalizedError {
public:
    std::string errorDescription() const override { return what(); }
    const char* what() const noexcept override {
        return "クリップボードにコピーできません。wl-clipboardをインストールしてください。";
    }
};
