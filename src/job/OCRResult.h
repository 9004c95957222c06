#pragma once

#include <string>
#include <string_view>

class Pasteboard;

// The rules every backend's text passes before it reaches the user.
namespace OCRResult {

// The text without white space and newlines at both ends; OCRError::emptyResult when nothing is
// left.
std::string validated(std::string_view text);

// Validates, clears the clipboard and writes the text; OCRError::clipboardFailed when refused
// (the clipboard has then been cleared). Main thread.
void copy(std::string_view text, Pasteboard& pasteboard);

} // namespace OCRResult
