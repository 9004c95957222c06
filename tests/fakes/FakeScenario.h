#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// Writes `steps` (the scenario language of FakeCLI.cpp) as an executable file that runs
// fake-cli, so that its path stands in for a real CLI's. Returns that path.
// Needs the korvane_fake_cli target, which defines KORVANE_FAKE_CLI.
inline std::filesystem::path writeFakeCLI(const std::filesystem::path& file,
                                          const std::string& steps) {
    {
        std::ofstream out(file, std::ios::trunc);
        out << "#!" << KORVANE_FAKE_CLI << "\n" << steps;
        if (!steps.empty() && steps.back() != '\n')
            out << '\n';
        if (!out.flush())
            throw std::runtime_error("cannot write " + file.string());
    }
    std::filesystem::permissions(file, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
    return file;
}
