#pragma once

#include "cli/OCRModel.h"

#include <nlohmann/json.hpp>
#include <vector>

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

} // namespace ModelDiscovery
