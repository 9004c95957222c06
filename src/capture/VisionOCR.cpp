#include "capture/VisionOCR.h"

#include "capture/OCRResult.h"
#include "capture/ScreenImage.h"
#include "capture/TesseractEngines.h"
#include "common/Unicode.h"
#include "model/OCRError.h"

#include <algorithm>
#include <array>
#include <leptonica/allheaders.h>
#include <memory>
#include <string_view>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace VisionOCR {
namespace {

struct LanguageName {
    std::string_view code;
    std::string_view engine;
};

// The codes the settings use, with the recogniser's model names.
constexpr std::array<LanguageName, 18> kLanguages{{
    {"en-US", "eng"},
    {"fr-FR", "fra"},
    {"it-IT", "ita"},
    {"de-DE", "deu"},
    {"es-ES", "spa"},
    {"pt-BR", "por"},
    {"zh-Hans", "chi_sim"},
    {"zh-Hant", "chi_tra"},
    {"yue-Hans", "chi_sim"},
    {"yue-Hant", "chi_tra"},
    {"ko-KR", "kor"},
    {"ja-JP", "jpn"},
    {"ru-RU", "rus"},
    {"uk-UA", "ukr"},
    {"th-TH", "tha"},
    {"vi-VT", "vie"},
    {"ar-SA", "ara"},
    {"ars-SA", "ara"},
}};

std::string engineLanguages(const std::vector<std::string>& languages) {
    std::string joined;
    for (const auto& code : languages) {
        auto name = engineLanguage(code);
        if (joined.find(*name) != std::string::npos) // zh-Hans and yue-Hans share one model
            continue;
        if (!joined.empty())
            joined += '+';
        joined += *name;
    }
    return joined.empty() ? "eng" : joined;
}

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};

} // namespace

std::optional<std::string> engineLanguage(const std::string& code) {
    for (const auto& l : kLanguages)
        if (l.code == code)
            return std::string(l.engine);
    return std::nullopt;
}

std::vector<std::string> supportedLanguages() {
    std::vector<std::string> supported;
    auto dir = TesseractEngines::dataDirectory();
    if (!dir)
        return supported;
    for (const auto& l : kLanguages) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(*dir / (std::string(l.engine) + ".traineddata"), ec))
            supported.emplace_back(l.code);
    }
    return supported;
}

void validateLanguages(const std::vector<std::string>& languages) {
    if (languages.empty())
        return;
    const auto supported = supportedLanguages();
    for (const auto& code : languages) {
        if (std::find(supported.begin(), supported.end(), code) == supported.end())
            throw OCRError::invalidLanguage(code);
    }
}

std::string joinCJK(const std::string& line) {
    auto decoded = Unicode::decode(line);
    if (!decoded)
        return line;
    const std::u32string& s = *decoded;
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == U' ' && !out.empty() && Unicode::isCJK(out.back())) {
            size_t j = i;
            while (j < s.size() && s[j] == U' ')
                ++j;
            if (j < s.size() && Unicode::isCJK(s[j])) {
                i = j - 1;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return Unicode::encode(out);
}

std::string recognize(const std::filesystem::path& image,
                      const std::vector<std::string>& languages) {
    PixPtr gray = ScreenImage::loadGray(image);
    validateLanguages(languages);
    PixPtr page = ScreenImage::prepare(gray.get());
    gray.reset();

    auto engine = TesseractEngines::shared().acquire(engineLanguages(languages));
    pixSetResolution(page.get(), 300, 300);
    engine->SetImage(page.get());
    if (engine->Recognize(nullptr) != 0)
        throw OCRError::invalidImage();

    std::string text;
    std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[], TextDeleter> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!raw)
                continue;
            std::string line = Unicode::trimmed(raw.get());
            if (line.empty())
                continue;
            if (!text.empty())
                text += '\n';
            text += joinCJK(line);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    return OCRResult::validated(text);
}

} // namespace VisionOCR
