#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The local recogniser. Language codes are the portable ones of the settings ("ja-JP", "en-US",
// "zh-Hans", ...); a code is supported when the recogniser's model for it is installed.
namespace VisionOCR {

// The recogniser's name for a language code ("ja-JP" → "jpn"); nothing for an unknown code.
std::optional<std::string> engineLanguage(const std::string& code);

// The supported codes on this machine, in a fixed order.
std::vector<std::string> supportedLanguages();

// OCRError::invalidLanguage for the first code that is not supported; an empty list passes.
void validateLanguages(const std::vector<std::string>& languages);

// The recognised text lines joined by line feeds, validated (trimmed, not empty). Synchronous and
// thread-safe; never call it on the GUI thread.
std::string recognize(const std::filesystem::path& image,
                      const std::vector<std::string>& languages);

// Removes the spaces the recogniser puts between Chinese, Japanese and Korean characters.
std::string joinCJK(const std::string& line);

} // namespace VisionOCR
