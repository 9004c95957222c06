#pragma once

#include "cli/BackendDiscovery.h"

#include <chrono>
#include <optional>
#include <string>

// Where the availability check of the chosen backend stands, as the settings show it.
struct AvailabilityState {
    enum class Phase { idle, checking, available, unavailable };

    static constexpr const char* promptMessage = "利用可否を確認してください。";

    Phase phase = Phase::idle;
    // The prompt, a progress text, the discovery's status line or why the check failed.
    std::string message = promptMessage;
    // When the last check ended; absent while idle or checking.
    std::optional<std::chrono::system_clock::time_point> checkedAt;
    // The result of the last successful check.
    std::optional<BackendDiscovery> discovery;

    bool isChecking() const { return phase == Phase::checking; }

    bool operator==(const AvailabilityState&) const = default;
};
