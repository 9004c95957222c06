/*
 * Looks through a table of settings commands for the session's desktop and the wanted pane, and
 * starts the first that launches, detached from this program.
 */
#include "platform/linux/DesktopSettingsLauncher.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

struct Known {
    const char* desktop;
    DesktopSettingsPane pane;
    // The program's name comes first, its arguments after it.
    QStringList command;
};

// The settings application and its panel for each desktop that has one; the first one found on
// this machine is started.
const Known kKnown[] = {
    {"GNOME", DesktopSettingsPane::notifications, {"gnome-control-center", "notifications"}},
    {"GNOME", DesktopSettingsPane::screenCapture, {"gnome-control-center", "privacy"}},
    {"GNOME", DesktopSettingsPane::screenCapture, {"gnome-control-center", "applications"}},
    {"KDE", DesktopSettingsPane::notifications, {"systemsettings", "kcm_notifications"}},
    {"KDE", DesktopSettingsPane::notifications, {"systemsettings5", "kcm_notifications"}},
    {"KDE", DesktopSettingsPane::screenCapture, {"systemsettings", "kcm_app-permissions"}},
    {"XFCE", DesktopSettingsPane::notifications, {"xfce4-notifyd-config"}},
};

} // namespace

void openDesktopSettings(DesktopSettingsPane pane) {
    const auto desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(':', Qt::SkipEmptyParts);
    // The session's own order decides: with "ubuntu:GNOME" no row matches ubuntu, so GNOME's rows
    // are tried next. An unset variable gives an empty list and nothing starts.
    for (const auto& desktop : desktops) {
        for (const auto& known : kKnown) {
            if (known.pane != pane ||
                desktop.compare(QLatin1String(known.desktop), Qt::CaseInsensitive) != 0)
                continue;
            const QString program = QStandardPaths::findExecutable(known.command.front());
            // A program that is missing or does not start gives way to the next row, as from
            // systemsettings to systemsettings5 for KDE's notifications.
            if (!program.isEmpty() && QProcess::startDetached(program, known.command.mid(1)))
                return;
        }
    }
}
