/*
 * Converts the model lists of two CLIs into OCRModel values and checks a Fast choice against the
 * selected one. The parsers do not throw on an unexpected shape: they skip entries without an
 * identifier and return an empty list for unusable input. `validateFast` is the strict part, and
 * the tier it checks is the one `parseCodex` or `parseClaude` stored in the model.
 */
#include "cli/ModelDiscovery.h"

#include "common/JSONMembers.h"
#include "common/Unicode.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"

#include <algorithm>
#include <string>

using JSONMembers::boolMember;
using JSONMembers::stringMember;
using nlohmann::json;

namespace {

// A member that must be an array whose every element has the given kind; anything else (missing,
// another type, a mixed array) counts as an empty list.
const json& arrayMember(const json& object, const char* key, bool (json::*kind)() const noexcept) {
    // Static because a reference to it is returned, and callers go on iterating after this
    // function has ended.
    static const json empty = json::array();
    auto it = object.find(key);
    if (it == object.end() || !it->is_array() ||
        !std::ranges::all_of(*it, [&](const json& e) { return (e.*kind)(); }))
        return empty;
    return *it;
}

std::optional<std::string> codexFastTier(const json& entry) {
    for (const json& tier : arrayMember(entry, "serviceTiers", &json::is_object)) {
        const std::string* id = stringMember(tier, "id");
        const std::string* name = stringMember(tier, "name");
        // The id must match exactly, the name in any case: id "x1" with name "Fast" yields "x1".
        // The first match ends the search, and without an id there is no value to send, so it
        // counts as no tier.
        if ((id && *id == "fast") || (name && Unicode::asciiLowercased(*name) == "fast"))
            return id ? std::optional<std::string>(*id) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

namespace ModelDiscovery {

std::vector<OCRModel> parseCodex(const json& data) {
    std::vector<OCRModel> models;
    if (!data.is_array())
        return models;
    for (const json& entry : data) {
        // The comparison is with an optional, so an entry without the flag counts as visible.
        if (!entry.is_object() || boolMember(entry, "hidden") == true)
            continue;
        const json& modalities = arrayMember(entry, "inputModalities", &json::is_string);
        // An entry that does not state its input kinds is dropped as well, since nothing shows
        // that it accepts images.
        if (std::ranges::find(modalities, json("image")) == modalities.end())
            continue;
        // "model" is preferred because this identifier is later sent back as the thread's "model".
        const std::string* id = stringMember(entry, "model");
        if (!id)
            id = stringMember(entry, "id");
        if (!id)
            continue;
        const std::string* name = stringMember(entry, "displayName");
        models.push_back(OCRModel{*id, name ? *name : *id,
                                  boolMember(entry, "isDefault").value_or(false),
                                  codexFastTier(entry)});
    }
    return models;
}

std::vector<OCRModel> parseClaude(const json& response) {
    std::vector<OCRModel> models;
    if (!response.is_object())
        return models;
    for (const json& entry : arrayMember(response, "models", &json::is_object)) {
        const std::string* id = stringMember(entry, "value");
        if (!id)
            id = stringMember(entry, "id");
        if (!id)
            continue;
        const std::string* name = stringMember(entry, "displayName");
        if (!name)
            name = stringMember(entry, "label");
        // Claude Code names no tiers: only its "opus" alias has the fast one.
        models.push_back(
            OCRModel{*id, name ? *name : *id, *id == "default",
                     *id == "opus" ? std::optional<std::string>("fast") : std::nullopt});
    }
    return models;
}

void validateFast(const OCRSettings& settings, const OCRModel& model, bool supported) {
    if (!settings.fastMode())
        return;
    // Consent comes first, so a user who lacks both consent and a fast tier is told about the
    // consent.
    if (!settings.fastCostConsent)
        throw OCRError::fastConsentRequired();
    if (!supported || !model.fastTier)
        throw OCRError::fastUnavailable();
}

} // namespace ModelDiscovery
