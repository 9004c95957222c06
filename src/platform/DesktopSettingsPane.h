#pragma once

// Panes of the desktop's own settings that the program sends the user to.
enum class DesktopSettingsPane { screenCapture, notifications };

// Opens the pane in the desktop's settings application where the desktop has one; does nothing
// otherwise. GUI thread.
void openDesktopSettings(DesktopSettingsPane pane);
