#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Cancellation;

// Tesseract: the local recogniser, on this machine. Language codes are the portable ones of the settings ("ja-JP", "en-US",
// "zh-Hans", ...); a code is supported when the recogniser's model for it is installed.
namespace VisionOCR {

// The recogniser's name for a language code ("ja-JP" → "jpn"); nothing for an unknown code.
std::optional<std::string> engineLanguage(const std::string& code);

// The supported codes on this machine, in a fixed order.
std::vector<std::string> supportedLanguages();

// OCRError::invalidLanguage for the first code that is not supported; an empty list passes.
void validateLanguages(const std::vector<std::string>& languages);

// What may end a recognition early: the job's cancellation (OCRError::cancelled) and a time limit
// in seconds (OCRError::timeout; NaN or a negative limit has passed already). Both are seen
// between the steps and between the words of the recognition itself, so the engine stops within
// one word; only the page layout analysis before the first word cannot be interrupted.
struct Limits {
    std::shared_ptr<Cancellation> cancellation;
    std::optional<double> timeLimit;
};

// The recognised text lines joined by line feeds, validated (trimmed, not empty). Synchronous and
// thread-safe; never call it on the GUI thread. The file must be a regular file holding an image
// that ScreenImage::loadGray reads.
std::string recognize(const std::filesystem::path& image, const std::vector<std::string>& languages,
                      const Limits& limits = {});
// The same for image bytes read by the caller.
std::string recognizePNG(std::string_view png, const std::vector<std::string>& languages,
                         const Limits& limits = {});

// Initialises the engines that a recognition with `languages` will use, so that it starts at
// once. Blocking and thread-safe: call it off the GUI thread while the user is still selecting.
// Unsupported languages are ignored (the recognition itself reports them).
void prepare(const std::vector<std::string>& languages);

// Whether `reread`, the Latin model's reading of a word that a CJK model read as `word`, changes
// no more of it than letter confusions do (p read as D, l as I). A rectangle that the CJK model
// took for a Latin word may hold CJK text that the Latin model turns into other letters: such a
// reading is a different text, not a correction, and never replaces the line's own.
bool isLetterCorrection(const std::string& word, const std::string& reread);

// Removes the bars the recogniser reads for the sides of button frames: at either end of a line,
// doubled between two buttons, or against CJK text, where no one writes a vertical bar. Those
// between two parts of a row become the tab that separates them; a bar between Latin words stays
// (a shell's pipe).
std::string withoutFrameSides(const std::string& line);

} // namespace VisionOCR
