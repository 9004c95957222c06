/*
 * Shows real toast windows on an X display and checks where they appear, what they let through,
 * how long they live and how they look. The pointer and the monitors are changed from outside by
 * xdotool and xrandr, so the tests wait on the event loop until Qt has caught up before they look
 * at the result. ToastPresenter holds the current panel and returns null from panel() once there
 * is none. The ToastPanel tests build panels directly and never show them.
 */
#include "feedback/ToastPresenter.h"

#include "feedback/ToastPanel.h"
#include "support/QtTestMain.h"
#include "symbols/SystemSymbol.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A plain window under the toast that counts the clicks reaching it.
class Backdrop : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Succeeds only if the program ends within ten seconds with exit code 0. A program that cannot be
// started also gives false, because waitForFinished() then fails.
bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

TEST(ToastPresenterTest, ShowsBottomRightWithoutTakingFocusOrClicks) {
    Backdrop backdrop;
    // Covers the whole screen, so a click that passes through the toast has to land here.
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    backdrop.activateWindow();
    // The backdrop must hold the focus before the toast appears, otherwise the checks below could
    // not tell whether the toast took it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&backdrop));

    ToastPresenter presenter;
    presenter.show(ToastMessage::copied());
    ToastPanel* panel = presenter.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is the last pixel inside, hence the + 1 to get the edge. The panel is 330 by
    // 54 with 20 pixels free at the right and 24 at the bottom: in an area of 1920 by 1080 at the
    // origin it starts at 1570, 1002 and ends at 1900, 1056.
    EXPECT_EQ(panel->frameGeometry(),
              QRect(area.right() + 1 - 350, area.bottom() + 1 - 24 - 54, 330, 54));
    EXPECT_EQ(QGuiApplication::focusWindow(), backdrop.windowHandle());
    EXPECT_FALSE(panel->isActiveWindow());

    // A real click on the toast lands on the window below it.
    const QPoint centre = panel->frameGeometry().center();
    ASSERT_TRUE(run("xdotool", {"mousemove", QString::number(centre.x()),
                                QString::number(centre.y()), "click", "1"}));
    // The click comes from another process through the X server, so it arrives some time after
    // xdotool has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return backdrop.presses == 1; }, 5000));
    EXPECT_EQ(QGuiApplication::focusWindow(), backdrop.windowHandle());
}

// Two monitors side by side on one X screen: the toast follows the pointer, which ends the drag
// inside the selection.
TEST(ToastPresenterTest, ShowsOnTheMonitorUnderThePointer) {
    const QRect whole = QGuiApplication::primaryScreen()->virtualGeometry();
    const int half = whole.width() / 2;
    // The form xrandr takes for a monitor: pixels/millimetres for width and height, then the
    // offset. With a half of 640 and a height of 720 the left one is 640/0x720/0+0+0 and the right
    // one starts at +640.
    const QString size = QStringLiteral("%1/0x%2/0").arg(half).arg(whole.height());
    // The left monitor takes over the output called screen; the right one is declared with none,
    // as both share a single output.
    ASSERT_TRUE(run("xrandr", {"--setmonitor", "left", size + "+0+0", "screen"}));
    ASSERT_TRUE(
        run("xrandr", {"--setmonitor", "right", size + QStringLiteral("+%1+0").arg(half), "none"}));
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 5000));

    ToastPresenter presenter;
    for (QScreen* screen : QGuiApplication::screens()) {
        SCOPED_TRACE(screen->name().toStdString());
        const QPoint centre = screen->geometry().center();
        ASSERT_TRUE(run("xdotool",
                        {"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
        // The pointer has to be at the new centre before show(), which picks the monitor from it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == centre; }, 5000));
        // The presenter is kept for both monitors, so on the second pass the toast must appear on
        // the other one although the first may still be up.
        presenter.show(ToastMessage::copied());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(presenter.panel()));
        const QRect area = screen->availableGeometry();
        EXPECT_EQ(presenter.panel()->frameGeometry(),
                  QRect(area.right() + 1 - 350, area.bottom() + 1 - 24 - 54, 330, 54));
    }
    // Gives the tests that follow their single screen back.
    run("xrandr", {"--delmonitor", "right"});
    run("xrandr", {"--delmonitor", "left"});
}

TEST(ToastPresenterTest, HidesAfterTwoAndAHalfSeconds) {
    ToastPresenter presenter;
    QElapsedTimer clock;
    // Started before show(), so the measured time cannot be shorter than the toast's own.
    clock.start();
    presenter.show({"読み取れませんでした", "exclamationmark.circle.fill"});
    // A QPointer turns null when its object is destroyed, which is how the last check tells a
    // deleted panel from one the presenter merely let go.
    QPointer<ToastPanel> panel = presenter.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.panel() == nullptr; }, 6000));
    EXPECT_GE(clock.elapsed(), 2500);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return panel.isNull(); }, 1000)); // closed, not just forgotten
}

