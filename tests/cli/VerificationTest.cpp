/*
 * Checks the two decisions made from a CLI's text output before it is used: whether its version is
 * recent enough, and whether Claude Code's account is a subscription login. Both run on literal
 * strings, so no CLI is needed. The account check reports through exceptions, which accountError
 * turns into values for its table.
 */
#include "cli/SubscriptionOCR.h"
#include "model/OCRError.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

inline void PrintTo(const OCRError& error, std::ostream* os) {
    *os << error.what();
}

namespace {

using SubscriptionOCR::versionAtLeast;

TEST(VersionAtLeast, ComparesTheFirstThreePartNumberNumerically) {
    using SubscriptionOCR::minimumClaude;
    using SubscriptionOCR::minimumClaudeFast;
    using SubscriptionOCR::minimumCodex;
    static constexpr std::array<int64_t, 3> v123{1, 2, 3}, v1234{12, 3, 4}, v345{3, 4, 5};
    struct Case {
        const char* text;
        // A span does not own its numbers, so the arrays it refers to must outlive the table.
        std::span<const int64_t> minimum;
        bool expected;
    };
    // The first two rows pin the Codex minimum to exactly 0.142.5. Comparing as text would put
    // 2.1.99 above 2.1.112. "12.3.4" must be read from its first digit, since 2.3.4 would fall
    // short, and "1.2. 3.4.5" skips the broken number. With an oversized component dropped, 2.1.x
    // becomes {2, 1}, below any {2, 1, n}, while x.3.0 becomes {3, 0} and passes.
    const Case cases[] = {
        {"codex-cli 0.142.5\n", minimumCodex, true},
        {"codex-cli 0.142.4\n", minimumCodex, false},
        {"codex-cli 0.143.0", minimumCodex, true},
        {"1.0.0", minimumCodex, true},
        {"2.1.112 (Claude Code)", minimumClaude, true},
        {"2.1.99 (Claude Code)", minimumClaude, false},
        {"2.1.150 (Claude Code)", minimumClaude, true},
        {"2.1.150 (Claude Code)", minimumClaudeFast, false},
        {"2.1.205 (Claude Code)", minimumClaudeFast, true},
        // Only the first three-part number counts, wherever it stands.
        {"node 20.1 codex 0.150.0 built with 0.1.0", minimumCodex, true},
        {"codex 0.100.0 (server 0.150.0)", minimumCodex, false},
        {"v1.2.3.4", v123, true},
        {"12.3.4", v1234, true},
        {"1.2. 3.4.5", v345, true},
        {"codex 1.2", minimumCodex, false},
        {"", minimumCodex, false},
        {"０.１４３.０", minimumCodex, false},
        // A component that does not fit 64 bits is left out; a shorter list is the smaller.
        {"2.1.99999999999999999999", minimumClaude, false},
        {"99999999999999999999.1.0", minimumClaude, false},
        {"99999999999999999999.3.0", minimumClaude, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(versionAtLeast(c.text, c.minimum), c.expected);
    }
}

// Nothing returned means the account was accepted. Only OCRError is caught, so a JSON library
// exception that escaped the check would fail the test instead of passing for a refusal.
std::optional<OCRError> accountError(const char* output) {
    try {
        SubscriptionOCR::verifyClaudeAccount(output);
    } catch (const OCRError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(VerifyClaudeAccount, AcceptsOnlyFirstPartySubscriptionLogins) {
    const auto login = OCRError::loginRequired("Claude Code");
    struct Case {
        const char* output;
        std::optional<OCRError> expected;
    };
    // A readable object that falls short asks for a login; text that is not JSON, or JSON that is
    // not an object, is an invalid response. loggedIn must be the boolean true, so "true" and 1
    // are refused. Method names are case-sensitive, a missing apiProvider counts as a wrong one,
    // and unknown keys such as "x" are ignored.
    const Case cases[] = {
        {R"({"loggedIn":true,"authMethod":"oauth","apiProvider":"firstParty"})", std::nullopt},
        {R"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"firstParty","x":1})",
         std::nullopt},
        {R"({"loggedIn":true,"authMethod":"oauth"})", login},
        {R"({"loggedIn":false,"authMethod":"oauth","apiProvider":"firstParty"})", login},
        {R"({"authMethod":"oauth","apiProvider":"firstParty"})", login},
        {R"({"loggedIn":"true","authMethod":"oauth","apiProvider":"firstParty"})", login},
        {R"({"loggedIn":1,"authMethod":"oauth","apiProvider":"firstParty"})", login},
        {R"({"loggedIn":true,"authMethod":"api_key","apiProvider":"firstParty"})", login},
        {R"({"loggedIn":true,"authMethod":"OAuth","apiProvider":"firstParty"})", login},
        {R"({"loggedIn":true,"authMethod":"oauth","apiProvider":"bedrock"})", login},
        {R"({"loggedIn":false,"authMethod":"none","apiProvider":"firstParty"})", login},
        {"", OCRError::invalidResponse()},
        {"Not logged in", OCRError::invalidResponse()},
        {R"([{"loggedIn":true}])", OCRError::invalidResponse()},
        {"true", OCRError::invalidResponse()},
        {"{\"loggedIn\":true,", OCRError::invalidResponse()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(accountError(c.output), c.expected);
    }
}

} // namespace
