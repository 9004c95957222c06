#pragma once

#include "model/OCRError.h"
#include "process/CLIProcess.h"

#include <string>

// What a failing AI CLI means for the user, read from what it said: a usage limit, a missing
// login, or a plain failure. The phrases are the CLIs' own; the process runner knows none of them.
namespace CLIFailure {

// The first matching rule on the ASCII-lower-cased text; `name` is the CLI as the user knows it.
OCRError classify(const std::string& text, const std::string& name);

// The child's standard error (CLIProcess::errorText) classified.
OCRError of(const CLIProcess& child, const std::string& name);

// CLIProcess::run with a failing exit classified by its standard error.
std::string run(const std::string& path, const std::vector<std::string>& arguments,
                const std::filesystem::path& workspace, double timeout,
                std::shared_ptr<Cancellation> cancellation = nullptr,
                const std::set<int>& allowedExitCodes = {0});

} // namespace CLIFailure
