#include "app/AppDelegate.h"

#include "job/OCRWorkspace.h"
#include "model/AppModel.h"
#include "model/OCRError.h"
#include "platform/Pasteboard.h"
#include "support/QtTestMain.h"
#include "system/LoginItemController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>

namespace {

class RecordingPasteboard : public Pasteboard {
public:
    std::optional<std::string> contents = "before";
    void clearContents() override { contents.reset(); }
    bool setString(const std::string& text) override {
        contents = text;
        return true;
    }
};

class MemoryLoginItems : public LoginItemService {
public:
    LoginItemState state() const override { return LoginItemState::notRegistered; }
    void registerItem() override {}
    void unregisterItem() override {}
    void openSettings() override {}
};

// Waits for `condition` while the event loop runs, at most a few seconds.
bool eventually(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(5000);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(10);
    return condition();
}

struct Harness {
    std::shared_ptr<RecordingPasteboard> pasteboard = std::make_shared<RecordingPasteboard>();
    std::atomic<int> selections{0};
    std::function<void(std::shared_ptr<Cancellation>)> selectBehaviour = [](auto) {};
    std::function<std::string()> recognised = [] { return std::string("  Hello world!  \n"); };
    std::unique_ptr<AppDelegate> app;

    explicit Harness(OCRSettings settings = {}) {
        settings.copyFeedback = CopyFeedback::none;
        AppDelegate::Parts parts;
        auto checker = std::make_shared<AvailabilityChecker>(
            30, 0,
            [](const OCRSettings&, std::shared_ptr<Cancellation>, const ModelDiscovery::Progress&) {
                return BackendDiscovery{"ok", {}, false, ""};
            });
        parts.model = std::make_shared<AppModel>(
            settings, std::make_shared<LoginItemController>(std::make_shared<MemoryLoginItems>()),
            true, 0, checker);
        parts.pasteboard = pasteboard;
        parts.select = [this](const OCRWorkspace&, std::shared_ptr<Cancellation> token) {
            ++selections;
            selectBehaviour(token);
        };
        parts.recognize = [this](const OCRSettings&, const OCRWorkspace&,
                                 std::shared_ptr<Cancellation>) { return recognised(); };
        parts.screenPermission = [] { return true; };
        app = std::make_unique<AppDelegate>(std::move(parts));
        app->launch(false);
    }
    AppModel& model() { return app->model(); }
    QString status() { return model().status(); }
};

void waitUntilCancelled(const std::shared_ptr<Cancellation>& token) {
    while (!token->isCancelled())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    token->check();
}

} // namespace

TEST(AppDelegate, CaptureCopiesTheTrimmedText) {
    Harness h;
    h.app->capture();
    EXPECT_TRUE(h.model().isBusy());
    EXPECT_EQ(h.status(), "範囲をドラッグして選択してください。Escで中止できます。");
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(h.status(), "コピーしました（12文字）。");
    EXPECT_EQ(h.pasteboard->contents, "Hello world!");
}

TEST(AppDelegate, OneJobAtATime) {
    Harness h;
    std::atomic<bool> release{false};
    h.selectBehaviour = [&](auto) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    h.app->capture();
    h.app->capture();
    QTest::qWait(400);
    h.app->capture();
    release = true;
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(h.selections, 1);
}

TEST(AppDelegate, CancelDuringTheSelectionLeavesTheClipboard) {
    Harness h;
    h.selectBehaviour = waitUntilCancelled;
    h.app->capture();
    QTest::qWait(300);
    h.app->cancel();
    EXPECT_EQ(h.status(), "キャンセルしています…");
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(h.status(), "範囲選択をキャンセルしました。");
    EXPECT_EQ(h.pasteboard->contents, "before");
    h.selectBehaviour = [](auto) {};
    h.app->capture(); // the gate is free again
    EXPECT_TRUE(h.model().isBusy());
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
}

TEST(AppDelegate, TextRecognisedAfterACancelIsDropped) {
    Harness h;
    h.recognised = [&] {
        h.app->cancel(); // arrives before the completion runs
        return std::string("late text");
    };
    h.app->capture();
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(h.status(), "範囲選択をキャンセルしました。");
    EXPECT_EQ(h.pasteboard->contents, "before");
}

TEST(AppDelegate, FailuresGoToTheStatusLine) {
    Harness h;
    h.recognised = []() -> std::string { throw OCRError::emptyResult(); };
    h.app->capture();
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(h.status(), "文字が見つかりませんでした。クリップボードは変更していません。");
    EXPECT_EQ(h.pasteboard->contents, "before");
}

TEST(AppDelegate, CLIBackendNeedsConsent) {
    OCRSettings settings;
    settings.backend = OCRBackend::codex;
    Harness h(settings);
    h.app->capture();
    EXPECT_FALSE(h.model().isBusy());
    EXPECT_EQ(h.status(), "設定で画像の外部送信を有効にしてから実行してください。");
    ASSERT_NE(h.app->settingsWindow(), nullptr);
    EXPECT_TRUE(h.app->settingsWindow()->isVisible());
    QTest::qWait(300);
    EXPECT_EQ(h.selections, 0);
}

TEST(AppDelegate, QuitDuringAJobWaitsForItsEnd) {
    Harness h;
    h.selectBehaviour = waitUntilCancelled;
    h.app->capture();
    QTest::qWait(300);
    h.app->requestQuit();
    EXPECT_EQ(h.status(), "キャンセルしています…");
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(h.status(), "範囲選択をキャンセルしました。");
}

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::widgets, TestSession::Options{true, true});
}
