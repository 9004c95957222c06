#pragma once

#include "cli/BackendDiscovery.h"
#include "cli/OCRModel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class Cancellation;
struct OCRSettings;

// What the two CLIs offer, and how the settings' choice is checked against it.
namespace ModelDiscovery {

// The "data" array of one or more Codex "model/list" results, in the server's order. Hidden
// models and models that cannot read images are left out.
std::vector<OCRModel> parseCodex(const nlohmann::json& data);

// The inner "response" object of Claude Code's reply to the initialize control request.
std::vector<OCRModel> parseClaude(const nlohmann::json& response);

// Throws OCRError::fastConsentRequired or OCRError::fastUnavailable when the settings ask for
// Fast mode that may not be used with `model`; does nothing with Fast mode off.
void validateFast(const OCRSettings& settings, const OCRModel& model, bool supported);

// Called with a short Japanese text as each step of a discovery begins, on the discovering thread.
using Progress = std::function<void(const std::string&)>;

// Checks the settings' backend end to end in `workspace`: for a CLI its version, its protocol
// support or login and its models (the dispatcher checks the local recogniser). Blocks the calling
// thread; every child it starts is stopped before it returns. Throws the failure as an OCRError
// (std::system_error only where the system refuses to launch a CLI); a step that runs out of its
// own time limit throws TimeLimitExceeded, which names that limit.
BackendDiscovery discover(const OCRSettings& settings, const std::filesystem::path& workspace,
                          std::shared_ptr<Cancellation> cancellation = nullptr,
                          const Progress& progress = {});

} // namespace ModelDiscovery
