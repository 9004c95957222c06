/*
 * Trims recognized text and puts it on the clipboard, refusing blank text.
 */
#include "job/OCRResult.h"

#include "common/Unicode.h"
#include "model/OCRError.h"
#include "platform/Pasteboard.h"

namespace OCRResult {

std::string validated(std::string_view text) {
    std::string result = Unicode::trimmed(text);
    if (result.empty())
        throw OCRError::emptyResult();
    return result;
}

void copy(std::string_view text, Pasteboard& pasteboard) {
    // Validated before the clearing, so blank text throws while the clipboard still holds its old
    // contents.
    const std::string value = validated(text);
    pasteboard.clearContents();
    if (!pasteboard.setString(value))
        throw OCRError::clipboardFailed();
}

} // namespace OCRResult
