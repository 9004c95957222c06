#pragma once

#include "model/LocalizedError.h"

#include <string>

// The failures of capture and recognition. Compared by case and payload.
class OCRError : public LocalizedError {
public:
    enum class Case {
        missingCLI,
        unsupportedCLI,
        loginRequired,
        usageLimit,
        cliFailed,
        invalidLanguage,
        cancelled,
        permissionDenied,
        emptyResult,
        timeout,
        busy,
        invalidImage,
        outputTooLarge,
        invalidResponse,
        clipboardFailed,
        unavailableModel,
        fastUnavailable,
        fastConsentRequired,
    };

    static OCRError missingCLI(std::string executableName) {
        return {Case::missingCLI, std::move(executableName)};
    }
    static OCRError unsupportedCLI(std::string cliName) {
        return {Case::unsupportedCLI, std::move(cliName)};
    }
    static OCRError loginRequired(std::string cliName) {
        return {Case::loginRequired, std::move(cliName)};
    }
    static OCRError usageLimit(std::string cliName) {
        return {Case::usageLimit, std::move(cliName)};
    }
    static OCRError cliFailed(std::string cliName) { return {Case::cliFailed, std::move(cliName)}; }
    // `package`, when known, is what installs the language's model: the message names it.
    static OCRError invalidLanguage(std::string language, const std::string& package = {}) {
        OCRError error{Case::invalidLanguage, std::move(language)};
        if (!package.empty())
            error.message_ += "「sudo apt install " + package + "」で追加できます。";
        return error;
    }
    static OCRError cancelled() { return {Case::cancelled}; }
    static OCRError permissionDenied() { return {Case::permissionDenied}; }
    static OCRError emptyResult() { return {Case::emptyResult}; }
    static OCRError timeout() { return {Case::timeout}; }
    static OCRError busy() { return {Case::busy}; }
    static OCRError invalidImage() { return {Case::invalidImage}; }
    static OCRError outputTooLarge() { return {Case::outputTooLarge}; }
    static OCRError invalidResponse() { return {Case::invalidResponse}; }
    static OCRError clipboardFailed() { return {Case::clipboardFailed}; }
    static OCRError unavailableModel() { return {Case::unavailableModel}; }
    static OCRError fastUnavailable() { return {Case::fastUnavailable}; }
    static OCRError fastConsentRequired() { return {Case::fastConsentRequired}; }

    Case errorCase() const { return case_; }
    const std::string& payload() const { return payload_; }

    std::string errorDescription() const override { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const OCRError& other) const {
        return case_ == other.case_ && payload_ == other.payload_;
    }

protected:
    // The same error told in other words, by a step that knows better what happened (a
    // selection that ran out of time has nothing to do with a CLI's login). Still equal to it.
    OCRError(const OCRError& error, std::string message) : OCRError(error) {
        message_ = std::move(message);
    }

private:
    OCRError(Case c, std::string payload = {});

    Case case_;
    std::string payload_;
    std::string message_;
};
