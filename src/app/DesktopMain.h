#pragma once

struct CommandLine;

// The resident program: one instance per user; a second start asks the first to capture.
int runDesktop(const CommandLine& commandLine, int argc, char** argv);
