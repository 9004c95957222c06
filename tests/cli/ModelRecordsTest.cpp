/*
 * Checks how the model lists of the two CLIs become OCRModel records, and how one record is then
 * selected and checked for Fast mode. Tables pass hand-made JSON to parseCodex and parseClaude and
 * compare the records that come back. The later tests build BackendDiscovery and OCRSettings
 * directly, and errorOf turns a thrown OCRError into a value that a table can hold.
 */
#include "cli/BackendDiscovery.h"
#include "cli/ModelDiscovery.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"

#include "support/ErrorOf.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>

using nlohmann::json;

// Inline because VerificationTest.cpp defines the same function: otherwise the two could not be
// linked into one program. Both bodies must stay identical.
inline void PrintTo(const OCRError& error, std::ostream* os) {
    *os << error.what();
}
// Must stay outside the unnamed namespace: GoogleTest looks for a printer in the namespace of the
// printed type.
void PrintTo(const OCRModel& m, std::ostream* os) {
    *os << "{" << m.id << ", " << m.name << ", " << (m.isDefault ? "default" : "-") << ", "
        << m.fastTier.value_or("(no tier)") << "}";
}

namespace {


json codexEntry(json extra) {
    json entry = {{"model", "gpt-x"}, {"inputModalities", {"text", "image"}}};
    // Keys in extra replace those of the base entry, so a case names just the field it varies:
    // {"model": "a"} still accepts text and images.
    entry.update(extra);
    return entry;
}

TEST(ParseCodex, KeepsOnlyVisibleImageModelsInServerOrder) {
    // Only a boolean true hides a model, so "yes" leaves "c" in. One non-string modality rules out
    // "mixed" although it lists "image". The bare string is skipped without costing the other
    // entries.
    const json data = json::array({
        codexEntry({{"model", "a"}}),
        codexEntry({{"model", "hidden"}, {"hidden", true}}),
        codexEntry({{"model", "b"}, {"hidden", false}}),
        codexEntry({{"model", "text-only"}, {"inputModalities", {"text"}}}),
        codexEntry({{"model", "no-modalities"}, {"inputModalities", nullptr}}),
        codexEntry({{"model", "mixed"}, {"inputModalities", {"image", 1}}}),
        codexEntry({{"model", "c"}, {"hidden", "yes"}}),
        "not an object",
    });
    std::vector<std::string> ids;
    for (const OCRModel& m : ModelDiscovery::parseCodex(data))
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ParseCodex, ReadsIdentifierNameAndDefault) {
    struct Case {
        json entry;
        std::optional<OCRModel> expected;
    };
    // "model" wins over "id", which steps in when "model" is the number 5. Without a usable
    // identifier the entry is dropped. A displayName that is not a string gives way to the
    // identifier, and the string "true" does not make a default.
    const Case cases[] = {
        {codexEntry({{"id", "other"}, {"displayName", "GPT X"}, {"isDefault", true}}),
         OCRModel{"gpt-x", "GPT X", true}},
        {codexEntry({{"model", 5}, {"id", "fallback"}}), OCRModel{"fallback", "fallback", false}},
        {codexEntry({{"model", nullptr}}), std::nullopt},
        {codexEntry({{"displayName", 7}, {"isDefault", "true"}}),
         OCRModel{"gpt-x", "gpt-x", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.dump());
        const auto models = ModelDiscovery::parseCodex(json::array({c.entry}));
        if (c.expected) {
            ASSERT_EQ(models.size(), 1u);
            EXPECT_EQ(models[0], *c.expected);
        } else {
            EXPECT_TRUE(models.empty());
        }
    }
}

TEST(ParseCodex, TakesTheFirstFastTiersIdentifier) {
    struct Case {
        json tiers;
        std::optional<std::string> expected;
    };
    // The name is matched whole and without regard to case, and the result is the tier's
    // identifier: "FAST" yields "priority", while "Faster" yields nothing.
    const Case cases[] = {
        {json::array({{{"id", "flex"}}, {{"id", "fast"}, {"name", "Fast"}}}), "fast"},
        {json::array({{{"id", "priority"}, {"name", "FAST"}}}), "priority"},
        // The first match decides, even when its identifier is unusable.
        {json::array({{{"name", "fast"}}, {{"id", "fast"}}}), std::nullopt},
        {json::array({{{"id", 1}, {"name", "Fast"}}}), std::nullopt},
        {json::array({{{"id", "fastest"}, {"name", "Faster"}}}), std::nullopt},
        {json::array({{{"id", "fast"}}, "fast"}), std::nullopt},
        {json("fast"), std::nullopt},
        {json(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tiers.dump());
        const auto models =
            ModelDiscovery::parseCodex(json::array({codexEntry({{"serviceTiers", c.tiers}})}));
        // An unusable tier list costs the model its tier, not its place in the list.
        ASSERT_EQ(models.size(), 1u);
        EXPECT_EQ(models[0].fastTier, c.expected);
    }
}

TEST(ParseCodex, AListWithoutImageModelsLeavesNothingToSelect) {
    const auto models =
        ModelDiscovery::parseCodex(json::array({codexEntry({{"inputModalities", {"text"}}})}));
    EXPECT_TRUE(models.empty());
    const BackendDiscovery discovery{"", models, true, ""};
    EXPECT_EQ(errorOf([&] { discovery.selected(""); }), OCRError::unavailableModel());
}

TEST(ParseClaude, ConvertsAliasesAndNames) {
    // "value" comes before "id" and "displayName" before "label", each passed over when it is not
    // a string, so the fourth entry becomes "haiku". The identifier "default" marks the default,
    // and "opus" gets the tier "fast" though the response names none.
    const json response = {{"models",
                            {{{"value", "default"}, {"displayName", "Default (recommended)"}},
                             {{"value", "opus"}, {"label", "Opus"}},
                             {{"id", "claude-sonnet-x"}, {"displayName", 3}, {"label", "Sonnet"}},
                             {{"value", 4}, {"id", "haiku"}},
                             {{"displayName", "no identifier"}}}},
                           {"other", "ignored"}};
    const std::vector<OCRModel> expected{
        {"default", "Default (recommended)", true, std::nullopt},
        {"opus", "Opus", false, "fast"},
        {"claude-sonnet-x", "Sonnet", false, std::nullopt},
        {"haiku", "haiku", false, std::nullopt},
    };
    EXPECT_EQ(ModelDiscovery::parseClaude(response), expected);
}

TEST(ParseClaude, AnythingButAnArrayOfObjectsIsNoModels) {
    // One element that is not an object empties the whole list here, whereas parseCodex skips such
    // an element.
    for (const json& response :
         {json::object(), json{{"models", "opus"}}, json{{"models", {{{"value", "opus"}}, 1}}},
          json::array({{{"value", "opus"}}})}) {
        SCOPED_TRACE(response.dump());
        EXPECT_TRUE(ModelDiscovery::parseClaude(response).empty());
    }
}

TEST(BackendDiscovery, SelectsByIdentifierOrDefault) {
    const OCRModel a{"a", "A", false}, b{"b", "B", true}, c{"c", "C", false};
    const BackendDiscovery withDefault{"ok", {a, b, c}, false, ""};
    const BackendDiscovery withoutDefault{"ok", {a, c}, false, ""};
    const BackendDiscovery empty{"ok", {}, false, ""};

    // An empty identifier selects the default, or the first model if none is marked. An unknown
    // identifier throws even when a default exists, so a stale choice is not silently replaced.
    EXPECT_EQ(withDefault.selected(""), b);
    EXPECT_EQ(withDefault.selected("c"), c);
    EXPECT_EQ(withoutDefault.selected(""), a);
    EXPECT_EQ(errorOf([&] { withDefault.selected("x"); }), OCRError::unavailableModel());
    EXPECT_EQ(errorOf([&] { empty.selected(""); }), OCRError::unavailableModel());
    EXPECT_EQ(errorOf([&] { empty.selected("a"); }), OCRError::unavailableModel());
}

TEST(ValidateFast, RequiresConsentThenSupportThenTier) {
    const OCRModel withTier{"opus", "Opus", false, "fast"};
    const OCRModel withoutTier{"sonnet", "Sonnet", false};
    struct Case {
        bool fast, consent, supported;
        const OCRModel& model;
        std::optional<OCRError> expected;
    };
    // The order of the checks shows where several fail at once: the third row lacks consent,
    // support and tier, yet reports consent. With Fast off nothing is checked.
    const Case cases[] = {
        {false, false, false, withoutTier, std::nullopt},
        {true, false, true, withTier, OCRError::fastConsentRequired()},
        {true, false, false, withoutTier, OCRError::fastConsentRequired()},
        {true, true, false, withTier, OCRError::fastUnavailable()},
        {true, true, true, withoutTier, OCRError::fastUnavailable()},
        {true, true, true, withTier, std::nullopt},
    };
    for (OCRBackend backend : {OCRBackend::codex, OCRBackend::claude}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "fast " << c.fast << " consent " << c.consent << " supported "
                         << c.supported << " model " << c.model.id);
            OCRSettings settings;
            // Fast is chosen per backend, so the backend is set before setFastMode.
            settings.backend = backend;
            settings.setFastMode(c.fast);
            settings.fastCostConsent = c.consent;
            EXPECT_EQ(
                errorOf([&] { ModelDiscovery::validateFast(settings, c.model, c.supported); }),
                c.expected);
        }
    }
}

TEST(ValidateFast, ReadsTheFastChoiceOfTheSelectedBackend) {
    OCRSettings settings;
    settings.backend = OCRBackend::codex;
    settings.claudeFast = true;
    // Support and tier are both missing, so reading Claude's flag for Codex would throw whatever
    // the consent is.
    EXPECT_NO_THROW(ModelDiscovery::validateFast(settings, OCRModel{"m", "M", false}, false));
}

} // namespace
