#include "capture/OpenMPThreads.h"

#include <cstdlib>
#include <unistd.h>

namespace OpenMPThreads {

void limitToOne(char** argv, const std::filesystem::path& executable) {
    if (executable.empty() || std::getenv("OMP_THREAD_LIMIT"))
        return;
    if (::setenv("OMP_THREAD_LIMIT", "1", 1) != 0)
        return;
    // The file's own name, not the kernel's link: the process keeps its name ("exe" otherwise)
    // for pgrep and process monitors.
    ::execv(executable.c_str(), argv);
    // Could not restart: run on with the runtime's own thread count.
}

} // namespace OpenMPThreads
