/*
 * Turns a failed child's standard error into one of three errors by looking for known phrases.
 * `run` passes `of` to CLIProcess::run as the classifier, and `of` hands the child's text to
 * `classify`, where the wording is judged.
 */
#include "cli/CLIFailure.h"

#include "common/Unicode.h"

#include <algorithm>
#include <initializer_list>

namespace CLIFailure {

OCRError classify(const std::string& text, const std::string& name) {
    // The phrases are ASCII: ASCII folding finds exactly what full Unicode folding would.
    const std::string lower = Unicode::asciiLowercased(text);
    auto containsAny = [&](std::initializer_list<const char*> phrases) {
        return std::any_of(phrases.begin(), phrases.end(), [&](const char* phrase) {
            return lower.find(phrase) != std::string::npos;
        });
    };
    // The order decides when both groups match: "429, please login" is a usage limit, not a
    // missing login. Phrases may stand anywhere in the text, and text with none of them, even
    // empty text, ends as cliFailed.
    if (containsAny({"rate limit", "usage limit", "quota", "429"}))
        return OCRError::usageLimit(name);
    if (containsAny({"login", "not logged", "unauthorized", "401", "authentication"}))
        return OCRError::loginRequired(name);
    return OCRError::cliFailed(name);
}

OCRError of(const CLIProcess& child, const std::string& name) {
    return classify(child.errorText(), name);
}

std::string run(const std::string& path, const std::vector<std::string>& arguments,
                const std::filesystem::path& workspace, double timeout,
                std::shared_ptr<Cancellation> cancellation, const std::set<int>& allowedExitCodes) {
    return CLIProcess::run(path, arguments, workspace, timeout, std::move(cancellation),
                           allowedExitCodes, {}, &CLIFailure::of);
}

} // namespace CLIFailure
