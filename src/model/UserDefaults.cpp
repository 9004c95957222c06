#include "model/UserDefaults.h"

#include "common/Environment.h"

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

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

void makePrivateDirectory(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        throw std::system_error(ec, dir.string());
}

} // namespace

UserDefaults::UserDefaults(fs::path directory) : directory_(std::move(directory)) {}

fs::path UserDefaults::standardDirectory() {
    return Environment::configHome() / "korvane";
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults store(standardDirectory());
    return store;
}

fs::path UserDefaults::fileFor(std::string_view key) const {
    // A key names a file directly inside the store; nothing in it may lead elsewhere.
    if (key.empty() || key == "." || key == ".." || key.front() == '.' ||
        key.find('/') != std::string_view::npos || key.find('\0') != std::string_view::npos)
        throw std::invalid_argument("invalid user-defaults key");
    return directory_ / std::string(key);
}

std::optional<std::string> UserDefaults::data(std::string_view key) const {
    FileDescriptor fd(::open(fileFor(key).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxValueSize)
        return std::nullopt;
    std::string bytes;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > static_cast<size_t>(kMaxValueSize))
            return std::nullopt;
    }
    return bytes;
}

void UserDefaults::setData(std::string_view key, std::string_view bytes) {
    const fs::path target = fileFor(key);
    makePrivateDirectory(directory_);
    std::string tmpl = (directory_ / ("." + std::string(key) + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(tmpl.data(), O_CLOEXEC)); // mkostemp creates with 0600
    if (fd.get() < 0)
        throwErrno("create " + tmpl);
    auto discard = [&](const std::string& what) {
        int saved = errno;
        ::unlink(tmpl.c_str());
        errno = saved;
        throwErrno(what);
    };
    if (::fchmod(fd.get(), 0600) != 0)
        discard("chmod " + tmpl);
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            discard("write " + tmpl);
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd.get()) != 0)
        discard("fsync " + tmpl);
    if (::close(fd.release()) != 0)
        discard("close " + tmpl);
    if (::rename(tmpl.c_str(), target.c_str()) != 0)
        discard("rename " + target.string());
    // Make the rename itself durable.
    FileDescriptor dir(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    auto value = data(key);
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
    if (::unlink(fileFor(key).c_str()) != 0 && errno != ENOENT)
        throwErrno("remove " + std::string(key));
}
