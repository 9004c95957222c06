/*
 * Reads the user's entry in the password database afresh on each call and builds the config and
 * data folders under that home, unless the environment names an absolute folder instead.
 */
#include "common/Environment.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

struct PasswordEntry {
    std::string home;
    std::string name;
};

PasswordEntry passwordEntry() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when it knows no limit, hence the fallback size. An entry too long for
    // the buffer makes the lookup fail and reads as empty.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* result = nullptr;
    // A user without an entry gives 0 with a null result, so both are tested.
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result)
        return {result->pw_dir ? result->pw_dir : "", result->pw_name ? result->pw_name : ""};
    return {};
}

std::filesystem::path xdg(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return value;
    return Environment::homeDirectory() / fallback;
}

} // namespace

namespace Environment {

std::filesystem::path homeDirectory() {
    auto home = passwordEntry().home;
    if (!home.empty())
        return home;
    const char* env = std::getenv("HOME"); // only when the database has no entry for us
    return env && env[0] == '/' ? env : "/";
}

std::string userName() {
    return passwordEntry().name;
}

std::filesystem::path configHome() {
    return xdg("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path dataHome() {
    return xdg("XDG_DATA_HOME", ".local/share");
}

} // namespace Environment
