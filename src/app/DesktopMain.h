#pragma once

#include <optional>

struct CommandLine;
class Platform;

// The resident program: one instance per user; a second start asks the first to capture.
int runDesktop(const CommandLine& commandLine, Platform& platform, int argc, char** argv);

// A second start's quick way: when the resident instance already runs, forwards the request
// without widgets and returns the exit status; nothing when this start must take the full way
// (no instance runs, or it has something to show).
std::optional<int> forwardToRunningInstance(const CommandLine& commandLine, Platform& platform,
                                            int argc, char** argv);
