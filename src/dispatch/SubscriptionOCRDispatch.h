#pragma once

#include "cli/ModelDiscovery.h"

#include <filesystem>
#include <memory>
#include <string>

class Cancellation;
class OCRWorkspace;
struct OCRSettings;

// The backend dispatcher: the local recogniser or one of the CLIs, as the settings choose.
namespace SubscriptionOCR {

// Recognises the workspace's image with the settings' backend. Every CLI child it starts is
// stopped before it returns.
std::string recognize(const OCRSettings& settings, const OCRWorkspace& workspace,
                      std::shared_ptr<Cancellation> cancellation = nullptr);

// Whether the settings' backend can be used: the recogniser's languages, or the CLI's discovery
// (ModelDiscovery::discover) in `workspace`.
BackendDiscovery discover(const OCRSettings& settings, const std::filesystem::path& workspace,
                          std::shared_ptr<Cancellation> cancellation = nullptr,
                          const ModelDiscovery::Progress& progress = {});

} // namespace SubscriptionOCR
