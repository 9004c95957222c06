#pragma once

#include <chrono>

// Ends the process with status 0 after `delay` even if the GUI thread is stuck. Runs on its own
// detached thread and cannot be disarmed: it is the secondary instance's last resort.
namespace ExitWatchdog {

void arm(std::chrono::milliseconds delay);

} // namespace ExitWatchdog
