#pragma once

#include "platform/Platform.h"
#include "platform/linux/DisplaySession.h"
#include "platform/linux/MountInfoDiskImageProbe.h"

// Linux: X11 or Wayland, decided once from the environment when the object is made; on Wayland
// the desktop (wlroots, GNOME, KDE) is told apart route by route, at each use, by what the
// compositor and the session bus offer.
class LinuxPlatform : public Platform {
public:
    LinuxPlatform();

    std::optional<std::string> unreachableDisplay() override;
    std::filesystem::path executablePath() const override;
    const DiskImageProbe& diskImageProbe() const override { return diskImageProbe_; }
    void openSettings(DesktopSettingsPane pane) const override;

    void becomeResident() override;
    bool residentReachable() const override;

    std::shared_ptr<ReopenChannel> reopenChannel() override;
    std::shared_ptr<Pasteboard> pasteboard() override;
    std::shared_ptr<ScreenCaptureService> screenCapture() override;
    std::shared_ptr<NotificationCenter> notifications() override;
    std::shared_ptr<HotkeyService> hotkeys() override;
    std::shared_ptr<KeyboardLayout> keyboardLayout() override;
    std::shared_ptr<LoginItemService> loginItems() override;
    std::unique_ptr<UpdateFramework> updateFramework() override;

    // The name the resident instance holds on its session bus.
    static constexpr const char* kResidentName = "io.korvane.Tobbin";

private:
    // What a desktop's own key binding runs to capture.
    std::string captureCommand() const;

    const bool wayland_;
    const MountInfoDiskImageProbe diskImageProbe_;
    DisplayProbe display_;
};
