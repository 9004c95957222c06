#pragma once

#include <ostream>
#include <string>
#include <vector>

// Each file's recognition ends after this many seconds unless --time-limit says otherwise.
inline constexpr double kRecognizeTimeLimit = 60;

// `--recognize`: prints the text of each file, one engine for all. Returns the exit status.
// `languagesGiven`: the languages came from --languages, not from the stored settings.
int runRecognizeCommand(const std::vector<std::string>& files,
                        const std::vector<std::string>& languages, std::ostream& out,
                        std::ostream& err, double timeLimit = kRecognizeTimeLimit,
                        bool languagesGiven = true);
