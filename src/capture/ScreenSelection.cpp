#include "capture/ScreenSelection.h"

#include "job/Cancellation.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "platform/ScreenCaptureService.h"

#include <cmath>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace ScreenSelection {

namespace {

class SelectionTimedOut : public OCRError {
public:
    explicit SelectionTimedOut(double seconds)
        : OCRError(OCRError::timeout(),
                   "範囲選択が制限時間（" + std::to_string(std::lround(seconds)) +
                       "秒）内に終わらなかったため中止しました。もう一度選択してください。") {}
};

} // namespace

void capture(const OCRWorkspace& workspace, std::shared_ptr<Cancellation> cancellation,
             ScreenCaptureService& service, double timeLimit) {
    if (!cancellation)
        cancellation = std::make_shared<Cancellation>();
    if (!service.isGranted())
        throw OCRError::permissionDenied();

    const auto image = workspace.image();
    // The route stops whatever it started before it returns, however it returns.
    bool reported = false;
    try {
        reported = service.tool().select({image, workspace.directory(), cancellation, timeLimit});
    } catch (const OCRError& error) {
        if (error.errorCase() == OCRError::Case::timeout)
            throw SelectionTimedOut(timeLimit);
        throw;
    }
    cancellation->check();

    struct stat st {};
    // lstat: a link planted in our private directory is no selection.
    const bool written = ::lstat(image.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (reported && written) {
        if (::chmod(image.c_str(), 0600) != 0)
            throw std::system_error(errno, std::generic_category(), image.string());
        return;
    }
    // Nothing usable: either the user dismissed the selection or the screen could not be read.
    if (service.isGranted())
        throw OCRError::cancelled();
    throw OCRError::permissionDenied();
}

} // namespace ScreenSelection
