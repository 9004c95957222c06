#pragma once

#include "model/OCRSettings.h"

#include <optional>
#include <ostream>
#include <string>

// `--check`: the settings window's availability check of one backend, without a desktop. The
// backend and CLI path default to those in `settings`. Prints each progress text and then the
// status line or the failure, all as the settings window words them, on `out`. Returns the exit
// status: 0 when the backend can be used, 1 when it cannot, 2 for options that do not fit, and
// 128 + the signal when SIGTERM, SIGINT or SIGHUP stopped the check.
int runCheckCommand(OCRSettings settings, std::optional<OCRBackend> backend,
                    const std::optional<std::string>& cliPath, std::ostream& out,
                    std::ostream& err);
