/*
 * Keeps each value in a file named after its key, along with a message for the user about the last
 * failed write. Reading and writing both pass through fileFor(), which rejects unusable keys by
 * throwing, and resolve(), which follows a symbolic link to its target. read() then checks the
 * file it has opened and returns problems as values, while setData() creates the directory,
 * replaces the target and throws on failure. The mutex covers only the message, not the file
 * operations.
 */
#include "model/UserDefaults.h"

#include "common/AtomicFile.h"
#include "common/Environment.h"
#include "common/FileDescriptor.h"
#include "common/PrivateDirectory.h"
#include "model/SystemErrorText.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

// A value larger than this is not ours: refuse to read it into memory.
constexpr off_t kMaxValueSize = 16 * 1024 * 1024;

// A failed step of a write: the file concerned and the errno.
using WriteFailure = AtomicFile::Failure;

// Throws the type that setData() catches, so a directory failure and a failed file write end in
// the same message and exception.
[[noreturn]] void fail(const fs::path& file, int error) {
    throw WriteFailure{file, error};
}

void makePrivateDirectory(const fs::path& dir) {
    if (const auto failure = PrivateDirectory::make(dir))
        fail(failure->path, failure->error);
}

using Target = std::variant<fs::path, UserDefaults::ReadFailure>;

// The regular file that a value's path stands for: the path itself, or the end of the symbolic
// link that it is, when that is a regular file of the user's. Anything else is refused with its
// reason; a path that does not exist stands for itself.
Target resolve(const fs::path& file) {
    // lstat looks at the link itself; stat would follow it and hide that the path is a link.
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return file;
        return UserDefaults::ReadFailure{file, systemErrorText(errno)};
    }
    // Anything that is not a link is returned without a look at its type; read() checks that on
    // the open descriptor.
    if (!S_ISLNK(st.st_mode))
        return file;
    std::error_code ec;
    // Resolves a whole chain of links to its final path, and fails when the chain is broken or
    // loops. The refusals below still name the link, the path that belongs to the key.
    const fs::path target = fs::canonical(file, ec);
    if (ec)
        return UserDefaults::ReadFailure{file, "リンク先のファイルがありません"};
    if (::stat(target.c_str(), &st) != 0)
        return UserDefaults::ReadFailure{file, "リンク先を確認できません"};
    if (!S_ISREG(st.st_mode))
        return UserDefaults::ReadFailure{file, "リンク先が通常のファイルではありません"};
    if (st.st_uid != ::getuid())
        return UserDefaults::ReadFailure{file, "リンク先が他のユーザーのファイルです"};
    return target;
}

} // namespace

UserDefaults::UserDefaults(fs::path directory) : directory_(std::move(directory)) {}

fs::path UserDefaults::standardDirectory() {
    return Environment::configHome() / "korvane";
}

UserDefaults& UserDefaults::standard() {
    // Built on the first call, so the directory is fixed from then on, and later changes to the
    // environment have no effect.
    static UserDefaults store(standardDirectory());
    return store;
}

fs::path UserDefaults::fileFor(std::string_view key) const {
    // A key names a file directly inside the store; nothing in it may lead elsewhere.
    if (key.empty() || key == "." || key == ".." || key.front() == '.' ||
        key.find('/') != std::string_view::npos || key.find('\0') != std::string_view::npos)
        throw std::invalid_argument("invalid user-defaults key");
    // Joining an absolute path would replace directory_ altogether, and a NUL would cut the name
    // short in the system calls, hence the checks above.
    return directory_ / std::string(key);
}

UserDefaults::Stored UserDefaults::read(std::string_view key) const {
    const fs::path file = fileFor(key);
    const Target target = resolve(file);
    if (auto* failure = std::get_if<ReadFailure>(&target))
        return *failure;
    const fs::path& path = std::get<fs::path>(target);
    // O_NONBLOCK: a FIFO in its place must not wait for a writer. O_NOFOLLOW: a link swapped in
    // after resolve() is not followed.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        // The file can be missing at this point because resolve() passes a nonexistent path
        // through. That means no value, not a failure.
        if (errno == ENOENT)
            return std::monostate{};
        return ReadFailure{file, systemErrorText(errno)};
    }
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the answers hold for the very file
    // that is read below.
    if (::fstat(fd.get(), &st) != 0)
        return ReadFailure{file, systemErrorText(errno)};
    if (!S_ISREG(st.st_mode))
        return ReadFailure{file, systemErrorText(S_ISDIR(st.st_mode) ? EISDIR : EINVAL)};
    // The paths differ only when a link was followed; a plain file in the store is not tested for
    // its owner.
    if (path != file && st.st_uid != ::getuid())
        return ReadFailure{file, "リンク先が他のユーザーのファイルです"};
    if (st.st_size > kMaxValueSize)
        return ReadFailure{file, systemErrorText(EFBIG)};
    std::string bytes;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ReadFailure{file, systemErrorText(errno)};
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
        // The file may grow after fstat, so the limit is checked again while reading. Exactly 16
        // MiB is still accepted.
        if (bytes.size() > static_cast<size_t>(kMaxValueSize))
            return ReadFailure{file, systemErrorText(EFBIG)};
    }
    return bytes;
}

std::optional<std::string> UserDefaults::data(std::string_view key) const {
    Stored stored = read(key);
    // An empty file gives an empty string, which differs from the nothing returned for a missing
    // or unreadable value.
    if (auto* bytes = std::get_if<std::string>(&stored))
        return std::move(*bytes);
    return std::nullopt;
}

void UserDefaults::setData(std::string_view key, std::string_view bytes) {
    // Outside the try block, so a bad key throws std::invalid_argument and leaves lastWriteError_
    // as it was.
    const fs::path file = fileFor(key);
    try {
        // The directory must exist before the write, which may be the first one.
        makePrivateDirectory(directory_);
        const Target target = resolve(file);
        if (auto* refused = std::get_if<ReadFailure>(&target)) {
            std::lock_guard guard(lock_);
            lastWriteError_ = "設定を保存できませんでした。「" + file.string() +
                              "」に書き込めません（" + refused->reason + "）。";
            // This is not a WriteFailure, so it passes the handler below and the message just set
            // is kept.
            throw std::system_error(EINVAL, std::generic_category(), "refused " + file.string());
        }
        write(std::get<fs::path>(target), bytes);
    } catch (const WriteFailure& failure) {
        {
            std::lock_guard guard(lock_);
            lastWriteError_ = "設定を保存できませんでした。「" + failure.file.string() +
                              "」に書き込めません（" + systemErrorText(failure.error) + "）。";
        }
        throw std::system_error(failure.error, std::generic_category(), failure.file.string());
    }
    // Reached only after a successful write, which clears the message even if the earlier failure
    // concerned another key.
    std::lock_guard guard(lock_);
    lastWriteError_.reset();
}

void UserDefaults::write(const fs::path& target, std::string_view bytes) {
    AtomicFile::write(target, bytes, 0600);
}

std::optional<std::string> UserDefaults::lastWriteError() const {
    std::lock_guard guard(lock_);
    return lastWriteError_;
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    auto value = data(key);
    // The whole content must match, so "true" followed by a newline reads as no value.
    if (value == "true")
        return true;
    if (value == "false")
        return false;
    return std::nullopt;
}

void UserDefaults::setBoolean(std::string_view key, bool value) {
    setData(key, value ? "true" : "false");
}

void UserDefaults::remove(std::string_view key) {
    // Takes the path without resolve(), so for a symbolic link the link goes and its target stays.
    // A key that has no file counts as removed.
    if (::unlink(fileFor(key).c_str()) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), "remove " + std::string(key));
}
