#pragma once

#include <optional>
#include <string>
#include <utility>

// A model that a CLI offers. `id` is what the CLI is given and what the settings store.
struct OCRModel {
    OCRModel(std::string id, std::string name, bool isDefault,
             std::optional<std::string> fastTier = std::nullopt)
        : id(std::move(id)), name(std::move(name)), isDefault(isDefault),
          fastTier(std::move(fastTier)) {}

    std::string id;
    std::string name;
    bool isDefault = false;
    // The service tier that gives Fast mode with this model; absent when it has none.
    std::optional<std::string> fastTier;

    bool operator==(const OCRModel&) const = default;
};
