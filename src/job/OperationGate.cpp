/*
 * Holds the running job's token; after cancel() the gate stays closed until finish() drops it.
 */
#include "job/OperationGate.h"

std::shared_ptr<Cancellation> OperationGate::begin() {
    if (active_)
        return nullptr;
    active_ = std::make_shared<Cancellation>();
    return active_;
}

void OperationGate::cancel() {
    if (active_)
        active_->cancel();
}

void OperationGate::finish() {
    active_.reset();
}
