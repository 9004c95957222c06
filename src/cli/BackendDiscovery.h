#pragma once

#include "cli/OCRModel.h"

#include <string>
#include <vector>

// What a successful check of a backend found.
struct BackendDiscovery {
    std::string status;
    // In the CLI's order; empty for the local recogniser.
    std::vector<OCRModel> models;
    bool fastSupported = false;
    // Why Fast mode cannot be offered; empty when there is nothing to say.
    std::string fastReason;

    // The model for a stored identifier; an empty one means the CLI's default (else the first).
    // OCRError::unavailableModel when nothing fits.
    OCRModel selected(const std::string& id) const;

    bool operator==(const BackendDiscovery&) const = default;
};
