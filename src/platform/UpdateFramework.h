#pragma once

#include <functional>
#include <memory>
#include <string>

// An update framework linked into the program: it checks a feed on its own schedule, downloads in
// the background, installs and relaunches. The program configures it and answers its callbacks.
// Every call and callback happens on the GUI thread.
class UpdateFramework {
public:
    // The framework's questions and notices, as the updater's delegate and as the delegate of
    // its standard user interface.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // An update will be installed when the program quits; `installNow` installs it at once
        // and relaunches. True: the program decides when to call it.
        virtual bool willInstallOnQuit(std::function<void()> installNow) = 0;
        virtual void willRelaunch() = 0;
        virtual bool supportsGentleReminders() = 0;
        virtual bool shouldShowScheduledUpdate(bool immediateFocus) = 0;
        // Whether the framework's interface shows the update with this display version itself.
        virtual void willHandleShowingUpdate(bool handleShowing,
                                             const std::string& displayVersion) = 0;
        virtual void didReceiveUserAttention() = 0;
        virtual void willEndUpdateSession() = 0;
    };

    virtual ~UpdateFramework() = default;
    // Starts the updater; `delegate` must outlive the framework.
    virtual void start(Delegate& delegate) = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    // A check with the framework's own interface.
    virtual void checkForUpdates() = 0;
};
