#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A small key-value store: one file per key in one private directory. Every write replaces the
// file atomically (temporary file, fsync, rename) with mode 0600, so a crash never leaves a
// half-written value behind.
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path directory);

    // $XDG_CONFIG_HOME/korvane, or ~/.config/korvane.
    static UserDefaults& standard();
    static std::filesystem::path standardDirectory();

    const std::filesystem::path& directory() const { return directory_; }

    // Nothing when the key has no value (or it cannot be read).
    std::optional<std::string> data(std::string_view key) const;
    // Throws std::system_error when the value cannot be written; the old value then stays.
    void setData(std::string_view key, std::string_view bytes);

    // A Boolean is stored as the text "true" or "false"; anything else reads as no value.
    std::optional<bool> boolean(std::string_view key) const;
    void setBoolean(std::string_view key, bool value);

    void remove(std::string_view key);

private:
    std::filesystem::path fileFor(std::string_view key) const;

    std::filesystem::path directory_;
};
