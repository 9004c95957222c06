#include "cli/CLIMessages.h"

#include "cli/CLIFailure.h"
#include "common/BoundedJSON.h"
#include "model/OCRError.h"
#include "process/CLIProcess.h"

#include <system_error>

namespace CLIMessages {

std::optional<nlohmann::json> next(CLIProcess& child) {
    try {
        return child.nextJSON();
    } catch (const nlohmann::json::exception&) {
        throw OCRError::invalidResponse();
    }
}

nlohmann::json parse(std::string_view text) {
    try {
        return BoundedJSON::parse(text);
    } catch (const nlohmann::json::exception&) {
        throw OCRError::invalidResponse();
    }
}

void send(CLIProcess& child, const nlohmann::json& message, const std::string& name) {
    try {
        child.send(message);
    } catch (const nlohmann::json::exception&) {
        // Only text that is not UTF-8 fails to serialise: nothing a CLI could read.
        throw OCRError::invalidResponse();
    } catch (const std::system_error&) {
        // The child has stopped reading, which it does only when it ends: its own words say why.
        throw CLIFailure::of(child, name);
    }
}

} // namespace CLIMessages
