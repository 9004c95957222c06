#pragma once

#include <string>

// The reason behind an errno value as a short Japanese phrase ("権限がありません"), for the
// messages that name a file and say what is wrong with it. The system's own texts are English.
std::string systemErrorText(int error);
