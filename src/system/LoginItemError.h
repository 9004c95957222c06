#pragma once

#include "model/LocalizedError.h"

#include <string>

// A failed switch of the login item; the platform's own error is not shown.
class LoginItemError : public LocalizedError {
public:
    enum class Case { registration, removal };

    static LoginItemError registration() { return LoginItemError(Case::registration); }
    static LoginItemError removal() { return LoginItemError(Case::removal); }

    Case errorCase() const { return case_; }
    std::string errorDescription() const override { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    bool operator==(const LoginItemError& other) const { return case_ == other.case_; }

private:
    explicit LoginItemError(Case c);
    Case case_;
    std::string message_;
};
