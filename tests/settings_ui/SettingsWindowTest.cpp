#include "settings_ui/SettingsWindow.h"

#include "appmodel/AppModel.h"
#include "support/QtTestMain.h"
#include "system/LoginItemController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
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

// The form itself changes height (the external-service section comes and goes with the
// backend): the window follows at its bottom edge, the title bar stays where it is, and a window
// placed low is pushed up just enough to stay on the usable area.
TEST_F(SettingsWindowTest, GrowingKeepsTheTopAndStaysOnScreen) {
    const QRect usable = QGuiApplication::primaryScreen()->availableGeometry();
    model.setSettingsHeightLimit(usable.height() - 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int small = window.height();
    auto setBackend = [&](OCRBackend backend) {
        OCRSettings settings = model.settings();
        settings.backend = backend;
        model.setSettings(settings);
    };
    window.move(usable.left() + 50, usable.top() + 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.geometry().top() == usable.top() + 20; }));

    setBackend(OCRBackend::codex);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.height() > small; }));
    const int tall = window.height();
    ASSERT_LT(tall, model.settingsHeightLimit());          // the form, not the limit, decides
    EXPECT_EQ(window.geometry().top(), usable.top() + 20); // grew at its bottom edge
    setBackend(OCRBackend::vision);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.height() < tall; }));
    EXPECT_EQ(window.geometry().top(), usable.top() + 20); // and shrank there

    const int lowTop = usable.bottom() - window.height() - 10;
    window.move(usable.left() + 50, lowTop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.geometry().top() == lowTop; }));
    setBackend(OCRBackend::codex);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.geometry().bottom() == usable.bottom(); }))
        << "bottom " << window.geometry().bottom() << " below " << usable.bottom();
    EXPECT_LT(window.geometry().top(), lowTop); // pushed up just enough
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

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(closing.count(), 2);
    EXPECT_FALSE(window.isVisible());
}

int main(int argc, char** argv) {
    // A screen tall enough for the whole form with every section shown.
    return runQtTests(argc, argv, QtApplicationKind::widgets,
                      TestSession::Options{true, false, "1280x1600x24"});
}

// The status line and the other messages carry text from the CLIs and from paths: markup in it
// is shown as it is, never rendered.
TEST_F(SettingsWindowTest, MessagesShowMarkupLiterally) {
    model.setStatus(QStringLiteral("<h1>x</h1>"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int statusLabels = 0;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue; // a symbol or an empty message
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        if (label->text() == QStringLiteral("<h1>x</h1>"))
            ++statusLabels;
    }
    EXPECT_EQ(statusLabels, 1);
}
