#pragma once

#include <filesystem>

// The recogniser's library parallelises its inner loops with OpenMP, asking for four threads.
// On a desktop with two cores those threads spin against each other and against the user's
// programs: one thread recognises a screenshot several times faster. The limit can only be set
// through the environment before the OpenMP runtime initialises, which happens before main(), so
// the program restarts itself once with the limit set.
namespace OpenMPThreads {

// Call in main() before any recognition, with this program's executable (a second start that only
// hands its request over never gets here). Returns only when the limit is in force (or cannot be
// set by restarting, in which case the program runs unchanged). An explicit OMP_THREAD_LIMIT is
// kept.
void limitToOne(char** argv, const std::filesystem::path& executable);

} // namespace OpenMPThreads
