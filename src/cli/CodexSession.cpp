/*
 * Holds a JSON-RPC conversation with a child process, one JSON object per line. `start` launches
 * the child and completes the handshake, after which the account check, the model listing or a
 * recognition can run, and `close` ends it. They share the child and the request counter.
 * `request` blocks until its own response arrives and drops the notifications it meets on the way;
 * `recognize` sends its requests through it and then reads notifications itself until the turn is
 * over.
 */
#include "cli/CodexSession.h"

#include "cli/BackendDiscovery.h"
#include "cli/CLIFailure.h"
#include "cli/CLIMessages.h"
#include "cli/ModelDiscovery.h"
#include "common/Base64.h"
#include "common/FileBytes.h"
#include "common/JSONMembers.h"
#include "job/OCRResult.h"
#include "model/OCRError.h"
#include "process/CLIProcess.h"

#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

using JSONMembers::objectMember;
using JSONMembers::stringMember;
using nlohmann::json;

namespace {

// A missing message classifies as empty text, which is cliFailed.
OCRError classified(const json& holder, const char* key) {
    const json* error = objectMember(holder, key);
    const std::string* message = error ? stringMember(*error, "message") : nullptr;
    return CLIFailure::classify(message ? *message : std::string(), CodexSession::cliName);
}

// The next message of the server. It may ask nothing of us: a request from it means that the
// session went somewhere it should not.
json nextMessage(CLIProcess& child) {
    auto message = CLIMessages::next(child);
    if (!message)
        throw CLIFailure::of(child, CodexSession::cliName);
    // In JSON-RPC a request carries both members, a notification only the method and a response
    // only the id, so this pair singles out requests.
    if (message->contains("method") && message->contains("id"))
        throw OCRError::invalidResponse();
    return std::move(*message);
}

} // namespace

CodexSession::CodexSession(const OCRSettings& settings, std::filesystem::path workspace)
    : settings_(settings), workspace_(std::move(workspace)) {}

const std::vector<std::string>& CodexSession::arguments() {
    // Built on the first call and shared by the later ones, so the returned reference stays valid.
    static const std::vector<std::string> list = [] {
        std::vector<std::string> a{"app-server", "--listen", "stdio://", "--strict-config"};
        // Nothing the user configured for interactive use may reach a recognition thread.
        for (const char* value : {"model_provider=\"openai\"", "mcp_servers={}", "plugins={}",
                                  "apps={}", "web_search=\"disabled\"", "project_doc_max_bytes=0",
                                  "tools.experimental_request_user_input.enabled=false",
                                  "analytics.enabled=false", "feedback.enabled=false"}) {
            // Each override takes two arguments, the flag and then its key=value text. No shell is
            // involved in splitting them, so the quotes inside the values are part of what the
            // child receives.
            a.emplace_back("-c");
            a.emplace_back(value);
        }
        a.insert(a.end(), {"--enable", "fast_mode"});
        for (const char* feature :
             {"apps", "plugins", "hooks", "shell_tool", "unified_exec", "multi_agent",
              "multi_agent_v2", "browser_use", "computer_use", "image_generation",
              "workspace_dependencies", "memories", "shell_snapshot"}) {
            a.emplace_back("--disable");
            a.emplace_back(feature);
        }
        return a;
    }();
    return list;
}

// `recognize` adds the model and the service tier, which depend on the settings and the model
// list.
json CodexSession::threadParameters(const std::string& prompt,
                                    const std::filesystem::path& workspace) {
    return {
        {"cwd", workspace.string()},
        {"ephemeral", true},
        {"approvalPolicy", "never"},
        {"sandbox", "read-only"},
        // The schema check made sure that empty lists switch environments and tools off.
        {"environments", json::array()},
        {"dynamicTools", json::array()},
        {"baseInstructions", prompt},
        {"developerInstructions", prompt},
    };
}

