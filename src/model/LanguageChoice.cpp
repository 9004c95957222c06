/*
 * Translates between picker keys and ordered language lists, with the table in options() as the
 * single source for both directions.
 */
#include "model/LanguageChoice.h"

#include <algorithm>

namespace LanguageChoice {

const std::vector<Option>& options() {
    static const std::vector<Option> all{
        {"日本語 + 英語", "ja", {"ja-JP", "en-US"}},
        {"英語", "en", {"en-US"}},
        {"簡体字中国語 + 英語", "zh-Hans", {"zh-Hans", "en-US"}},
        {"繁体字中国語 + 英語", "zh-Hant", {"zh-Hant", "en-US"}},
        {"韓国語 + 英語", "ko", {"ko-KR", "en-US"}},
    };
    return all;
}

std::string key(const std::vector<std::string>& languages) {
    if (languages.empty())
        return "en";
    // Only first codes are compared, so {"ja-JP"} alone gives "ja", while {"en-US", "ja-JP"} gives
    // "en".
    for (const auto& o : options())
        if (o.languages.front() == languages.front())
            return std::string(o.key);
    return "en";
}

std::vector<std::string> languages(std::string_view key) {
    for (const auto& o : options())
        if (o.key == key)
            return o.languages;
    return {"en-US"};
}

// A key is expanded only when it stands alone: "ja" becomes ja-JP and en-US. An unknown single
// item, or a list such as "ja", "ko", passes through unchanged.
std::vector<std::string> fromCommandLine(const std::vector<std::string>& items) {
    if (items.size() == 1)
        for (const auto& o : options())
            if (o.key == items.front())
                return o.languages;
    return items;
}

std::vector<std::string> missing(const Option& option, const std::vector<std::string>& supported) {
    std::vector<std::string> absent;
    for (const auto& code : option.languages)
        if (std::find(supported.begin(), supported.end(), code) == supported.end())
            absent.push_back(code);
    return absent;
}

} // namespace LanguageChoice
