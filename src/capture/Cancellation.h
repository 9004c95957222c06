#pragma once

#include <memory>
#include <mutex>

// A cancellation flag shared between the main thread and a job's threads. Never reset.
class Cancellation {
public:
    void cancel();
    bool isCancelled() const;
    // Throws OCRError::cancelled() once cancelled.
    void check() const;

private:
    mutable std::mutex lock_;
    bool value_ = false;
};

// Admits one capture job at a time. Main thread only.
class OperationGate {
public:
    // A fresh token when idle; nothing (and no change) while a job is active.
    std::shared_ptr<Cancellation> begin();
    void cancel();
    void finish();
    const std::shared_ptr<Cancellation>& active() const { return active_; }

private:
    std::shared_ptr<Cancellation> active_;
};
