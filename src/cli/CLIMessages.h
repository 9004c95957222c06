#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

class CLIProcess;

// The JSON a CLI writes and reads, with its failures in the user's words: output that is not a
// JSON object (not JSON, a bare scalar, nested too deep) is OCRError::invalidResponse, and a child
// that no longer reads its input is classified by its standard error. Neither the JSON reader's
// nor the system's English reaches the user.
namespace CLIMessages {

// CLIProcess::nextJSON: the next non-empty line as a JSON object; nothing at end of output.
std::optional<nlohmann::json> next(CLIProcess& child);

// Text a CLI printed or a file it wrote, as JSON of any kind.
nlohmann::json parse(std::string_view text);

// CLIProcess::send; a closed input is CLIFailure::of(child, name), a message that cannot be
// serialised (text that is not UTF-8) OCRError::invalidResponse.
void send(CLIProcess& child, const nlohmann::json& message, const std::string& name);

} // namespace CLIMessages