// The image travels inside the JSON line itself. Base64 turns three bytes into four characters, so
// a 3 MB image makes a line of about 4 MB.
json CodexSession::turnParameters(const std::string& threadID, const std::string& prompt,
                                  std::string_view image) {
    return {{"threadId", threadID},
            {"environments", json::array()},
            {"input", json::array({{{"type", "text"}, {"text", prompt}},
                                   {{"type", "image"},
                                    {"url", "data:image/png;base64," + Base64::encode(image)}}})}};
}

std::shared_ptr<CodexSession> CodexSession::start(const OCRSettings& settings,
                                                  const std::filesystem::path& workspace,
                                                  std::shared_ptr<Cancellation> cancellation) {
    std::shared_ptr<CodexSession> session(new CodexSession(settings, workspace));
    session->child_ =
        CLIProcess::start(settings.codexPath, arguments(), workspace, settings.timeout,
                          std::move(cancellation), CLIProcess::defaultOutputLimit);
    // Once the child runs, a failure has to close it here: the caller never receives the session
    // and could not do so.
    try {
        session->request("initialize", {{"clientInfo", {{"name", "korvane"}, {"version", "1.0.0"}}},
                                        {"capabilities", {{"experimentalApi", true}}}});
        CLIMessages::send(*session->child_, {{"method", "initialized"}}, cliName);
    } catch (...) {
        session->close();
        throw;
    }
    return session;
}

json CodexSession::request(const std::string& method, json params) {
    // Raised before use, so the first request has id 1 and no id repeats within a session.
    const int64_t id = ++nextID_;
    CLIMessages::send(*child_, {{"id", id}, {"method", method}, {"params", std::move(params)}},
                      cliName);
    // While the request with id 3 is open, a notification and a response with id 2 are both passed
    // over. The loop ends with our response or with a throw from `nextMessage`, for instance when
    // the output ends.
    for (;;) {
        json message = nextMessage(*child_);
        if (message.contains("method"))
            continue;
        auto found = message.find("id");
        // A string id is someone else's, even when it spells our number.
        if (found == message.end() || !found->is_number_integer() || found->get<int64_t>() != id)
            continue;
        if (objectMember(message, "error"))
            throw classified(message, "error");
        // Moved, not copied: a copy walks the whole result once more.
        if (auto result = message.find("result"); result != message.end() && result->is_object())
            return std::move(*result);
        // Our response came without an error object or a result object, for example with a null
        // result. No second one will follow, so waiting on would be pointless.
        throw OCRError::invalidResponse();
    }
}

void CodexSession::verifyAccount() {
    const json result = request("account/read", {{"refreshToken", false}});
    const json* account = objectMember(result, "account");
    const std::string* type = account ? stringMember(*account, "type") : nullptr;
    // A missing account, one without a type and one of another type all count as not logged in.
    if (!type || *type != "chatgpt")
        throw OCRError::loginRequired(cliName);
}

std::vector<OCRModel> CodexSession::models() {
    std::vector<OCRModel> list;
    std::optional<std::string> cursor;
    // If the server fills pages of 100, 250 models take three requests: the first without a
    // cursor, the next two with the one from the page before. The cursor alone decides the end, so
    // an empty page that carries one does not stop the listing.
    for (;;) {
        json params{{"limit", 100}, {"includeHidden", false}};
        if (cursor)
            params["cursor"] = *cursor;
        const json result = request("model/list", std::move(params));
        auto data = result.find("data");
        if (data == result.end() || !data->is_array())
            throw OCRError::invalidResponse();
        auto page = ModelDiscovery::parseCodex(*data);
        list.insert(list.end(), std::make_move_iterator(page.begin()),
                    std::make_move_iterator(page.end()));
        const std::string* next = stringMember(result, "nextCursor");
        if (!next)
            return list;
        // Copied because `next` points into `result`, which is gone when the next pass begins.
        cursor = *next;
    }
}

