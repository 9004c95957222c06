#include "model/OCRSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

// The bytes of a stored settings document, which anyone who can write the file controls. Decoding
// either throws one of its two documented exceptions or gives a record that a save and a load
// keep as it is: a record that cannot be saved would be lost silently.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OCRSettings settings;
    try {
        settings = OCRSettings::decoded(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const nlohmann::json::exception&) {
        return 0;
    } catch (const std::invalid_argument&) {
        return 0;
    }
    const auto encoded = settings.encoded();
    if (!encoded) {
        std::fputs("a decoded record cannot be encoded\n", stderr);
        std::abort();
    }
    if (OCRSettings::decoded(*encoded) != settings) {
        std::fputs("a decoded record changes when saved and loaded again\n", stderr);
        std::abort();
    }
    return 0;
}
