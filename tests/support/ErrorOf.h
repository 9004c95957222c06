#pragma once

#include "model/OCRError.h"

#include <optional>

// The error of type E that `action` throws; nothing when it returns normally. Any other exception
// propagates and fails the test.
template <class E = OCRError, class F> std::optional<E> errorOf(F&& action) {
    try {
        action();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}
