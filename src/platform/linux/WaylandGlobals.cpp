/*
 * Opens a short-lived connection to the compositor and collects the interface names it announces.
 * query() hands one Collected on its stack to both the registry listener and the sync callback,
 * then pumps events by hand until the sync is answered or the deadline passes.
 * offerWlrootsCapture() judges the resulting set without further traffic.
 */
#include "platform/linux/WaylandGlobals.h"

#include "common/ScopeExit.h"

#include <cerrno>
#include <poll.h>
#include <wayland-client.h>

namespace WaylandGlobals {

namespace {

struct Collected {
    std::set<std::string> names;
    bool done = false;
};

void announced(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    static_cast<Collected*>(data)->names.insert(interface);
}

// The listener needs an entry for this event too; a global withdrawn during the query stays in the
// set.
void removed(void*, wl_registry*, uint32_t) {}

void synced(void* data, wl_callback*, uint32_t) {
    static_cast<Collected*>(data)->done = true;
}

const wl_registry_listener registryListener{announced, removed};
const wl_callback_listener syncListener{synced};

} // namespace

std::optional<std::set<std::string>> query(std::chrono::milliseconds limit) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return std::nullopt;
    // The guards run in reverse order, so the sync and registry proxies are destroyed before the
    // display they belong to.
    ScopeExit disconnect([display] { wl_display_disconnect(display); });

    Collected collected;
    wl_registry* registry = wl_display_get_registry(display);
    ScopeExit destroyRegistry([registry] { wl_registry_destroy(registry); });
    wl_registry_add_listener(registry, &registryListener, &collected);
    // The sync's answer comes after every global the registry announces.
    wl_callback* sync = wl_display_sync(display);
    ScopeExit destroySync([sync] { wl_callback_destroy(sync); });
    wl_callback_add_listener(sync, &syncListener, &collected);

    // wl_display_roundtrip would wait for ever on a compositor that does not answer.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!collected.done) {
        // prepare_read refuses while events are still queued, so they are dispatched first;
        // otherwise poll could wait for data that has already been read.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                return std::nullopt;
        }
        // That dispatch may have delivered the sync's answer. The announced read must be cancelled
        // before leaving.
        if (collected.done) {
            wl_display_cancel_read(display);
            break;
        }
        wl_display_flush(display);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&fd, 1, static_cast<int>(left.count())) : 0;
        if (ready <= 0 && !(ready < 0 && errno == EINTR)) {
            wl_display_cancel_read(display);
            return std::nullopt;
        }
        // A signal interrupted poll: the loop starts over with the same deadline, so interruptions
        // do not extend the limit.
        if (ready < 0) {
            wl_display_cancel_read(display);
            continue;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            return std::nullopt;
    }
    return collected.names;
}

bool offerWlrootsCapture(const std::set<std::string>& globals) {
    return globals.contains("zwlr_layer_shell_v1") &&
           (globals.contains("zwlr_screencopy_manager_v1") ||
            globals.contains("ext_image_copy_capture_manager_v1"));
}

} // namespace WaylandGlobals
