#include "platform/UpdateFramework.h"

// Linux builds come from the distribution's packages, which the package manager updates.
std::unique_ptr<UpdateFramework> UpdateFramework::system() {
    return nullptr;
}
