/*
 * Sorts each JSON object line of the input by its members: a notification goes to turnEvent, an
 * error object to classify and a result object to readResult. The one thing kept between lines is
 * the answer text, which completed agent messages replace and a finished turn validates, so the
 * order of the lines matters. A member of the wrong type is read as absent, while a broken
 * expectation aborts through fail.
 */
#include "CLIOutput.h"
#include "cli/BackendDiscovery.h"
#include "cli/CLIFailure.h"
#include "cli/ModelDiscovery.h"
#include "job/OCRResult.h"
#include "model/OCRError.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// The standard output of "codex app-server" for one session. CodexSession reads it only from a
// live child, so this takes each line through the pure steps the session takes, in its order: the
// line parsed by the depth-bounded reader, a server request refused, a response's result read as
// an account, a thread or a model-list page, an error classified, and the turn's events collected
// into the answer.

using CLIOutput::fail;
using nlohmann::json;

namespace {

// Gives a pointer into the caller's document, valid for as long as that document is. A holder that
// is no object, a missing key and a value of another type all give null, so callers have one case
// to test.
const json* member(const json& object, const char* key, json::value_t type) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it != object.end() && it->type() == type ? &*it : nullptr;
}

const std::string* stringMember(const json& object, const char* key) {
    const json* value = member(object, key, json::value_t::string);
    return value ? value->get_ptr<const std::string*>() : nullptr;
}

// The holder is a response, an error event's params or a turn. Without a readable message the
// empty text is classified too, so {"error":{}} takes the same path as no error at all.
void classify(const json& holder) {
    const json* error = member(holder, "error", json::value_t::object);
    const std::string* message = error ? stringMember(*error, "message") : nullptr;
    const OCRError e = CLIFailure::classify(message ? *message : std::string(), "Codex CLI");
    if (e.errorCase() != OCRError::Case::usageLimit &&
        e.errorCase() != OCRError::Case::loginRequired &&
        e.errorCase() != OCRError::Case::cliFailed)
        fail("a peer's error classified as something a CLI cannot report");
}

void readResult(const json& result) {
    if (const json* account = member(result, "account", json::value_t::object))
        (void)stringMember(*account, "type");
    if (const json* thread = member(result, "thread", json::value_t::object))
        (void)stringMember(*thread, "id");
    if (const json* data = member(result, "data", json::value_t::array)) {
        BackendDiscovery discovery{"", ModelDiscovery::parseCodex(*data), true, ""};
        try {
            (void)discovery.selected("");
        } catch (const OCRError&) {
            // A refusal is accepted just for a page that gave no models; once one is listed, the
            // selection has to succeed.
            if (!discovery.models.empty())
                fail("no default model chosen from a non-empty list");
        }
    }
}

void turnEvent(const std::string& method, const json& message, std::string& answer) {
    static const json none = json::object();
    const json* params = member(message, "params", json::value_t::object);
    const json& p = params ? *params : none;
    if (method == "item/completed") {
        const json* item = member(p, "item", json::value_t::object);
        const std::string* type = item ? stringMember(*item, "type") : nullptr;
        const std::string* phase = item ? stringMember(*item, "phase") : nullptr;
        if (type && *type == "agentMessage" && (!phase || *phase != "commentary")) {
            const std::string* text = stringMember(*item, "text");
            // The latest agent message wins, and one without a text string empties the answer
            // instead of leaving the earlier one.
            answer = text ? *text : std::string();
        }
    } else if (method == "error") {
        classify(p);
    } else if (method == "turn/completed") {
        try {
            const std::string text = OCRResult::validated(answer);
            // Trimmed text has nothing left to trim.
            if (text.empty() || OCRResult::validated(text) != text)
                fail("a validated answer is empty or not trimmed");
        } catch (const OCRError& e) {
            if (e.errorCase() != OCRError::Case::emptyResult)
                fail("an answer refused for another reason than being empty");
        }
        // The turn is classified whether or not it holds an error. The answer stays, so a second
        // turn/completed validates the same text again.
        const json* turn = member(p, "turn", json::value_t::object);
        classify(turn ? *turn : none);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string answer;
    CLIOutput::forEachMessage(
        {reinterpret_cast<const char*>(data), size}, [&](const json& message) {
            const std::string* method = stringMember(message, "method");
            // Tested by presence, not type: a message whose method is a number is dropped here and
            // not mistaken for a response. One with both a method and an id is a request from the
            // server and is skipped as well.
            if (message.contains("method")) {
                if (method && !message.contains("id"))
                    turnEvent(*method, message, answer);
                return;
            }
            if (member(message, "error", json::value_t::object))
                classify(message);
            else if (const json* result = member(message, "result", json::value_t::object))
                readResult(*result);
        });
    return 0;
}
