/*
 * Shares the session's layout through one atomic pointer, which does not own the layout: whoever
 * installs it must keep it alive while it is in use.
 */
#include "platform/KeyboardLayout.h"

#include <atomic>

namespace {
std::atomic<const KeyboardLayout*> currentLayout{nullptr};
}

const KeyboardLayout* KeyboardLayout::current() {
    return currentLayout.load();
}
void KeyboardLayout::setCurrent(const KeyboardLayout* layout) {
    currentLayout.store(layout);
}
