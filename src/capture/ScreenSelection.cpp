#include "capture/ScreenSelection.h"

#include "job/Cancellation.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "platform/ScreenCaptureService.h"
#include "process/CLIProcess.h"

#include <sys/stat.h>
#include <system_error>

namespace ScreenSelection {

void capture(const OCRWorkspace& workspace, std::shared_ptr<Cancellation> cancellation,
             ScreenCaptureService& service, double timeLimit) {
    if (!cancellation)
        cancellation = std::make_shared<Cancellation>();
    if (!service.isGranted())
        throw OCRError::permissionDenied();

    const auto image = workspace.image();
    const auto tool = service.tool(image);
    auto child = CLIProcess::start(tool.path, tool.arguments, workspace.directory(), timeLimit,
                                   cancellation, CLIProcess::defaultOutputLimit, tool.environment);
    struct StopOnExit {
        std::shared_ptr<CLIProcess> child;
        ~StopOnExit() { child->stop(); }
    } stopOnExit{child};

    child->closeInput();
    while (child->nextLine()) {
    }
    const int status = child->finish();
    cancellation->check();

    struct stat st {};
    // lstat: a link planted in our private directory is no selection.
    const bool written = ::lstat(image.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (status == 0 && written) {
        if (::chmod(image.c_str(), 0600) != 0)
            throw std::system_error(errno, std::generic_category(), image.string());
        return;
    }
    // Nothing usable: either the user dismissed the selection or the screen could not be read.
    if (service.isGranted())
        throw OCRError::cancelled();
    throw OCRError::permissionDenied();
}

void capture(const OCRWorkspace& workspace, std::shared_ptr<Cancellation> cancellation) {
    capture(workspace, std::move(cancellation), ScreenCaptureService::current());
}

} // namespace ScreenSelection
