#include "system/UpdateRelaunch.h"

#include "model/UserDefaults.h"

namespace UpdateRelaunch {

void mark(UserDefaults& defaults) {
    try {
        defaults.setBoolean(key, true);
    } catch (const std::exception&) {
        // Without the mark the relaunch starts a capture like a manual start: nothing is lost.
    }
}

bool consume(UserDefaults& defaults) {
    if (defaults.boolean(key) != true)
        return false;
    defaults.remove(key);
    return true;
}

} // namespace UpdateRelaunch
