#pragma once

#include "support/TestSession.h"

#include <optional>

enum class QtApplicationKind { core, gui, widgets };

// Runs the GoogleTest cases inside a Qt application object of the given kind, after starting
// the private servers of `session` (skipped when the cases are only being listed).
int runQtTests(int argc, char** argv, QtApplicationKind kind,
               std::optional<TestSession::Options> session = std::nullopt);
