#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Members of a JSON object that another process wrote, of the kind the reader expects or nothing:
// a missing member, one of another type and a holder that is no object all read as absent.
namespace JSONMembers {

inline const std::string* stringMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

inline const nlohmann::json* objectMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

inline std::optional<bool> boolMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

} // namespace JSONMembers
