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
