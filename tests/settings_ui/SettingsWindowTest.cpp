#include "settings_ui/SettingsWindow.h"

#include "model/AppModel.h"
#include "support/QtTestMain.h"
#include "system/LoginItemController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class NoLoginItems : public LoginItemService {
public:
    LoginItemState state() const override { return LoginItemState::notRegistered; }
    void registerItem() override {}
    void unregisterItem() override {}
    void openSettings() override {}
};

struct SettingsWindowTest : ::testing::Test {
    AppModel model{OCRSettings(),
                   std::make_shared<LoginItemController>(std::make_shared<NoLoginItems>())};
    SettingsWindow window{model};
};

} // namespace

TEST_F(SettingsWindowTest, HeightFollowsTheLimit) {
    EXPECT_EQ(window.width(), SettingsWindow::formWidth);
    model.setSettingsHeightLimit(40);
    EXPECT_EQ(window.height(), 40);
    model.setSettingsHeightLimit(2000);
    EXPECT_LE(window.height(), 2000);
    EXPECT_GT(window.height(), 40);
    EXPECT_EQ(window.windowTitle(), "Korvane Tobbin 設定");
}

TEST_F(SettingsWindowTest, GrowingKeepsTheTopAndStaysOnScreen) {
    model.setSettingsHeightLimit(100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect usable = window.screen()->availableGeometry();
    window.move(usable.left() + 50, usable.bottom() - 150);
    QTest::qWait(50);
    const int top = window.geometry().top();
    model.setSettingsHeightLimit(120);
    EXPECT_EQ(window.geometry().top(), top); // grows at its bottom edge
    model.setSettingsHeightLimit(400);
    EXPECT_LE(window.geometry().bottom(), usable.bottom()); // pushed up just enough
}

TEST_F(SettingsWindowTest, KeyboardCommandsOfTheMainMenu) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window); // no window manager runs under the test server
    QSignalSpy quit(&window, &SettingsWindow::quitRequested);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.count(), 1);
    QSignalSpy closing(&window, &SettingsWindow::closing);
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(window.isVisible());
}

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::widgets, TestSession::Options{true, false});
}
