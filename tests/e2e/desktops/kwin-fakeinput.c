/* e2e-kwin-fakeinput: injects pointer and key input into KWin through org_kde_kwin_fake_input,
   which KWin offers to any client when started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.

   Reads lines of actions from standard input and answers each line with "ok" once KWin has
   them all. It stays connected in between: KWin's seat has a pointer and a keyboard only while
   a fake-input client is connected, and windows lose theirs when it leaves.

     abs:X,Y  down:BUTTON  up:BUTTON  key:CODE  press:CODE  release:CODE  sleep:SECONDS
   (BUTTON and CODE as in linux/input.h; key: is a press and its release)
*/
#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

static struct org_kde_kwin_fake_input* input;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0)
        input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface,
                                 version < 4 ? version : 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener listener = {global, global_remove};

static int perform(struct wl_display* display, const char* action) {
    double x = 0, y = 0;
    unsigned value = 0;
    if (sscanf(action, "abs:%lf,%lf", &x, &y) == 2) {
        org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(x),
                                                        wl_fixed_from_double(y));
    } else if (sscanf(action, "down:%u", &value) == 1) {
        org_kde_kwin_fake_input_button(input, value, 1);
    } else if (sscanf(action, "up:%u", &value) == 1) {
        org_kde_kwin_fake_input_button(input, value, 0);
    } else if (sscanf(action, "key:%u", &value) == 1) {
        org_kde_kwin_fake_input_keyboard_key(input, value, 1);
        wl_display_roundtrip(display);
        usleep(30000);
        org_kde_kwin_fake_input_keyboard_key(input, value, 0);
    } else if (sscanf(action, "press:%u", &value) == 1) {
        org_kde_kwin_fake_input_keyboard_key(input, value, 1);
    } else if (sscanf(action, "release:%u", &value) == 1) {
        org_kde_kwin_fake_input_keyboard_key(input, value, 0);
    } else if (sscanf(action, "sleep:%lf", &x) == 1) {
        wl_display_roundtrip(display);
        usleep((useconds_t)(x * 1e6));
    } else {
        return 0;
    }
    return 1;
}

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "e2e-kwin-fakeinput: cannot connect to the compositor\n");
        return 2;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, NULL);
    wl_display_roundtrip(display);
    if (!input) {
        fprintf(stderr, "e2e-kwin-fakeinput: org_kde_kwin_fake_input is not offered\n");
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(input, "korvane-e2e", "end-to-end tests");
    wl_display_roundtrip(display);
    printf("ready\n");
    fflush(stdout);
    char line[4096];
    while (fgets(line, sizeof line, stdin)) {
        for (char* action = strtok(line, " \n"); action; action = strtok(NULL, " \n")) {
            if (!perform(display, action)) {
                fprintf(stderr, "e2e-kwin-fakeinput: unknown action %s\n", action);
                return 1;
            }
            /* Each action reaches KWin before the next: the selection tool sees every step. */
            if (wl_display_roundtrip(display) < 0) {
                fprintf(stderr, "e2e-kwin-fakeinput: protocol error after %s\n", action);
                return 4;
            }
        }
        printf("ok\n");
        fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
