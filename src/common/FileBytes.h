#pragma once

#include <filesystem>
#include <string>

// The whole content of a file. std::system_error when it cannot be opened or read.
// A FIFO in place of the file does not block: it reads as whatever is already in it.
std::string readFileBytes(const std::filesystem::path& path);
