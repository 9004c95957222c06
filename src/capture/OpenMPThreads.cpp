#include "capture/OpenMPThreads.h"

#include <cstdlib>
#include <unistd.h>

namespace OpenMPThreads {

void limitToOne(char** argv) {
    if (std::getenv("OMP_THREAD_LIMIT"))
        return;
    if (::setenv("OMP_THREAD_LIMIT", "1", 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // Could not restart: run on with the runtime's own thread count.
}

} // namespace OpenMPThreads
