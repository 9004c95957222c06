#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

// JSON that another process or a file wrote. The reader itself is iterative, but copying,
// comparing and printing a parsed document recurse once per level, so a document nested deeper
// than this is refused before it is parsed: a thread's stack must never depend on a peer's output.
namespace BoundedJSON {

inline constexpr size_t maxDepth = 128;

// Whether arrays and objects in `text` nest deeper than `limit` levels, counting brackets outside
// strings. Text that is not JSON may be answered either way: the parser refuses it anyway.
bool exceedsDepth(std::string_view text, size_t limit = maxDepth);

// nlohmann::json::parse, except that a document nested deeper than maxDepth is refused with the
// same nlohmann::json::parse_error as malformed text.
nlohmann::json parse(std::string_view text);

// The same without exceptions: a discarded value (is_discarded()) for what parse() refuses.
nlohmann::json parseOrDiscarded(std::string_view text);

} // namespace BoundedJSON
