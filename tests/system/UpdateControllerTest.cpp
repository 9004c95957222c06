#include "system/UpdateController.h"

#include "model/UserDefaults.h"
#include "platform/UpdateFramework.h"
#include "platform/linux/LinuxPlatform.h"
#include "support/QtTestMain.h"
#include "support/TempDir.h"
#include "system/UpdateRelaunch.h"

#include <gtest/gtest.h>

namespace {

// An update framework whose callbacks the test sends by hand.
class FakeFramework : public UpdateFramework {
public:
    Delegate* delegate = nullptr;
    bool checks = false;
    bool downloads = false;
    int manualChecks = 0;

    void start(Delegate& d) override { delegate = &d; }
    bool automaticallyChecksForUpdates() const override { return checks; }
    void setAutomaticallyChecksForUpdates(bool on) override { checks = on; }
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override { downloads = on; }
    void checkForUpdates() override { ++manualChecks; }
};

struct UpdateControllerTest : ::testing::Test {
    TempDir dir;
    UserDefaults defaults{dir.path()};
    std::shared_ptr<FakeFramework> framework = std::make_shared<FakeFramework>();
    UpdateController updates{framework, defaults};
    bool idle = true;
    int installs = 0;
    int asked = 0;
    int changes = 0;

    UpdateControllerTest() {
        updates.canInstall = [this] {
            ++asked;
            return idle;
        };
        updates.onChange = [this] { ++changes; };
    }
    void download() {
        EXPECT_TRUE(framework->delegate->willInstallOnQuit([this] { ++installs; }));
    }
};

} // namespace

// An update downloaded during a capture waits; once idle, it is installed exactly once.
TEST_F(UpdateControllerTest, DownloadedWhileBusyIsInstalledOnceWhenIdle) {
    ASSERT_TRUE(updates.isAvailable());
    ASSERT_NE(framework->delegate, nullptr);
    idle = false;
    download();
    EXPECT_EQ(installs, 0);
    EXPECT_TRUE(updates.hasDownloadedUpdate());
    updates.installIfIdle();
    EXPECT_EQ(installs, 0);
    idle = true;
    updates.installIfIdle();
    updates.installIfIdle();
    EXPECT_EQ(installs, 1);
    EXPECT_FALSE(updates.hasDownloadedUpdate());
}

// Downloaded while idle: installed at once. Nothing waiting: canInstall is not even asked.
TEST_F(UpdateControllerTest, IdleInstallsAtOnceAndNothingWaitingAsksNothing) {
    updates.installIfIdle();
    EXPECT_EQ(asked, 0);
    download();
    EXPECT_EQ(installs, 1);
}

// A version the framework does not show itself waits in the menu until the session ends.
TEST_F(UpdateControllerTest, PendingVersionFollowsTheFrameworksSession) {
    auto& d = *framework->delegate;
    d.willHandleShowingUpdate(true, "1.2.0"); // shown by the framework: nothing to remember
    EXPECT_EQ(updates.pendingVersion(), std::nullopt);
    EXPECT_EQ(changes, 0);
    d.willHandleShowingUpdate(false, "1.2.0");
    EXPECT_EQ(updates.pendingVersion(), "1.2.0");
    EXPECT_EQ(changes, 1);
    d.didReceiveUserAttention();
    EXPECT_EQ(updates.pendingVersion(), std::nullopt);
    d.willHandleShowingUpdate(false, "1.3.0");
    d.willEndUpdateSession();
    EXPECT_EQ(updates.pendingVersion(), std::nullopt);
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(d.supportsGentleReminders());
    EXPECT_TRUE(d.shouldShowScheduledUpdate(true));
    EXPECT_FALSE(d.shouldShowScheduledUpdate(false));
}

// The switch covers checking and downloading together.
TEST_F(UpdateControllerTest, AutomaticUpdatesNeedBothSwitches) {
    updates.setAutomaticallyUpdates(true);
    EXPECT_TRUE(framework->checks && framework->downloads);
    EXPECT_TRUE(updates.automaticallyUpdates());
    framework->downloads = false;
    EXPECT_FALSE(updates.automaticallyUpdates());
    updates.setAutomaticallyUpdates(false);
    EXPECT_FALSE(framework->checks || framework->downloads);
}

// The relaunch mark is read once after the framework relaunched the program.
TEST_F(UpdateControllerTest, RelaunchMarkIsConsumedOnce) {
    EXPECT_FALSE(UpdateRelaunch::consume(defaults));
    EXPECT_EQ(defaults.boolean(UpdateRelaunch::key), std::nullopt); // nothing written
    framework->delegate->willRelaunch();
    EXPECT_TRUE(UpdateRelaunch::consume(defaults));
    EXPECT_FALSE(UpdateRelaunch::consume(defaults));
}

// A build without a framework (every Linux build) offers nothing and does nothing.
TEST(UpdateController, WithoutAFrameworkNothingIsOffered) {
    TempDir dir;
    UserDefaults defaults(dir.path());
    UpdateController updates(nullptr, defaults);
    int fronts = 0;
    updates.bringToFront = [&] { ++fronts; };
    EXPECT_FALSE(updates.isAvailable());
    EXPECT_FALSE(updates.automaticallyUpdates());
    updates.setAutomaticallyUpdates(true);
    EXPECT_FALSE(updates.automaticallyUpdates());
    updates.checkForUpdates();
    EXPECT_EQ(fronts, 1);
    EXPECT_EQ(LinuxPlatform().updateFramework(), nullptr);
}

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::core);
}
