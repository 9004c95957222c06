#pragma once

#include "model/OCRSettingsEnums.h"
#include "model/Shortcut.h"

#include <optional>
#include <string>
#include <vector>

class UserDefaults;

// Everything the user configures, stored as one JSON document.
struct OCRSettings {
    static constexpr const char* key = "OCRSettings.v1";
    static const char* const defaultCodexPath;
    static const char* const defaultClaudePath;

    OCRBackend backend = OCRBackend::vision;
    std::string codexPath = defaultCodexPath;
    std::string claudePath = defaultClaudePath;
    std::vector<std::string> languages{"ja-JP", "en-US"};
    double timeout = 90;
    std::optional<Shortcut> shortcut = Shortcut::defaultShortcut;
    bool cloudConsent = false;
    CopyFeedback copyFeedback = CopyFeedback::toast;
    bool notificationPreview = false;
    MenuBarIcon menuBarIcon = MenuBarIcon::symbol;
    std::string codexModel;
    std::string claudeModel;
    bool codexFast = false;
    bool claudeFast = false;
    bool fastCostConsent = false;

    // Never fails: a missing or damaged document gives the defaults and is left as it is.
    static OCRSettings load(const UserDefaults& store);
    static OCRSettings load();
    // Why load() gives the defaults although a document is stored (it cannot be read, or it is not
    // a settings document), as the user's message; nothing when it loads or none is stored.
    static std::optional<std::string> loadFailure(const UserDefaults& store);
    static std::optional<std::string> loadFailure();
    // Writes the whole record; a record that cannot be encoded or written is silently not saved.
    void save(UserDefaults& store) const;
    void save() const;

    // Nothing when the record cannot be encoded (a time limit that is not a finite number).
    std::optional<std::string> encoded() const;
    // Throws nlohmann::json::exception or std::invalid_argument for a document it cannot take.
    static OCRSettings decoded(const std::string& json);

    // The model and Fast choice of the selected CLI backend (Claude Code's for the local one).
    const std::string& modelChoice() const;
    void setModelChoice(std::string model);
    bool fastMode() const;
    void setFastMode(bool on);

    // The executable of the selected CLI backend and the recognition instructions.
    const std::string& cliPath() const;
    std::string prompt() const;

    bool operator==(const OCRSettings&) const = default;
};
