#include "app/ExitWatchdog.h"

#include <thread>
#include <unistd.h>

namespace ExitWatchdog {

void arm(std::chrono::milliseconds delay) {
    std::thread([delay] {
        std::this_thread::sleep_for(delay);
        // _exit, not exit: static destructors must not run while the GUI thread still uses them.
        ::_exit(0);
    }).detach();
}

} // namespace ExitWatchdog
