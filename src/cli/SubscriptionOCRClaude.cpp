/*
 * Recognises an image with one Claude Code run in print mode. The function claude first runs a
 * complete discovery, picks the model and checks Fast mode, and only then starts the child, so a
 * failed check sends no image. It writes a single user message, closes the input and reads
 * messages until the output ends. The text of a result message is kept aside and returned only
 * once the child has exited with 0.
 */
#include "cli/CLIFailure.h"
#include "cli/CLIMessages.h"
#include "cli/ModelDiscovery.h"
#include "cli/SubscriptionOCR.h"
#include "common/Base64.h"
#include "common/FileBytes.h"
#include "common/JSONMembers.h"
#include "common/ScopeExit.h"
#include "job/OCRResult.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"
#include "process/CLIProcess.h"

#include <algorithm>
#include <optional>
#include <system_error>

using JSONMembers::stringMember;
using nlohmann::json;

namespace {

constexpr const char* cliName = "Claude Code";

// The fixed arguments with the prompt, the chosen model and the Fast switch of this run.
std::vector<std::string> recognitionArguments(const OCRSettings& settings, const OCRModel& model) {
    // Copied and extended at the end, so the flags shared with the model discovery stay in front
    // and unchanged.
    std::vector<std::string> arguments = SubscriptionOCR::claudeArguments;
    arguments.insert(arguments.end(), {"--system-prompt", settings.prompt()});
    // With no choice stored, --model is left out and the CLI uses its own default, even though
    // discovery has resolved a model for the Fast check.
    if (!settings.modelChoice().empty())
        arguments.insert(arguments.end(), {"--model", model.id});
    // The settings are one JSON argument, so the whole value after the flag is replaced to change
    // fastMode. The other two keys must be repeated here as they stand in claudeArguments, or they
    // would be lost. The search comes after the inserts, which may invalidate iterators.
    auto flag = std::ranges::find(arguments, "--settings");
    if (flag != arguments.end() && flag + 1 != arguments.end())
        *(flag + 1) = std::string(R"({"disableAllHooks":true,"fastMode":)") +
                      (settings.fastMode() ? "true" : "false") +
                      R"(,"enableAllProjectMcpServers":false})";
    return arguments;
}

// The run must not be able to act: a tool list in its init message means it could.
void requireNoTools(const json& message) {
    // A missing or empty list passes, as does a value that is not an array; one listed tool is
    // enough to abandon the run.
    auto tools = message.find("tools");
    if (tools != message.end() && tools->is_array() && !tools->empty())
        throw OCRError::invalidResponse();
}

} // namespace

namespace SubscriptionOCR {

// The image travels inside the JSON line as Base64, about a third larger than the PNG itself. The
// media type is fixed, so `image` has to hold PNG bytes.
json claudeInput(std::string_view image, std::string_view prompt) {
    return json{
        {"type", "user"},
        {"message",
         {{"role", "user"},
          {"content", json::array({json{{"type", "text"}, {"text", prompt}},
                                   json{{"type", "image"},
                                        {"source",
                                         {{"type", "base64"},
                                          {"media_type", "image/png"},
                                          {"data", Base64::encode(image)}}}}})}}},
        {"parent_tool_use_id", nullptr},
    };
}

std::string parseClaudeResult(const json& message) {
    auto isError = message.find("is_error");
    // Tested before the subtype, so a message flagged as an error fails even if its subtype says
    // "success".
    if (isError != message.end() && isError->is_boolean() && isError->get<bool>()) {
        std::string text;
        auto errors = message.find("errors");
        // The errors are used only when each entry is a string; a mixed list is ignored as a
        // whole, because get<std::string>() would throw on the other entries.
        if (errors != message.end() && errors->is_array() &&
            std::ranges::all_of(*errors, [](const json& e) { return e.is_string(); })) {
            // Joined with single spaces: ["a", "b"] becomes "a b", which classify then sees as one
            // text.
            for (const json& error : *errors) {
                if (!text.empty())
                    text += ' ';
                text += error.get<std::string>();
            }
        }
        if (const std::string* result = stringMember(message, "result"))
            text += *result;
        throw CLIFailure::classify(text, cliName);
    }
    // Also reached when is_error is absent or not a boolean; the message then has to prove its
    // success by both subtype and a string result.
    const std::string* subtype = stringMember(message, "subtype");
    const std::string* result = stringMember(message, "result");
    if (subtype && *subtype == "success" && result)
        return *result;
    throw OCRError::invalidResponse();
}

std::string claude(const OCRSettings& settings, const OCRWorkspace& workspace,
                   std::shared_ptr<Cancellation> cancellation) {
    // Uses the same workspace and cancellation as the run below. It comes back only after its own
    // children have stopped, so two CLIs never work in the folder at once.
    const BackendDiscovery discovery =
        ModelDiscovery::discover(settings, workspace.directory(), cancellation);
    const OCRModel model = discovery.selected(settings.modelChoice());
    // Has to precede the start of the child, whose arguments already carry the Fast switch.
    ModelDiscovery::validateFast(settings, model, discovery.fastSupported);

    auto child = CLIProcess::start(settings.cliPath(), recognitionArguments(settings, model),
                                   workspace.directory(), settings.timeout, cancellation,
                                   CLIProcess::defaultOutputLimit);
    // Needed for the exceptions below: an unreadable image, a listed tool or an error result
    // leaves the function while the child is still running.
    ScopeExit stop([&] {
        child->stop();
        child->waitForExit(CLIProcess::exitGrace); // it may still write into the workspace
    });

    std::string image;
    try {
        // A failed read is reported as a problem with the image, not as a raw system error.
        image = readFileBytes(workspace.image());
    } catch (const std::system_error&) {
        throw OCRError::invalidImage();
    }
    CLIMessages::send(*child, claudeInput(image, settings.prompt()), cliName);
    // Claude Code reads messages until its input ends and only then exits: left open, the run
    // never ends and every capture waits for its deadline.
    child->closeInput();

    std::optional<std::string> text;
    // Runs to the end of the output instead of stopping at the result, so that the exit status can
    // be checked afterwards. Message types other than system and result are passed over, and a
    // later result would replace an earlier one.
    while (auto message = CLIMessages::next(*child)) {
        const std::string* type = stringMember(*message, "type");
        if (!type)
            continue;
        if (*type == "system") {
            const std::string* subtype = stringMember(*message, "subtype");
            // The tools are checked as soon as the init message arrives, and a violation ends the
            // run before its result is used.
            if (subtype && *subtype == "init")
                requireNoTools(*message);
        } else if (*type == "result") {
            text = parseClaudeResult(*message);
        }
    }
    // A result followed by a failed exit is not trusted: the CLI said something went wrong.
    if (child->finish() != 0)
        throw CLIFailure::of(*child, cliName);
    // The child exited normally but never sent a result.
    if (!text)
        throw OCRError::invalidResponse();
    return OCRResult::validated(*text);
}

} // namespace SubscriptionOCR
