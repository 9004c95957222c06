#include "cli/ModelDiscovery.h"

#include "model/OCRError.h"
#include "model/OCRSettings.h"

#include <algorithm>
#include <string>

using nlohmann::json;

namespace {

const std::string* stringMember(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::optional<bool> boolMember(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// A member that must be an array whose every element has the given kind; anything else (missing,
// another type, a mixed array) counts as an empty list.
const json& arrayMember(const json& object, const char* key, bool (json::*kind)() const noexcept) {
    static const json empty = json::array();
    auto it = object.find(key);
    if (it == object.end() || !it->is_array() ||
        !std::ranges::all_of(*it, [&](const json& e) { return (e.*kind)(); }))
        return empty;
    return *it;
}

// ASCII is enough: the words compared against are ASCII, and no other character lower-cases
// into an ASCII letter that could complete them.
std::string lowercased(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return text;
}

std::optional<std::string> codexFastTier(const json& entry) {
    for (const json& tier : arrayMember(entry, "serviceTiers", &json::is_object)) {
        const std::string* id = stringMember(tier, "id");
        const std::string* name = stringMember(tier, "name");
        if ((id && *id == "fast") || (name && lowercased(*name) == "fast"))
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
        if (!entry.is_object() || boolMember(entry, "hidden") == true)
            continue;
        const json& modalities = arrayMember(entry, "inputModalities", &json::is_string);
        if (std::ranges::find(modalities, json("image")) == modalities.end())
            continue;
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
    if (!settings.fastCostConsent)
        throw OCRError::fastConsentRequired();
    if (!supported || !model.fastTier)
        throw OCRError::fastUnavailable();
}

} // namespace ModelDiscovery
