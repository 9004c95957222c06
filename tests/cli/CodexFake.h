#pragma once

#include "FakeScenario.h"

#include <filesystem>
#include <string>

// A fake Codex CLI for whole discoveries and recognitions: its version, the schema it generates
// and the app-server conversation, which answers the handshake and the account request and then
// goes on with `afterAccount`.
struct CodexFake {
    std::string version = "codex-cli 0.177.3";
    std::string description = "Omitted selects the default. Empty disables environments.";
    std::string account = "chatgpt";
    std::string beforeHandshake;
    std::string afterAccount = modelList();

    std::string handshake() const {
        return R"(expect "method":"initialize"
reply {"id":{{id}},"result":{"userAgent":"fake/1.0"}}
expect "method":"initialized"
)";
    }
    std::string accountRead() const {
        return R"(expect "method":"account/read"
reply {"id":{{id}},"result":{"account":{"type":")" +
               account + R"("}}}
)";
    }
    // Three models that read images, one of them with a Fast tier.
    static std::string
    modelList(const std::string& data =
                  R"([{"model":"gpt-a","displayName":"GPT A","inputModalities":["text","image"],)"
                  R"("serviceTiers":[{"id":"priority","name":"Fast"}],"isDefault":true},)"
                  R"({"model":"gpt-b","inputModalities":["image"]},)"
                  R"({"model":"gpt-c","displayName":"GPT C","inputModalities":["image"]}])") {
        return R"(expect "method":"model/list"
reply {"id":{{id}},"result":{"data":)" +
               data + R"(,"nextCursor":null}}
)";
    }
    // A thread and one turn whose answer is `text`.
    static std::string turn(const std::string& text) {
        return R"(expect "method":"thread/start"
reply {"id":{{id}},"result":{"thread":{"id":"thr-1"}}}
expect "method":"turn/start"
reply {"id":{{id}},"result":{"turn":{"id":"turn-1","status":"inProgress"}}}
out {"method":"item/completed","params":{"item":{"type":"agentMessage","text":")" +
               text + R"("}}}
out {"method":"turn/completed","params":{"turn":{"id":"turn-1","status":"completed"}}}
)";
    }

    // `started`, when given, is created as the app server starts.
    std::filesystem::path write(const std::filesystem::path& file,
                                const std::filesystem::path& started = {}) const {
        const std::string schema =
            R"({"properties":{"environments":{"description":")" + description + R"("}}})";
        return writeFakeCLI(
            file, "[--version]\nout " + version +
                      "\n[app-server generate-json-schema]\n"
                      "write {{after:--out}}/v2/ThreadStartParams.json " +
                      schema + "\nwrite {{after:--out}}/v2/TurnStartParams.json " + schema +
                      "\n[app-server]\n" +
                      (started.empty() ? "" : "write " + started.string() + " started\n") +
                      beforeHandshake + handshake() + accountRead() + afterAccount);
    }
};
