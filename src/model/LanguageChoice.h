#pragma once

#include <string>
#include <string_view>
#include <vector>

// The language picker works on one choice key; the settings keep an ordered list of languages.
namespace LanguageChoice {

struct Option {
    std::string_view label;
    std::string_view key;
    std::vector<std::string> languages;
};

// In display order.
const std::vector<Option>& options();

// Only the first language decides; an empty list or any other language reads as English.
std::string key(const std::vector<std::string>& languages);
// The list a key stands for; an unknown key gives English alone.
std::vector<std::string> languages(std::string_view key);

// The list of --languages: a single picker key ("ja") stands for its languages as in the
// settings window; otherwise every item is a language code ("ja-JP,en-US").
std::vector<std::string> fromCommandLine(const std::vector<std::string>& items);

// The option's languages that are not in `supported`, in the option's order.
std::vector<std::string> missing(const Option& option, const std::vector<std::string>& supported);

} // namespace LanguageChoice
