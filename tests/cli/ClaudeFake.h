#pragma once

#include "FakeScenario.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

// A fake Claude Code that answers the three probes of a discovery and the recognition run. The
// model probe and the recognition run start with the same arguments, so one section serves both:
// it logs the arguments ("args") and the first input line ("input"), then prints `run`; the probe
// skips everything up to its control response and the recognition run skips that response. As the
// real one does, the recognition run answers only once its input has ended; the probe, whose input
// stays open, answers at once.
struct ClaudeFake {
    std::string version = "2.1.348 (Claude Code)";
    std::string status = R"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"firstParty"})";
    int statusExit = 0;
    std::string run = modelsReply() + result("Hello");

    // An "out" step printing `message` exactly: the fake reads backslashes as escapes.
    static std::string out(const nlohmann::json& message) {
        std::string text;
        for (char c : message.dump()) {
            if (c == '\\')
                text += '\\';
            text += c;
        }
        return "out " + text + "\n";
    }

    static std::string init(const nlohmann::json& tools) {
        nlohmann::json message{{"type", "system"}, {"subtype", "init"}, {"session_id", "s"}};
        if (!tools.is_null())
            message["tools"] = tools;
        return out(message);
    }

    // Claude Code's own three kinds: the default entry, the Opus alias and another model.
    static std::string modelsReply(
        const nlohmann::json& models = nlohmann::json::parse(
            R"j([{"value":"default","displayName":"Default (recommended)"},)j"
            R"({"value":"opus","displayName":"Opus"},{"value":"haiku","displayName":"Haiku"}])"),
        const char* subtype = "success") {
        nlohmann::json response{{"subtype", subtype}, {"request_id", "models"}};
        response["response"] = {{"models", models}, {"account", {{"tokenSource", "none"}}}};
        return out({{"type", "control_response"}, {"response", response}});
    }

    static std::string result(const std::string& text) {
        return out(
            {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", text}});
    }

    std::filesystem::path write(const std::filesystem::path& file,
                                const std::filesystem::path& log) const {
        return writeFakeCLI(file, "[--version]\nout " + version + "\n[auth status]\nout " + status +
                                      "\nexit " + std::to_string(statusExit) +
                                      "\n[--print]\nsave-args " + (log / "args").string() +
                                      "\nexpect \"type\"\nsave " + (log / "input").string() +
                                      "\ndrain-if \"type\":\"user\"\n" + run);
    }
};
