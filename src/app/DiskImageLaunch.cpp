#include "app/DiskImageLaunch.h"

namespace DiskImageLaunch {

// TODO: detect a loop-mounted read-only image through /proc/self/mountinfo and guide the user.
bool isInsideReadOnlyImage() {
    return false;
}

void guideIfNeeded() {}

} // namespace DiskImageLaunch
