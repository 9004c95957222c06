/*
 * Carries a failed lease step as an exception: which step, which path and which errno value, with
 * the Japanese message already composed in the constructor. Building it early lets what() stay
 * noexcept and return a pointer that lives as long as the exception object.
 */
#pragma once

#include "model/LocalizedError.h"
#include "model/SystemErrorText.h"

#include <filesystem>
#include <string>

// Why the single-instance lease could not be taken: the file or folder and the reason, for the
// start-up alert and standard error.
class InstanceLeaseError : public LocalizedError {
public:
    enum class Step { createDirectory, open, lock };

    InstanceLeaseError(Step step, const std::filesystem::path& path, int error)
        : step_(step), path_(path), error_(error),
          message_(messageFor(step, path.string(), error)) {}

    Step step() const { return step_; }
    const std::filesystem::path& path() const { return path_; }
    int error() const { return error_; }

    std::string errorDescription() const override { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    static std::string messageFor(Step step, const std::string& path, int error) {
        const std::string reason = "（" + systemErrorText(error) + "）。";
        switch (step) {
        case Step::createDirectory:
            return "フォルダ「" + path + "」を作成できません" + reason;
        case Step::open:
            return "ロックファイル「" + path + "」を開けません" + reason;
        case Step::lock:
            return "ロックファイル「" + path + "」をロックできません" + reason;
        }
        // Reached only if step holds a value outside the enumeration; the three cases above all
        // return.
        return {};
    }

    Step step_;
    std::filesystem::path path_;
    int error_;
    std::string message_;
};
