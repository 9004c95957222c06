#include "app/CheckCommand.h"

#include "app/CommandLine.h"
#include "app/SignalQuit.h"
#include "availability/AvailabilityChecker.h"
#include "cli/CLILocator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <memory>

namespace {

using Phase = AvailabilityState::Phase;

constexpr const char* interruptedMessage = "確認を中止しました。";
// A cancelled discovery notices within 0.2 s and then waits at most CLIProcess::exitGrace for
// its CLI; beyond that something is wrong and exiting is better than hanging.
constexpr int workerGrace = 5000;

// What is about to be checked, so that a terminal's reader knows which settings the answer is for.
std::string checkedSettings(const OCRSettings& settings) {
    std::string line = "確認する認識方法: " + title(settings.backend) + "、言語: ";
    for (size_t i = 0; i < settings.languages.size(); ++i)
        line += (i ? ", " : "") + settings.languages[i];
    if (settings.languages.empty())
        line += "なし";
    if (settings.backend != OCRBackend::vision) {
        // The CLI the check will run: the one found where the settings name none that exists.
        OCRSettings located = settings;
        const auto found = CLILocator::resolve(located);
        line += "、CLI: " + located.cliPath() + (found ? "（自動で検出）" : "");
    }
    return line;
}

} // namespace

int runCheckCommand(OCRSettings settings, std::optional<OCRBackend> backend,
                    const std::optional<std::string>& cliPath, std::ostream& out,
                    std::ostream& err) {
    if (backend)
        settings.backend = *backend;
    if (cliPath) {
        switch (settings.backend) {
        case OCRBackend::codex:
            settings.codexPath = *cliPath;
            break;
        case OCRBackend::claude:
            settings.claudePath = *cliPath;
            break;
        case OCRBackend::vision:
            err << "korvane-tobbin: " << CommandLine::kCLIPathWithVision << '\n';
            return 2;
        }
    }

    // A check with the defaults in place of unusable stored settings would mislead: say so.
    if (auto failure = OCRSettings::loadFailure())
        out << *failure << '\n' << std::flush;

    out << checkedSettings(settings) << '\n' << std::flush;

    // An event loop for the checker's timers and worker results; no display is involved.
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "korvane-tobbin";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }

    // Nobody watches a terminal flicker: the result is printed as soon as it is known.
    AvailabilityChecker checker(AvailabilityChecker::defaultTimeout, 0);
    QEventLoop loop;
    const std::string initial = "確認しています…";
    QObject::connect(&checker, &AvailabilityChecker::stateChanged, &loop,
                     [&](const AvailabilityState& state) {
                         if (state.phase == Phase::checking && state.message == initial)
                             return;
                         out << state.message << '\n' << std::flush;
                         if (state.phase == Phase::available)
                             loop.exit(0);
                         else if (state.phase == Phase::unavailable)
                             loop.exit(1);
                     });
    // A terminal's Ctrl+C or a kill stops the check like the settings window's cancel does: the
    // CLI and everything it started are stopped and the workspace is removed before we exit.
    SignalQuit signalQuit([&](int number) {
        checker.cancel(interruptedMessage);
        loop.exit(128 + number);
    });
    checker.start(settings);
    const int status = loop.exec();
    // Whatever ended the loop (a result, the time limit, a signal), the discovery still stopping
    // its CLI is waited for, so that neither the child nor its workspace outlives us.
    QThreadPool::globalInstance()->waitForDone(workerGrace);
    return status;
}
