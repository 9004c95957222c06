#pragma once

// Whether the program runs from a read-only disk image, and the guide out of it. Not built yet:
// nothing is ever detected, so no guide is shown and the secondary's exit watchdog always applies.
namespace DiskImageLaunch {

bool isInsideReadOnlyImage();
// Shows the modal guide when the program runs from a read-only image; otherwise does nothing.
void guideIfNeeded();

} // namespace DiskImageLaunch
