#pragma once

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

} // namespace SubscriptionOCR
