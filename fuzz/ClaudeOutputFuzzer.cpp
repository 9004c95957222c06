#include "CLIOutput.h"
#include "cli/BackendDiscovery.h"
#include "cli/ModelDiscovery.h"
#include "cli/SubscriptionOCR.h"
#include "job/OCRResult.h"
#include "model/OCRError.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// What Claude Code prints: "--version", "auth status", and the stream-JSON lines of the models
// request and of a recognition run. The readers of the stream live with the child that feeds them,
// so this takes each line the way they do: parsed by the depth-bounded reader, a control response
// to the models request read by ModelDiscovery::parseClaude, a result message by
// SubscriptionOCR::parseClaudeResult and OCRResult::validated.

using CLIOutput::fail;
using nlohmann::json;

namespace {

const std::string* stringMember(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

void controlResponse(const json& message) {
    auto response = message.find("response");
    if (response == message.end() || !response->is_object())
        return;
    const std::string* subtype = stringMember(*response, "subtype");
    auto inner = response->find("response");
    if (!subtype || *subtype != "success" || inner == response->end() || !inner->is_object())
        return;
    BackendDiscovery discovery{"", ModelDiscovery::parseClaude(*inner), false, ""};
    try {
        (void)discovery.selected("");
    } catch (const OCRError&) {
        if (!discovery.models.empty())
            fail("no default model chosen from a non-empty list");
    }
}

void result(const json& message) {
    try {
        const std::string text = OCRResult::validated(SubscriptionOCR::parseClaudeResult(message));
        if (text.empty())
            fail("an empty answer passed validation");
    } catch (const OCRError& e) {
        switch (e.errorCase()) {
        case OCRError::Case::usageLimit:
        case OCRError::Case::loginRequired:
        case OCRError::Case::cliFailed:
        case OCRError::Case::invalidResponse:
        case OCRError::Case::emptyResult:
            break;
        default:
            fail("a result message refused with an error it cannot carry");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view output(reinterpret_cast<const char*>(data), size);

    (void)SubscriptionOCR::versionAtLeast(output, SubscriptionOCR::minimumClaude);
    try {
        SubscriptionOCR::verifyClaudeAccount(output);
    } catch (const OCRError& e) {
        if (e.errorCase() != OCRError::Case::invalidResponse &&
            e.errorCase() != OCRError::Case::loginRequired)
            fail("auth status refused with an error it cannot carry");
    }

    CLIOutput::forEachMessage(output, [](const json& message) {
        const std::string* type = stringMember(message, "type");
        if (type && *type == "control_response")
            controlResponse(message);
        else if (type && *type == "result")
            result(message);
    });
    return 0;
}