std::string CodexSession::recognize(const std::filesystem::path& image) {
    // Wrapped in a BackendDiscovery only to use its selection rule. Listing first means that a
    // stored model the server no longer offers fails before a thread is started.
    BackendDiscovery discovery{"", models(), true, ""};
    const OCRModel model = discovery.selected(settings_.modelChoice());
    // This must come before the service tier is set: with Fast on, it throws unless the model has
    // a tier, and the dereference of `fastTier` below relies on that.
    ModelDiscovery::validateFast(settings_, model, true);

    const std::string prompt = settings_.prompt();
    json params = threadParameters(prompt, workspace_);
    params["model"] = model.id;
    params["serviceTier"] = settings_.fastMode() ? json(*model.fastTier) : json(nullptr);
    const json started = request("thread/start", std::move(params));
    const json* thread = objectMember(started, "thread");
    const std::string* threadID = thread ? stringMember(*thread, "id") : nullptr;
    if (!threadID)
        throw OCRError::invalidResponse();
    // A thread that kept any environment could reach beyond the image.
    if (auto environments = thread->find("environments");
        environments != thread->end() && !(environments->is_array() && environments->empty()))
        throw OCRError::invalidResponse();

    std::string bytes;
    // A file that cannot be read is reported as an invalid image, which keeps the system's own
    // error text from the user.
    try {
        bytes = readFileBytes(image);
    } catch (const std::system_error&) {
        throw OCRError::invalidImage();
    }
    // The returned result is not used: the text arrives in the notifications read below.
    request("turn/start", turnParameters(*threadID, prompt, bytes));

    std::string answer;
    // Leaves only by a return or a throw. Methods not named below are ignored, and output that
    // ends before the turn does makes `nextMessage` throw.
    for (;;) {
        const json message = nextMessage(*child_);
        const std::string* methodText = stringMember(message, "method");
        const std::string method = methodText ? *methodText : std::string();
        static const json noParams = json::object();
        const json* paramsObject = objectMember(message, "params");
        const json& p = paramsObject ? *paramsObject : noParams;

        if (method == "item/started" || method == "item/completed") {
            const json* item = objectMember(p, "item");
            const std::string* type = item ? stringMember(*item, "type") : nullptr;
            if (type) {
                // A list of permitted kinds: any other item means that the turn did something
                // besides reading and answering. It is checked on "item/started" too, so the run
                // is given up without waiting for the item to complete.
                if (*type != "userMessage" && *type != "agentMessage" && *type != "reasoning")
                    throw OCRError::invalidResponse();
                if (method == "item/completed" && *type == "agentMessage") {
                    const std::string* phase = stringMember(*item, "phase");
                    // A message without a phase counts as an answer. Each new answer replaces the
                    // one before, so "A" followed by "B" leaves "B".
                    if (!phase || *phase != "commentary") {
                        const std::string* text = stringMember(*item, "text");
                        answer = text ? *text : std::string();
                    }
                }
            }
        } else if (method == "error") {
            auto willRetry = p.find("willRetry");
            // The server goes on by itself after such an error. A missing or non-boolean flag
            // counts as false and ends the recognition.
            if (willRetry != p.end() && willRetry->is_boolean() && willRetry->get<bool>())
                continue;
            throw classified(p, "error");
        } else if (method == "turn/completed") {
            const json* turn = objectMember(p, "turn");
            const std::string* status = turn ? stringMember(*turn, "status") : nullptr;
            // A turn can also end without success, so a missing or different status is an error,
            // classified by the turn's own message. If no answer came, the text is still empty
            // here and `validated` has to judge it.
            if (status && *status == "completed")
                return OCRResult::validated(answer);
            throw classified(turn ? *turn : noParams, "error");
        }
    }
}

void CodexSession::close() {
    if (!child_)
        return;
    // `stop` returns at once, so the wait has to follow it; the other way round, the grace period
    // could pass before the child was even asked to end.
    child_->stop();
    // The app server writes into the workspace, which its owner deletes next.
    child_->waitForExit(CLIProcess::exitGrace);
}
