/*
 * Guards one flag with a mutex, so one thread can set it while others poll it.
 */
#include "job/Cancellation.h"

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
