/*
 * Guards the stop flag with a mutex, so that threads can poll it while another sets it, and hands
 * out one token per job.
 */
#include "capture/Cancellation.h"

#include "model/OCRError.h"

void Cancellation::cancel() {
    std::lock_guard guard(lock_);
    value_ = true;
}

bool Cancellation::isCancelled() const {
    std::lock_guard guard(lock_);
    return value_;
}

void Cancellation::check() const {
    if (isCancelled())
        throw OCRError::cancelled();
}

std::shared_ptr<Cancellation> OperationGate::begin() {
    if (active_)
        return nullptr;
    active_ = std::make_shared<Cancellation>();
    return active_;
}

// The token stays active, so begin() keeps refusing until finish().
void OperationGate::cancel() {
    if (active_)
        active_->cancel();
}

void OperationGate::finish() {
    active_.reset();
}
