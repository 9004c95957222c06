#pragma once

#include "job/Cancellation.h"

#include <memory>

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
