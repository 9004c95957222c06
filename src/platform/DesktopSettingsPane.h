#pragma once

// Panes of the desktop's own settings that the program sends the user to (Platform::openSettings).
enum class DesktopSettingsPane { screenCapture, notifications };
