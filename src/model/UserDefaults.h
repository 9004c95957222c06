#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The settings folder (~/.config/korvane/): a small key-value store, one file per key in one private directory (created 0700). Every write
// replaces the file atomically (temporary file, fsync, rename) with mode 0600, so a crash never
// leaves a half-written value behind. A value file that is a symbolic link to a regular file of
// the user's (as dotfile managers make them) is read through the link, and written by replacing
// the link's target the same way, so the link stays. Nothing but regular files is ever read: a
// FIFO or a device in place of a value never blocks the program.
class UserDefaults {
public:
    // Why a stored value could not be read, for the user: the file and a short reason.
    struct ReadFailure {
        std::filesystem::path file;
        std::string reason;
        bool operator==(const ReadFailure&) const = default;
    };
    // Nothing stored, the bytes, or why the stored value could not be read.
    using Stored = std::variant<std::monostate, std::string, ReadFailure>;

    explicit UserDefaults(std::filesystem::path directory);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // $XDG_CONFIG_HOME/korvane, or ~/.config/korvane.
    static UserDefaults& standard();
    static std::filesystem::path standardDirectory();

    const std::filesystem::path& directory() const { return directory_; }

    Stored read(std::string_view key) const;
    // Nothing when the key has no value or it cannot be read (read() tells which).
    std::optional<std::string> data(std::string_view key) const;
    // Throws std::system_error when the value cannot be written; the old value then stays, and
    // lastWriteError() says why until a later write succeeds.
    void setData(std::string_view key, std::string_view bytes);

    // The user's message for the last failed write ("設定を保存できませんでした。…"); nothing once
    // a write has succeeded again.
    std::optional<std::string> lastWriteError() const;

    // A Boolean is stored as the text "true" or "false"; anything else reads as no value.
    std::optional<bool> boolean(std::string_view key) const;
    void setBoolean(std::string_view key, bool value);

    void remove(std::string_view key);

private:
    std::filesystem::path fileFor(std::string_view key) const;
    void write(const std::filesystem::path& target, std::string_view bytes);

    std::filesystem::path directory_;
    mutable std::mutex lock_; // guards lastWriteError_
    std::optional<std::string> lastWriteError_;
};
