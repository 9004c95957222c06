#pragma once

#include "cli/CLIMessages.h"
#include "common/BoundedJSON.h"
#include "model/OCRError.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the CLI fuzz targets share: a finding, and a child's output taken line by line the way the
// program reads it.
namespace CLIOutput {

[[noreturn]] inline void fail(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// Copying, comparing or printing a document recurses once per level: whatever the reader lets
// through must stay within its bound. Walked without recursion, so that a breach is reported
// instead of overflowing the stack in this walk.
inline void checkDepth(const nlohmann::json& document) {
    std::vector<std::pair<const nlohmann::json*, size_t>> open{{&document, 1}};
    while (!open.empty()) {
        const auto [value, depth] = open.back();
        open.pop_back();
        if (!value->is_structured())
            continue;
        if (depth > BoundedJSON::maxDepth)
            fail("the reader let through a document nested deeper than its bound");
        for (const auto& child : *value)
            open.emplace_back(&child, depth + 1);
    }
}

// Calls `message` with each non-empty line that reads as a JSON object, as CLIMessages::next
// gives them; lines it refuses must be refused as OCRError::invalidResponse.
template <class F> void forEachMessage(std::string_view output, F&& message) {
    while (!output.empty()) {
        const size_t end = output.find('\n');
        const std::string line(output.substr(0, end));
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        if (line.empty())
            continue;
        nlohmann::json value;
        try {
            value = CLIMessages::parse(line);
        } catch (const OCRError& e) {
            if (e.errorCase() != OCRError::Case::invalidResponse)
                fail("unreadable output refused with another error than invalidResponse");
            continue;
        }
        checkDepth(value);
        if (value.is_object())
            message(value);
    }
}

} // namespace CLIOutput
