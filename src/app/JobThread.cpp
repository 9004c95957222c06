/*
 * Keeps at most one std::thread alive, with running_ guarded by lock_ so that a bounded wait can
 * tell whether the work is over.
 */
#include "app/JobThread.h"

JobThread::~JobThread() {
    if (thread_.joinable())
        thread_.join();
}

void JobThread::start(std::function<void()> work) {
    if (thread_.joinable())
        thread_.join();
    {
        std::lock_guard guard(lock_);
        running_ = true;
    }
    thread_ = std::thread([this, work = std::move(work)] {
        work();
        std::lock_guard guard(lock_);
        running_ = false;
        ended_.notify_all();
    });
}

bool JobThread::join(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(lock_);
        if (!ended_.wait_for(lock, limit, [this] { return !running_; }))
            return false;
    }
    // running_ is already false, so this join waits only for the thread's last few instructions.
    if (thread_.joinable())
        thread_.join();
    return true;
}
