#pragma once

#include <ostream>
#include <string>
#include <vector>

// `--recognize`: prints the text of each file, one engine for all. Returns the exit status.
int runRecognizeCommand(const std::vector<std::string>& files,
                        const std::vector<std::string>& languages, std::ostream& out,
                        std::ostream& err);
