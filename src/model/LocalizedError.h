#pragma once

#include <exception>
#include <string>

// Base of every error the user sees: what() is the complete Japanese message.
class LocalizedError : public std::exception {
public:
    virtual std::string errorDescription() const = 0;
};

// The message of any caught error: ours carry the user's text, platform errors their own.
inline std::string localizedDescription(const std::exception& error) {
    return error.what();
}
