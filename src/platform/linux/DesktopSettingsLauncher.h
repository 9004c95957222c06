#pragma once

#include "platform/DesktopSettingsPane.h"

// Starts the desktop's settings application at the pane, where the session's desktop has one on
// PATH; does nothing otherwise. GUI thread.
void openDesktopSettings(DesktopSettingsPane pane);
