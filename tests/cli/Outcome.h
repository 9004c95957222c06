#pragma once

#include <exception>
#include <string>

// What a call produced as one text, so that a table can hold the expectation: its result, or
// the message of what it threw.
template <class F> std::string outcome(F&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        return e.what();
    }
}
