#include "platform/linux/MaimScreenshot.h"

#include "platform/linux/ScreenshotToolRun.h"
#include "platform/linux/SelectionLook.h"

bool MaimScreenshot::select(const Request& request) {
    // -s: drag a rectangle, -u: leave the pointer out, -f png: whatever the file is called.
    return ScreenshotToolRun::run(maim_,
                                  {"-s", "-u", "-b", SelectionLook::kMaimBorderWidth, "-c",
                                   SelectionLook::kMaimColour, "-f", "png", request.image.string()},
                                  request, request.timeLimit)
               .status == 0;
}
