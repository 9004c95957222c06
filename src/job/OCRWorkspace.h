#pragma once

#include <filesystem>

// A private directory for one job: "Korvane-{UUID}" with mode 0700, holding the captured image.
// Removed by remove() and at the latest on destruction.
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

private:
    std::filesystem::path directory_;
};
