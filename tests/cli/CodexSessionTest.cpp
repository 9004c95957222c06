/*
 * Runs CodexSession against a fake `codex` executable whose script says which lines to expect,
 * send and save, then checks what the session wrote and how it ended. The fixture keeps the fake
 * and its saved lines in one temporary workspace and the image in another, which is also the
 * directory given to the session. `start` writes the script and performs the handshake;
 * `recognize` adds the account check, the recognition and the closing. Many scripts contain
 * request numbers (initialize 1, account/read 2, model/list 3, thread/start 4, turn/start 5), so
 * calls on a session must keep that order. Failures are turned into text by `outcome`, which lets
 * tables of cases compare answers and errors alike.
 */
#include "cli/CodexSession.h"

#include "FakeScenario.h"
#include "job/Cancellation.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"
#include "process/CLIProcess.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ostream>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// GoogleTest finds PrintTo by the namespace of its argument, so this stays outside the anonymous
// namespace below.
inline void PrintTo(const OCRError& error, std::ostream* os) {
    *os << error.what();
}

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The server's chatter before its first answer, as the real app server sends it.
const std::string handshake = R"(
out {"method":"configWarning","params":{"summary":"could not find bubblewrap","details":null}}
out {"method":"remoteControl/status/changed","params":{"status":"disabled"}}
expect {"id":1,"method":"initialize"
reply {"id":{{id}},"result":{"userAgent":"fake/1.0","platformOs":"linux"}}
expect {"method":"initialized"}
)";

// Number 2 fits only when verifyAccount is the first call after the handshake. The expected text
// is a part of the request line, so the parameters that follow are not checked here.
const std::string chatgpt = R"(
expect {"id":2,"method":"account/read"
reply {"id":{{id}},"result":{"account":{"type":"chatgpt","email":"a@example.com","planType":"plus"}}}
)";

// A default model with a Fast tier, one without, one hidden and one that cannot see images.
const std::string modelData =
    R"([{"id":"gpt-a","model":"gpt-a","displayName":"GPT A","hidden":false,)"
    R"("inputModalities":["text","image"],"serviceTiers":[{"id":"priority","name":"Fast"}],)"
    R"("isDefault":true},)"
    R"({"id":"gpt-b","model":"gpt-b","displayName":"GPT B","hidden":false,)"
    R"("inputModalities":["text","image"],"serviceTiers":[],"isDefault":false},)"
    R"({"id":"gpt-h","model":"gpt-h","hidden":true,"inputModalities":["image"]},)"
    R"({"id":"gpt-t","model":"gpt-t","hidden":false,"inputModalities":["text"]}])";

