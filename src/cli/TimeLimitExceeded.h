#pragma once

#include "model/OCRError.h"

// OCRError::timeout from a step that has a time limit of its own, carrying that limit, so that a
// check can say which limit ended it rather than its own. It is an OCRError::timeout in every
// other respect: same message, equal to OCRError::timeout().
class TimeLimitExceeded : public OCRError {
public:
    explicit TimeLimitExceeded(double seconds) : OCRError(OCRError::timeout()), seconds_(seconds) {}

    double seconds() const { return seconds_; }

private:
    double seconds_;
};
