#pragma once

#include "capture/VisionOCR.h"
#include "model/OCRError.h"

#include <algorithm>
#include <string>

// The Debian package that installs the recogniser's model for a language code
// ("ko-KR" → "tesseract-ocr-kor"); empty for a code the recogniser does not know.
inline std::string languagePackage(const std::string& code) {
    auto engine = VisionOCR::engineLanguage(code);
    if (!engine)
        return {};
    std::ranges::replace(*engine, '_', '-');
    return "tesseract-ocr-" + *engine;
}

// OCRError::invalidLanguage for `code`, naming the package to install.
inline OCRError missingLanguage(const std::string& code) {
    return OCRError::invalidLanguage(code, languagePackage(code));
}