// The null cursor ends the listing after one page, which is why scripts built on this one can
// count on thread/start being number 4.
const std::string modelList = R"(
expect {"id":3,"method":"model/list"
reply {"id":{{id}},"result":{"data":)" +
                              modelData + R"(,"nextCursor":null}}
)";

// Runs `f` and names the way it ended. A JSON parse error has its own text, so one that leaks out
// of the session is not mistaken for an invalid response. Exceptions of other kinds, such as a
// JSON type error, are not caught and fail the test.
template <class F> std::string outcome(F&& f) {
    try {
        f();
        return "passes";
    } catch (const OCRError& e) {
        return e.what();
    } catch (const json::parse_error&) {
        return "parse error";
    } catch (const std::system_error& e) {
        return e.code() == std::errc::no_such_file_or_directory ? "no file" : e.what();
    }
}

// Returns a copy, so the text outlives an error created just for the call.
std::string message(const OCRError& error) {
    return error.what();
}

// A JSON array nested `depth` levels deep: far past any stack when copied level by level.
std::string nested(size_t depth) {
    // A depth of 2 gives [[]]. The brackets balance, so from depth 1 on the text is valid JSON and
    // only its depth can be objected to.
    return std::string(depth, '[') + std::string(depth, ']');
}

// What `f` returns when run on a thread with the 512 KiB stack of a secondary thread on some
// systems, where recognition runs: a recursion that the main thread's stack would survive ends
// there, as it would in the program.
std::string onSmallStack(std::function<std::string()> f) {
    // A thread function receives a single pointer, so the callable and the place for its result
    // travel together. The struct lives in this frame, which is sound because the thread is joined
    // before the frame ends.
    struct Call {
        std::function<std::string()> f;
        std::string result;
    } call{std::move(f), {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The size has to be set before the thread is created. std::thread offers no way to choose it,
    // hence the direct use of pthreads.
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    // The lambda captures nothing, as only then does it convert to the plain function pointer
    // wanted here. An exception leaving `c.f` would end the whole process, so callers catch inside
    // the function they pass.
    const int error = pthread_create(
        &thread, &attributes,
        [](void* p) -> void* {
            auto& c = *static_cast<Call*>(p);
            c.result = c.f();
            return nullptr;
        },
        &call);
    // A running thread no longer depends on the attributes, so they are released on both paths,
    // before the error is looked at.
    pthread_attr_destroy(&attributes);
    // Without a thread there is nothing to join. The text returned goes into the caller's
    // comparison and shows up there as the reason.
    if (error != 0)
        return "no thread";
    pthread_join(thread, nullptr);
    return call.result;
}

// True once no process runs the scenario at `path` (a reaped or zombie child has no command line).
bool noneRunningWithin(const fs::path& path, std::chrono::milliseconds bound) {
    // A steady clock keeps the bound unaffected by changes to the system time. The processes are
    // scanned before the clock is checked, so even a bound of zero gets one look.
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        bool running = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            // Many entries of /proc are not processes, and a process may vanish between listing
            // and opening. Either way the stream fails, the string stays empty and the entry
            // counts as not running.
            std::ifstream in(entry.path() / "cmdline");
            std::string cmdline((std::istreambuf_iterator<char>(in)), {});
            // The arguments in cmdline are separated by zero bytes. Searching the whole text finds
            // the path whether it is the command itself or an argument of the interpreter that
            // runs the script.
            if (cmdline.find(path.string()) != std::string::npos)
                running = true;
        }
        if (!running)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // Termination is not immediate, so the scan is repeated every 20 ms until nothing matches
        // or the bound has passed.
        std::this_thread::sleep_for(20ms);
    }
}

// Gives each test fresh settings, a cancellation that has not been triggered and its own
// directories, so no saved line or script carries over from one test to another. Within a test
// they do persist, and loops over cases have to allow for that.
class CodexSessionTest : public testing::Test {
protected:
    // The timeout limits how long a broken test can wait on a script that hangs; tests about the
    // deadline lower it. Members are initialized before this body runs, so the workspace directory
    // already exists when the image is written.
    CodexSessionTest() {
        settings.backend = OCRBackend::codex;
        settings.timeout = 10;
        // The explicit size writes all ten bytes including the zero. The temporary stream is
        // flushed and closed at the end of the statement, so the file is complete before a session
        // can read it.
        std::ofstream(image(), std::ios::binary).write(imageBytes, sizeof imageBytes);
    }

    fs::path image() const { return workspace.directory() / "selection.png"; }
    fs::path saved(const std::string& name) const { return bin.directory() / name; }

    // Replaces the script of the previous call at the same path, so a loop closes one session
    // before starting the next. The settings are passed here, so a test changes them beforehand.
    // Throws when the handshake fails, in which case the caller has no session to close.
    std::shared_ptr<CodexSession> start(const std::string& steps) {
        settings.codexPath = writeFakeCLI(bin.directory() / "codex", steps);
        return CodexSession::start(settings, workspace.directory(), cancellation);
    }

    // The lines the fake saved with `save NAME`, as JSON.
    std::vector<json> lines(const std::string& name) const {
        // A file that was never saved gives an empty list, not an error. Callers that need a first
        // line therefore use `at(0)`, which throws where plain indexing would be undefined.
        std::vector<json> result;
        std::ifstream in(saved(name));
        for (std::string line; std::getline(in, line);)
            result.push_back(json::parse(line));
        return result;
    }

    // Handshake, account and models, then a thread and a turn the fake accepts, then `turn`.
    std::string recognition(const std::string& turn,
                            const std::string& thread = R"({"id":"thr-1","environments":[]})") {
        // `thread` is the complete JSON value placed in the reply, which lets a test leave out or
        // distort its fields. The turn/started notification is sent before the reply to
        // turn/start, so the session has to pass over it while still waiting for number 5. `turn`
        // must be whole script lines, each ending in a line break.
        return handshake + chatgpt + modelList + R"(
expect {"id":4,"method":"thread/start"
save )" + saved("thread").string() +
               R"(
reply {"id":{{id}},"result":{"thread":)" +
               thread + R"(}}
expect {"id":5,"method":"turn/start"
save )" + saved("turn").string() +
               R"(
out {"method":"turn/started","params":{"turn":{"id":"turn-1"}}}
reply {"id":{{id}},"result":{"turn":{"id":"turn-1","status":"inProgress"}}}
)" + turn;
    }

    std::string recognize(const std::string& steps) {
        auto session = start(steps);
        // Most scripts end in `hang`, so the child would not exit by itself. Closing in a
        // destructor covers the paths where verifyAccount or recognize throws as well as the
        // normal return. It is declared after `session` and so runs while that pointer still holds
        // the object.
        struct Closer {
            CodexSession& s;
            ~Closer() { s.close(); }
        } closer{*session};
        session->verifyAccount();
        return session->recognize(image());
    }

    // The values are picked for their Base64 form: 47 FB EF BE FF BF becomes "R/vvvv+/", which
    // contains both characters in which the standard and the URL alphabets differ. The tenth byte
    // is left over alone, a zero that becomes "AA==".
    static constexpr char imageBytes[] = {'\x89', 'P',    'N',    'G',    '\xfb',
                                          '\xef', '\xbe', '\xff', '\xbf', '\x00'};
    OCRSettings settings;
    std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();
    OCRWorkspace bin;
    OCRWorkspace workspace;
};

TEST_F(CodexSessionTest, ChildGetsTheFixedArgumentsInOrder) {
    // Builds a section header such as "[a b]" for the arguments a and b. The size is 1 while only
    // the bracket is there, so no space precedes the first argument.
    std::string header = "[";
    for (const std::string& argument : CodexSession::arguments())
        header += (header.size() > 1 ? " " : "") + argument;
    // Without the exact list the fake takes the other section and exits before answering.
    auto session = start(header + "]\n" + handshake + "hang\n[*]\nerr wrong arguments\nexit 2\n");
    session->close();
    // The header above comes from the same function as the real command line and would follow any
    // change to it. The count and this one position are what tie the list to fixed values.
    EXPECT_EQ(CodexSession::arguments().size(), 50u);
    EXPECT_EQ(CodexSession::arguments()[5], "model_provider=\"openai\"");
}

// Each `save` step appends to the same file, so its lines show the order in which the requests
// arrived. The three foreign responses come before the true answer to initialize: one has another
// number, one the right number as a string, one no number at all. The later notifications have
// parameters of the wrong type or none, which must not disturb the wait either.
TEST_F(CodexSessionTest, RequestsAreNumberedAndSkipNotificationsAndForeignResponses) {
    const std::string save = "save " + saved("requests").string() + "\n";
    auto session = start(R"(
out {"method":"configWarning","params":{"summary":"early"}}
expect "method":"initialize"
)" + save + R"(
out {"id":7,"result":{"wrong":"id"}}
out {"id":"1","result":{"string":"id"}}
out {"result":{"no":"id"}}
reply {"id":{{id}},"result":{}}
expect "method":"initialized"
)" + save + R"(
expect "method":"account/read"
)" + save + R"(
out {"method":"thread/started","params":"not an object"}
out {"method":"account/updated"}
reply {"id":{{id}},"result":{"account":{"type":"chatgpt"}}}
expect "method":"model/list"
)" + save + R"(
reply {"id":{{id}},"result":{"data":[]}}
hang
)");
    session->verifyAccount();
    // An empty list of models is a valid answer at this level and does not throw.
    EXPECT_TRUE(session->models().empty());
    session->close();

    // The notification "initialized" carries no id and uses up no number, so account/read is 2 and
    // not 3.
    EXPECT_EQ(lines("requests"),
              (std::vector<json>{
                  {{"id", 1},
                   {"method", "initialize"},
                   {"params",
                    {{"clientInfo", {{"name", "korvane"}, {"version", "1.0.0"}}},
                     {"capabilities", {{"experimentalApi", true}}}}}},
                  {{"method", "initialized"}},
                  {{"id", 2}, {"method", "account/read"}, {"params", {{"refreshToken", false}}}},
                  {{"id", 3},
                   {"method", "model/list"},
                   {"params", {{"limit", 100}, {"includeHidden", false}}}},
              }));
}

TEST_F(CodexSessionTest, OnlyAChatGPTAccountPasses) {
    struct Case {
        const char* result;
        std::string expected;
    };
    const std::string login = message(OCRError::loginRequired("Codex CLI"));
    // An array as the type and an absent account must both be read as not logged in. Accessing
    // them as a string or object without a check would raise a JSON type error, which `outcome`
    // lets through.
    const Case cases[] = {
        {R"({"account":{"type":"chatgpt"}})", "passes"},
        {R"({"account":{"type":"apiKey"}})", login},
        {R"({"account":null,"requiresOpenaiAuth":true})", login},
        {R"({"account":{"type":["chatgpt"]}})", login},
        {R"({})", login},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        auto session =
            start(handshake + "expect account/read\nreply {\"id\":{{id}},\"result\":" + c.result +
                  "}\nhang\n");
        EXPECT_EQ(outcome([&] { session->verifyAccount(); }), c.expected);
        session->close();
    }
}

TEST_F(CodexSessionTest, ErrorsWhileARequestWaits) {
    struct Case {
        const char* name;
        std::string steps; // what the server does once "account/read" arrives
        std::string expected;
    };
    // Where the server or its error output gives a reason, the text selects the error: "usage
    // limit" leads to usageLimit, "401 Unauthorized" to loginRequired. A failure without text
    // becomes the general cliFailed. Lines that are no JSON object, and requests directed at the
    // client, count as invalid responses.
    const Case cases[] = {
        {"error response with a usage message",
         R"(reply {"id":{{id}},"error":{"code":-32000,"message":"You've hit your usage limit."}})",
         message(OCRError::usageLimit("Codex CLI"))},
        {"error response without a message", R"(reply {"id":{{id}},"error":{"code":-32603}})",
         message(OCRError::cliFailed("Codex CLI"))},
        {"result not an object", R"(reply {"id":{{id}},"result":[1]})",
         message(OCRError::invalidResponse())},
        {"neither result nor error", R"(reply {"id":{{id}}})",
         message(OCRError::invalidResponse())},
        {"request from the server",
         R"(out {"id":0,"method":"item/tool/requestUserInput","params":{}})",
         message(OCRError::invalidResponse())},
        {"child dies with a login message", "err Error: 401 Unauthorized\nexit 1",
         message(OCRError::loginRequired("Codex CLI"))},
        {"child dies silently", "exit 0", message(OCRError::cliFailed("Codex CLI"))},
        {"garbage line", "out this is not json", message(OCRError::invalidResponse())},
        {"scalar line", "out 42", message(OCRError::invalidResponse())},
        {"array line", "out [1,2]", message(OCRError::invalidResponse())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The closing `hang` keeps the child alive after the step, so an expected error comes from
        // the line just sent and not from the output ending. The two cases that exit never reach
        // it.
        auto session = start(handshake + "expect account/read\n" + c.steps + "\nhang\n");
        EXPECT_EQ(outcome([&] { session->verifyAccount(); }), c.expected);
        session->close();
    }
}

// When start throws, the caller receives no session and cannot call close, so start itself has to
// end the child. Each case therefore checks the processes as well as the error.
TEST_F(CodexSessionTest, FailedHandshakeStopsTheChild) {
    struct Case {
        const char* name;
        std::string steps;
        std::string expected;
    };
    const Case cases[] = {
        {"error response", R"(reply {"id":{{id}},"error":{"message":"not logged in"}})",
         message(OCRError::loginRequired("Codex CLI"))},
        {"request from the server",
         R"(out {"id":"srv-1","method":"account/chatgptAuthTokens/refresh","params":{}})",
         message(OCRError::invalidResponse())},
        {"garbage line", "out \x1b[2mWARN\x1b[0m starting", message(OCRError::invalidResponse())},
        // Its input closed, "initialized" cannot be written: the child is done, not the system.
        {"input closed", "close-stdin\nreply {\"id\":{{id}},\"result\":{}}",
         message(OCRError::cliFailed("Codex CLI"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome([&] { start("expect initialize\n" + c.steps + "\nhang\n"); }),
                  c.expected);
        // The path is already stored in the settings when start throws, because the fixture's
        // `start` assigns it before launching. It names this test's own script, so children of
        // other tests do not match.
        EXPECT_TRUE(noneRunningWithin(settings.codexPath, 5s));
    }
}

TEST_F(CodexSessionTest, StartFailuresAreThrownAsTheyAre) {
    // A bare name is expected to count as not found, whatever the machine running the test has on
    // its PATH.
    settings.codexPath = "codex";
    EXPECT_EQ(outcome([&] { CodexSession::start(settings, workspace.directory(), cancellation); }),
              message(OCRError::missingCLI("codex")));

    // The script would complete the handshake, so the error can only come from the cancellation.
    // It stays in force for this fixture object, which is why this check comes last.
    cancellation->cancel();
    EXPECT_EQ(outcome([&] { start(handshake + "hang\n"); }), message(OCRError::cancelled()));
}

TEST_F(CodexSessionTest, ResponseWithAStringIDIsNotOursAndTheDeadlineEndsTheWait) {
    // Shortens the wait, since this test has to sit out the whole limit. Had the string "1" been
    // accepted as the number 1, start would have gone on and not timed out.
    settings.timeout = 1;
    EXPECT_EQ(
        outcome([&] { start("expect initialize\nout {\"id\":\"1\",\"result\":{}}\nhang\n"); }),
        message(OCRError::timeout()));
}

// The first cursor is a string and leads to a second request, numbered 4; the second is the number
// 7, which ends the paging like null does. The expected request lists its parameters
// alphabetically because the JSON library writes object keys in sorted order.
TEST_F(CodexSessionTest, ModelsArePagedWhileTheCursorIsAString) {
    auto session = start(handshake + chatgpt + R"(
expect {"id":3,"method":"model/list"
reply {"id":{{id}},"result":{"data":)" +
                         modelData + R"(,"nextCursor":"page-2"}}
expect {"id":4,"method":"model/list","params":{"cursor":"page-2","includeHidden":false,"limit":100}}
reply {"id":{{id}},"result":{"data":[{"model":"gpt-c","inputModalities":["image"]}],"nextCursor":7}}
hang
)");
    session->verifyAccount();
    // Of the first page the hidden gpt-h and the text-only gpt-t are dropped. gpt-a keeps
    // "priority", the id of its tier named Fast. gpt-c has no display name and so shows its model
    // name, and its lack of a "hidden" field counts as visible.
    EXPECT_EQ(session->models(), (std::vector<OCRModel>{{"gpt-a", "GPT A", true, "priority"},
                                                        {"gpt-b", "GPT B", false},
                                                        {"gpt-c", "gpt-c", false}}));
    session->close();

    // Absent data and data that is an object must be refused, in contrast to an empty array, which
    // is accepted. These scripts fix no request number, so models can be called without the
    // account check.
    for (const char* result : {R"({"nextCursor":null})", R"({"data":{"model":"gpt-a"}})"}) {
        SCOPED_TRACE(result);
        session = start(handshake + "expect model/list\nreply {\"id\":{{id}},\"result\":" + result +
                        "}\nhang\n");
        EXPECT_EQ(outcome([&] { session->models(); }), message(OCRError::invalidResponse()));
        session->close();
    }
}

TEST_F(CodexSessionTest, RecognitionStartsAReadOnlyThreadAndSendsTheImage) {
    // User messages and reasoning are passed over. The answer loses the white space at both ends
    // but keeps the line break between its two lines.
    const std::string text = R"(
out {"method":"item/started","params":{"item":{"type":"userMessage","id":"u"}}}
out {"method":"item/completed","params":{"item":{"type":"reasoning","id":"r"}}}
out {"method":"item/completed","params":{"item":{"type":"agentMessage","text":"\\n  Hello\\n世界 \\n"}}}
out {"method":"turn/completed","params":{"turn":{"id":"turn-1","status":"completed"}}}
hang
)";
    EXPECT_EQ(recognize(recognition(text)), "Hello\n世界");

    // threadParameters supplies the fixed part, and the session adds the model and the tier. With
    // Fast off the tier is sent as an explicit null, not left out.
    json thread = CodexSession::threadParameters(settings.prompt(), workspace.directory());
    thread["model"] = "gpt-a";
    thread["serviceTier"] = nullptr;
    EXPECT_EQ(lines("thread"),
              (std::vector<json>{{{"id", 4}, {"method", "thread/start"}, {"params", thread}}}));
    // The expected object above is built by the function under test, so these lines check the
    // values that matter for isolation and for the prompt separately.
    EXPECT_EQ(thread["cwd"], workspace.directory().string());
    EXPECT_EQ(thread["sandbox"], "read-only");
    EXPECT_EQ(thread["ephemeral"], true);
    EXPECT_EQ(thread["environments"], json::array());
    EXPECT_EQ(thread["baseInstructions"], settings.prompt());
    EXPECT_EQ(thread["developerInstructions"], settings.prompt());

    const json input =
        json::array({{{"type", "text"}, {"text", settings.prompt()}},
                     {{"type", "image"}, {"url", "data:image/png;base64,iVBOR/vvvv+/AA=="}}});
    EXPECT_EQ(lines("turn"),
              (std::vector<json>{
                  {{"id", 5},
                   {"method", "turn/start"},
                   {"params",
                    {{"threadId", "thr-1"}, {"environments", json::array()}, {"input", input}}}}}));
}

TEST_F(CodexSessionTest, ImageIsEncodedWhole) {
    // Eight bytes end in one padding character where the fixture's ten end in two.
    std::ofstream(image(), std::ios::binary | std::ios::trunc).write(imageBytes, 8);
    recognize(recognition(R"(
out {"method":"item/completed","params":{"item":{"type":"agentMessage","text":"x"}}}
out {"method":"turn/completed","params":{"turn":{"status":"completed"}}}
hang
)"));
    // The last group holds the two bytes BE FF, whose bits 101111 101111 111100 give v, v and 8,
    // followed by one padding sign.
    EXPECT_EQ(lines("turn").at(0)["params"]["input"][1]["url"],
              "data:image/png;base64,iVBOR/vvvv8=");
}

TEST_F(CodexSessionTest, TurnOutcomes) {
    const auto item = [](const std::string& method, const std::string& item) {
        return R"(out {"method":")" + method + R"(","params":{"item":)" + item + "}}\n";
    };
    // The fake hangs after the notification, so a turn that ends here has ended because of
    // turn/completed and not because the child closed its output.
    const std::string completed =
        R"(out {"method":"turn/completed","params":{"turn":{"status":"completed"}}})"
        "\nhang\n";
    struct Case {
        const char* name;
        std::string turn;
        std::string expected;
    };
    // An agent message replaces the answer so far, even with nothing when it has no text, while
    // one in the commentary phase leaves it alone. The first turn/completed is final: the message
    // "late" comes after it and is not read. An error notification ends the turn unless willRetry
    // is true, so a missing flag counts as no retry. Items other than the harmless types abort as
    // soon as they start, before they could complete.
    const Case cases[] = {
        {"commentary after the answer is not the answer",
         item("item/completed", R"({"type":"agentMessage","phase":"final_answer","text":"one"})") +
             item("item/completed", R"({"type":"agentMessage","phase":"commentary","text":"c"})") +
             completed,
         "one"},
        {"the last answer wins",
         item("item/completed", R"({"type":"agentMessage","text":"first"})") +
             item("item/completed", R"({"type":"agentMessage","text":"second"})") + completed,
         "second"},
        {"an answer without text empties it",
         item("item/completed", R"({"type":"agentMessage","text":"first"})") +
             item("item/completed", R"({"type":"agentMessage"})") + completed,
         message(OCRError::emptyResult())},
        {"no answer", completed, message(OCRError::emptyResult())},
        {"another item type aborts when it starts",
         item("item/started", R"({"type":"commandExecution","command":"ls"})") + "hang\n",
         message(OCRError::invalidResponse())},
        {"items without a string type are ignored",
         item("item/started", R"({"id":"x"})") + item("item/completed", R"({"type":7})") +
             R"(out {"method":"item/started","params":{"item":"text"}})" + "\n" +
             item("item/completed", R"({"type":"agentMessage","text":"ok"})") + completed,
         "ok"},
        {"other notifications are ignored",
         R"(out {"method":"item/agentMessage/delta","params":{"delta":"x"}})"
         "\n"
         R"(out {"method":"turn/completed","params":{"turn":{"status":"completed"}},"extra":1})"
         "\n" +
             item("item/completed", R"({"type":"agentMessage","text":"late"})") + completed,
         message(OCRError::emptyResult())},
        {"an error the server retries",
         R"(out {"method":"error","params":{"willRetry":true,"error":{"message":"429 retrying"}}})"
         "\n" +
             item("item/completed", R"({"type":"agentMessage","text":"after retry"})") + completed,
         "after retry"},
        {"an error it does not retry",
         R"(out {"method":"error","params":{"willRetry":false,"error":{"message":"Unauthorized"}}})"
         "\nhang\n",
         message(OCRError::loginRequired("Codex CLI"))},
        {"an error without willRetry",
         R"(out {"method":"error","params":{"error":{"message":"stream disconnected"}}})"
         "\nhang\n",
         message(OCRError::cliFailed("Codex CLI"))},
        {"a turn that failed on the usage limit",
         R"(out {"method":"turn/completed","params":{"turn":{"status":"failed",)"
         R"("error":{"message":"You've hit your usage limit. Try again later."}}}})"
         "\nhang\n",
         message(OCRError::usageLimit("Codex CLI"))},
        {"an interrupted turn without a message",
         R"(out {"method":"turn/completed","params":{"turn":{"status":"interrupted"}}})"
         "\nhang\n",
         message(OCRError::cliFailed("Codex CLI"))},
        {"a request from the server",
         R"(out {"id":0,"method":"item/commandExecution/requestApproval","params":{}})"
         "\nhang\n",
         message(OCRError::invalidResponse())},
        {"the child dies mid-turn", "err stream error: 429 Too Many Requests\nexit 1\n",
         message(OCRError::usageLimit("Codex CLI"))},
        {"a garbage line", "out }{\nhang\n", message(OCRError::invalidResponse())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string result;
        const std::string error = outcome([&] { result = recognize(recognition(c.turn)); });
        // `result` is filled only when nothing was thrown. Otherwise the text of the error is
        // compared, so one column of the table serves both.
        EXPECT_EQ(error == "passes" ? result : error, c.expected);
    }
}

// A reply nested 80,000 levels deep (a 160 KB line, far under the output limit) ends the session as
// an invalid response, not as a crash, wherever it arrives.
TEST_F(CodexSessionTest, RepliesNestedTooDeepAreInvalidEvenOnASmallStack) {
    const std::string deep = nested(80000);
    struct Case {
        const char* name;
        std::string steps;
    };
    // The deep value sits in a field the session has no use for, and the rest of each reply is
    // what a successful run would contain. The expected error therefore has to come from the
    // depth.
    const Case cases[] = {
        {"a result", handshake + "expect account/read\nreply {\"id\":{{id}},\"result\":{" +
                         R"("account":{"type":"chatgpt","extra":)" + deep + "}}}\nhang\n"},
        {"a turn's notification",
         recognition(R"(out {"method":"item/completed","params":{"item":{"type":"agentMessage",)"
                     R"("text":"x","content":)" +
                     deep + "}}}\n" +
                     R"(out {"method":"turn/completed","params":{"turn":{"status":"completed"}}})" +
                     "\nhang\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole session runs on the small stack, so parsing, copying and destroying the reply
        // are all covered. `outcome` is called inside the function, which keeps exceptions from
        // leaving the thread.
        EXPECT_EQ(onSmallStack([&] {
                      std::string result;
                      const std::string error = outcome([&] { result = recognize(c.steps); });
                      return error == "passes" ? result : error;
                  }),
                  message(OCRError::invalidResponse()));
    }
}

TEST_F(CodexSessionTest, ThreadMustHaveAnIDAndNoEnvironments) {
    // Each reply breaks one rule: no id, an id that is not a string, a listed environment, and
    // null where an array is required.
    for (const char* thread : {R"({"environments":[]})", R"({"id":5})",
                               R"({"id":"thr-1","environments":[{"id":"local"}]})",
                               R"({"id":"thr-1","environments":null})"}) {
        SCOPED_TRACE(thread);
        EXPECT_EQ(outcome([&] { recognize(recognition("hang\n", thread)); }),
                  message(OCRError::invalidResponse()));
        // The refusal must come before turn/start, so that no image is sent to such a thread. The
        // accepted thread below does save this file, so it has to follow the loop.
        EXPECT_FALSE(fs::exists(saved("turn")));
    }
    // Without "environments" the thread is taken.
    EXPECT_EQ(outcome([&] {
                  recognize(recognition(R"(
out {"method":"item/completed","params":{"item":{"type":"agentMessage","text":"x"}}}
out {"method":"turn/completed","params":{"turn":{"status":"completed"}}}
hang
)",
                                        R"({"id":"thr-1"})"));
              }),
              "passes");
}

TEST_F(CodexSessionTest, ModelAndFastChoice) {
    struct Case {
        const char* model;
        bool fast, consent;
        std::string expected; // the thread's model and service tier, or the error
    };
    // An empty name selects the default model. Fast needs both a tier and the consent: gpt-a
    // without consent is refused, and gpt-b is refused despite it because it has no Fast tier. A
    // hidden model cannot be chosen by name.
    const Case cases[] = {
        {"", false, false, "gpt-a null"},
        {"gpt-b", false, false, "gpt-b null"},
        {"gpt-a", true, true, "gpt-a \"priority\""},
        {"gpt-a", true, false, message(OCRError::fastConsentRequired())},
        {"gpt-b", true, true, message(OCRError::fastUnavailable())},
        {"gpt-h", false, false, message(OCRError::unavailableModel())},
    };
    const std::string answer = R"(
out {"method":"item/completed","params":{"item":{"type":"agentMessage","text":"x"}}}
out {"method":"turn/completed","params":{"turn":{"status":"completed"}}}
hang
)";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.fast ? " fast" : ""));
        // Saved lines are appended, so a file from the previous case would supply the wrong first
        // line and would also defeat the check that nothing was saved.
        fs::remove(saved("thread"));
        settings.codexModel = c.model;
        settings.codexFast = c.fast;
        settings.fastCostConsent = c.consent;
        std::string error = outcome([&] { recognize(recognition(answer)); });
        if (error == "passes") {
            const json params = lines("thread").at(0)["params"];
            // `dump` writes JSON, so the absent tier reads null and a present one keeps its
            // quotes, which is why the table has "gpt-a null" beside "gpt-a \"priority\"".
            error = params["model"].get<std::string>() + " " + params["serviceTier"].dump();
        } else {
            // A refused choice must be noticed from the model list alone, before any thread is
            // requested.
            EXPECT_FALSE(fs::exists(saved("thread")));
        }
        EXPECT_EQ(error, c.expected);
    }
}

TEST_F(CodexSessionTest, UnreadableImageStopsBeforeTheTurn) {
    // Only the turn request carries the image, so the script is valid up to that point and the
    // failed read is what stops the session.
    fs::remove(image());
    EXPECT_EQ(outcome([&] { recognize(recognition("hang\n")); }),
              message(OCRError::invalidImage()));
    EXPECT_FALSE(fs::exists(saved("turn")));
}

TEST_F(CodexSessionTest, CloseStopsTheChild) {
    auto session = start(handshake + "hang\n");
    // Taken before closing, so that the child's output can still be read to its end afterwards.
    auto child = session->child();
    ASSERT_TRUE(child);
    session->close();
    // The child's own end of output follows its termination.
    EXPECT_EQ(outcome([&] {
                  while (child->nextLine()) {
                  }
              }),
              "passes");
    EXPECT_TRUE(noneRunningWithin(settings.codexPath, 5s));
}

} // namespace
