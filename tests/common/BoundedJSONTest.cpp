#include "common/BoundedJSON.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using nlohmann::json;

std::string arrays(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BoundedJSON, DepthCountsBracketsOutsideStringsOnly) {
    struct Case {
        std::string text;
        size_t limit;
        bool exceeds;
    };
    const Case cases[] = {
        {arrays(3), 3, false},
        {arrays(4), 3, true},
        {R"({"a":[{"b":[]}]})", 4, false},
        {R"({"a":[{"b":[]}]})", 3, true},
        // Siblings do not add up.
        {"[[],[],[[]]]", 3, false},
        {R"(["[[[[", "{{{{"])", 1, false},
        // An escaped quote does not end the string, an escaped backslash does not escape it.
        {R"(["\"[[[[", "\\", []])", 2, false},
        {R"(["\\", [[]]])", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BoundedJSON::exceedsDepth(c.text, c.limit), c.exceeds);
    }
}

TEST(BoundedJSON, ParseTakesTheLimitAndRefusesOneLevelMore) {
    const size_t limit = BoundedJSON::maxDepth;
    EXPECT_EQ(BoundedJSON::parse(arrays(limit)).dump(), arrays(limit));
    EXPECT_FALSE(BoundedJSON::parseOrDiscarded(arrays(limit)).is_discarded());

    EXPECT_THROW(BoundedJSON::parse(arrays(limit + 1)), json::parse_error);
    EXPECT_TRUE(BoundedJSON::parseOrDiscarded(arrays(limit + 1)).is_discarded());
    // Deep enough to run a thread out of stack if it were ever copied.
    EXPECT_THROW(BoundedJSON::parse(arrays(80000)), json::parse_error);

    // Otherwise it is the library's parser.
    EXPECT_EQ(BoundedJSON::parse(R"({"a":[1,"]"]})"), (json{{"a", {1, "]"}}}));
    EXPECT_THROW(BoundedJSON::parse("{\"a\":"), json::parse_error);
    EXPECT_TRUE(BoundedJSON::parseOrDiscarded("not json").is_discarded());
}

} // namespace
