#pragma once

#include <filesystem>
#include <optional>

// Creates the missing folders of `dir` one by one with mode 0700: what the program keeps there is
// nobody else's business. Existing folders are left as they are.
namespace PrivateDirectory {

struct Failure {
    std::filesystem::path path; // the folder that could not be made or is no folder
    int error;                  // errno
};

// Nothing when `dir` is a directory afterwards.
std::optional<Failure> make(const std::filesystem::path& dir);

} // namespace PrivateDirectory
