/*
 * Takes the process from its command line to an exit status. A usage error ends it with status 2;
 * the four desktop modes first offer their request to a running instance, and a status from there
 * ends this process. What remains is dispatched by mode to the console commands or the desktop,
 * whose return value becomes the exit status.
 */
#include "app/CheckCommand.h"
#include "app/CommandLine.h"
#include "app/DesktopMain.h"
#include "app/RecognizeCommand.h"
#include "capture/OpenMPThreads.h"
#include "model/OCRSettings.h"
#include "platform/Platform.h"

#include <iostream>

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string program = "korvane-tobbin";
    auto parsed = CommandLine::parse(args);
    if (auto* error = std::get_if<CommandLine::UsageError>(&parsed)) {
        std::cerr << program << ": " << error->message << "\n" << CommandLine::kUsageHint << "\n";
        return 2;
    }
    const auto& cl = std::get<CommandLine>(parsed);
    // The one platform object of this process; it decides the kind of session once.
    const auto platform = Platform::create();
    // A second start only hands its request over: no restart, no recogniser, no widgets.
    if (cl.mode == CommandLine::Mode::resident || cl.mode == CommandLine::Mode::capture ||
        cl.mode == CommandLine::Mode::settings || cl.mode == CommandLine::Mode::quit)
        if (auto status = forwardToRunningInstance(cl, *platform, argc, argv))
            return *status;
    // Stays behind the forwarding step, so a start that was handed over never gets here.
    OpenMPThreads::limitToOne(argv, platform->executablePath());
    switch (cl.mode) {
    case CommandLine::Mode::help:
        std::cout << CommandLine::usage(program);
        return 0;
    case CommandLine::Mode::version:
        std::cout << "Korvane Tobbin " << KORVANE_VERSION << "\n";
        return 0;
    // Languages from the command line win, and the saved settings are loaded only without them.
    // The last argument tells the command which of the two it got.
    case CommandLine::Mode::recognize:
        return runRecognizeCommand(
            cl.files, cl.languages ? *cl.languages : OCRSettings::load().languages, std::cout,
            std::cerr, cl.timeLimit.value_or(kRecognizeTimeLimit), cl.languages.has_value());
    case CommandLine::Mode::check:
        return runCheckCommand(OCRSettings::load(), cl.backend, cl.cliPath, std::cout, std::cerr);
    // Reached only when the forwarding above returned no status.
    case CommandLine::Mode::quit:
        return 0; // nothing runs that could quit
    case CommandLine::Mode::resident:
    case CommandLine::Mode::capture:
    case CommandLine::Mode::settings:
        return runDesktop(cl, *platform, argc, argv);
    }
    return 0;
}
