#pragma once

#include <filesystem>

// A private directory for one job: "Korvane-{UUID}" with mode 0700, holding the captured image.
// Removed by remove() and at the latest on destruction. While the object lives, this process holds
// a lock on the directory, so that a process that was killed can be told from one that runs.
class OCRWorkspace {
public:
    // Throws std::system_error when the directory cannot be created.
    explicit OCRWorkspace(
        const std::filesystem::path& root = std::filesystem::temp_directory_path());
    ~OCRWorkspace();
    OCRWorkspace(const OCRWorkspace&) = delete;
    OCRWorkspace& operator=(const OCRWorkspace&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path image() const { return directory_ / "selection.png"; }

    // Deletes the directory with everything in it; errors are ignored.
    void remove() noexcept;

    // Deletes the workspaces under `root` that no live process holds: what a killed job left,
    // a picture of the user's screen among it. Only this user's own directories, never through a
    // link, and none made in the last minute (its creator may not have locked it yet).
    static void
    removeAbandoned(const std::filesystem::path& root = std::filesystem::temp_directory_path());

private:
    std::filesystem::path directory_;
    int lock_ = -1;
};
