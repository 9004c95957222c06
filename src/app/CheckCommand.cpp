#include "app/CheckCommand.h"

#include "availability/AvailabilityChecker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>

namespace {

using Phase = AvailabilityState::Phase;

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
            err << "korvane-tobbin: --cli-path does not apply to the vision backend\n";
            return 2;
        }
    }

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
    checker.start(settings);
    return loop.exec();
}