// The first toast's timer must not cut the second one short.
TEST(ToastPresenterTest, ANewerToastReplacesTheOldOneAndStaysItsFullTime) {
    const auto duration = 600ms;
    ToastPresenter presenter(nullptr, duration);
    presenter.show({"一つ目", "checkmark.circle.fill"});
    QPointer<ToastPanel> first = presenter.panel();
    QElapsedTimer sinceSecond;
    bool firstGoneAtOnce = false;
    // The second toast comes 300 ms into the first one's 600. A timer left over from the first
    // would end the second after another 300 ms, and the elapsed time checked at the end would
    // fall short of 600.
    QTimer::singleShot(duration / 2, &presenter, [&] {
        sinceSecond.start();
        presenter.show({"二つ目", "checkmark.circle.fill"});
        // Checked inside the callback, before the event loop runs again, so the old toast has to
        // be gone by the time show() returns.
        firstGoneAtOnce = first.isNull() || !first->isVisible();
    });
    // isValid() keeps the wait from ending before the second toast has been shown.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sinceSecond.isValid() && presenter.panel() == nullptr; }, 5000));
    EXPECT_TRUE(firstGoneAtOnce);
    EXPECT_GE(sinceSecond.elapsed(), duration.count());
}

TEST(ToastPresenterTest, HideIsHarmlessWithoutAToast) {
    ToastPresenter presenter;
    // hide() is called before there was any toast and again after the toast is gone.
    presenter.hide();
    presenter.show(ToastMessage::copied());
    presenter.hide();
    presenter.hide();
    EXPECT_EQ(presenter.panel(), nullptr);
}

TEST(ToastPanelTest, SuccessIsGreenAnythingElseOrange) {
    // The tint follows from the symbol name; the message carries no colour.
    EXPECT_EQ(ToastPanel(ToastMessage::copied()).symbolTint(), SystemSymbol::green());
    EXPECT_EQ(ToastPanel({"x", "exclamationmark.circle.fill"}).symbolTint(),
              SystemSymbol::orange());
    // The extra parentheses keep the macro from splitting the braces at the comma.
    EXPECT_EQ(ToastMessage::copied(), (ToastMessage{"コピーしました", "checkmark.circle.fill"}));
}

TEST(ToastPanelTest, LongTitleKeepsTwoLinesAndEndsWithAnEllipsis) {
    ToastPanel shortOne({"コピーしました", "checkmark.circle.fill"});
    EXPECT_EQ(shortOne.titleLines(), QStringList{"コピーしました"});

    const QString message = QString("Codex CLIの応答を読み取れませんでした。").repeated(6);
    ToastPanel longOne({message, "exclamationmark.circle.fill"});
    const auto lines = longOne.titleLines();
    // The first line is an untouched beginning of the message; only the second is shortened,
    // ending in U+2026.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(message.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
}

} // namespace

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::widgets,
                      TestSession::Options{.display = true, .bus = false});
}
