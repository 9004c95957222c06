#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The thread of the capture job, owned: one job at a time, joined before the next one starts and
// when the owner ends. The job itself is stopped by its cancellation token, which the owner
// cancels first; the thread only guarantees that nothing runs on after its owner.
class JobThread {
public:
    JobThread() = default;
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;
    // Joins, however long the job takes: cancel it first.
    ~JobThread();

    // Runs `work` on a new thread; a previous job must have ended (it is joined here).
    void start(std::function<void()> work);
    // Waits at most `limit` for the job to end, then joins it; whether no job runs now.
    bool join(std::chrono::milliseconds limit);

private:
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable ended_;
    bool running_ = false;
};
