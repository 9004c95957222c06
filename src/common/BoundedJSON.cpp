/*
 * Parses JSON only after a linear scan has shown that its nesting stays within a limit, so deeply
 * nested input never reaches the parser. One entry point throws a parse error, the other returns a
 * discarded value.
 */
#include "common/BoundedJSON.h"

#include <string>

namespace BoundedJSON {

namespace {

// The byte offset (from 1) at which the nesting passes `limit`, or 0 when it never does.
size_t depthExceededAt(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Brackets inside strings do not count as nesting, so the scan has to know exactly
            // where a string ends.
            if (c == '\\')
                ++i; // an escaped quote does not end the string
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[[" returns 3, the position of the bracket that goes too deep.
            if (++depth > limit)
                return i + 1;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Closing brackets are not matched by kind; that is left to the parser. The depth test
            // keeps a stray one from wrapping the unsigned count.
            --depth;
        }
    }
    return 0;
}

} // namespace

bool exceedsDepth(std::string_view text, size_t limit) {
    return depthExceededAt(text, limit) != 0;
}

nlohmann::json parse(std::string_view text) {
    // Uses the library's own exception type, so callers handle excessive depth like any other
    // syntax error.
    if (const size_t at = depthExceededAt(text, maxDepth))
        throw nlohmann::json::parse_error::create(
            101, at, "syntax error: nested deeper than " + std::to_string(maxDepth) + " levels",
            nullptr);
    return nlohmann::json::parse(text);
}

nlohmann::json parseOrDiscarded(std::string_view text) {
    if (exceedsDepth(text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

} // namespace BoundedJSON
