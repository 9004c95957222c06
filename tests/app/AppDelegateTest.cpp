#include "app/AppDelegate.h"

#include "app/QtTranslations.h"
#include "appmodel/AppModel.h"
#include "feedback/CopyNotification.h"
#include "feedback/ToastPanel.h"
#include "feedback/ToastPresenter.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/UserDefaults.h"
#include "platform/Pasteboard.h"
#include "platform/linux/X11HotkeyService.h"
#include "support/QtTestMain.h"
#include "support/TempDir.h"
#include "system/LoginItemController.h"
#include "system/UpdateRelaunch.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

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

// A notification service whose answers the test decides: the permission status, the answer to
// a request, and whether status answers wait until the test releases them.
class ScriptedNotifications : public NotificationCenter {
public:
    NotificationAuthorization status = NotificationAuthorization::authorized;
    bool grants = true;
    bool holdStatus = false;
    std::vector<std::function<void()>> held;
    int added = 0;

    void authorizationStatus(std::function<void(NotificationAuthorization)> completion) override {
        auto answer = [this, completion] { completion(status); };
        if (holdStatus)
            held.push_back(answer);
        else
            QTimer::singleShot(0, qApp, answer);
    }
    void requestAuthorization(std::function<void(bool)> completion) override {
        QTimer::singleShot(0, qApp, [this, completion] {
            if (grants)
                status = NotificationAuthorization::authorized;
            completion(grants);
        });
    }
    void add(const NotificationRequest&, std::function<void(bool)> completion) override {
        ++added;
        QTimer::singleShot(0, qApp, [completion] { completion(true); });
    }
    void removeDelivered(const std::string&) override {}
    void removePending(const std::string&) override { ++removedPending; }
    int removedPending = 0;
    void release() {
        for (auto& answer : std::exchange(held, {}))
            answer();
    }
};

// An update framework whose callbacks the test sends.
class ScriptedUpdates : public UpdateFramework {
public:
    Delegate* delegate = nullptr;
    void start(Delegate& d) override { delegate = &d; }
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    void checkForUpdates() override {}
};

// Waits for `condition` while the event loop runs, at most a few seconds.
bool eventually(const std::function<bool()>& condition, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(10);
    return condition();
}

bool eventuallyOffTheGUIThread(const std::function<bool()>& condition) {
    for (int waited = 0; waited < 5000 && !condition(); waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

struct Harness {
    TempDir config;
    UserDefaults defaults{config.path()};
    std::shared_ptr<RecordingPasteboard> pasteboard = std::make_shared<RecordingPasteboard>();
    std::shared_ptr<ScriptedNotifications> center = std::make_shared<ScriptedNotifications>();
    std::shared_ptr<ScriptedUpdates> framework = std::make_shared<ScriptedUpdates>();
    std::atomic<bool> screenGranted{true};
    int permissionQueries = 0;
    PermissionPromptGate::Clock::time_point now = PermissionPromptGate::Clock::time_point() + 1h;
    std::filesystem::path workspace;
    std::atomic<int> selections{0};
    std::atomic<int> preparations{0};
    std::function<void(std::shared_ptr<Cancellation>)> selectBehaviour = [](auto) {};
    std::function<std::string()> recognised = [] { return std::string("  Hello world!  \n"); };
    std::function<void(std::shared_ptr<Cancellation>)> recogniseBehaviour = [](auto) {};
    std::atomic<int> recognitions{0};
    std::string selectionHint;
    std::atomic<bool> checkFails{false};
    std::unique_ptr<AppDelegate> app;

    struct Options {
        CopyFeedback feedback = CopyFeedback::none;
        bool updates = false;
        bool manualStart = false;
        bool relaunchMarked = false;
        std::shared_ptr<HotkeyService> hotkeys = nullptr; // the X11 grabs when absent
    };
    explicit Harness(OCRSettings settings = {}) : Harness(settings, Options{}) {}
    Harness(OCRSettings settings, Options options) {
        settings.copyFeedback = options.feedback;
        AppDelegate::Parts parts;
        auto checker = std::make_shared<AvailabilityChecker>(
            30, 0,
            [this](const OCRSettings&, std::shared_ptr<Cancellation>,
                   const ModelDiscovery::Progress&) {
                if (checkFails)
                    throw OCRError::missingCLI("codex");
                return BackendDiscovery{"ok", {}, false, ""};
            });
        parts.model = std::make_shared<AppModel>(
            settings, std::make_shared<LoginItemController>(std::make_shared<MemoryLoginItems>()),
            true, 0, checker);
        parts.pasteboard = pasteboard;
        parts.select = [this](const OCRWorkspace& w, std::shared_ptr<Cancellation> token) {
            workspace = w.directory();
            ++selections;
            selectBehaviour(token);
        };
        parts.recognize = [this](const OCRSettings&, const OCRWorkspace&,
                                 std::shared_ptr<Cancellation> token) {
            ++recognitions;
            recogniseBehaviour(token);
            return recognised();
        };
        parts.prepare = [this](const OCRSettings&) { ++preparations; };
        parts.screenPermission = [this] {
            ++permissionQueries;
            return screenGranted.load();
        };
        parts.selectionHint = [this] { return selectionHint; };
        parts.hotkeys = options.hotkeys ? options.hotkeys : X11HotkeyService::forApplication();
        parts.defaults = &defaults;
        parts.notifications = std::make_shared<CopyNotification>(center);
        parts.clock = [this] { return now; };
        if (options.updates)
            parts.updateFramework = framework;
        if (options.relaunchMarked)
            UpdateRelaunch::mark(defaults);
        app = std::make_unique<AppDelegate>(std::move(parts));
        app->launch(options.manualStart);
    }
    AppModel& model() { return app->model(); }
    QString status() { return model().status(); }
    std::optional<ToastMessage> toast() {
        auto* panel = app->toast().panel();
        return panel && panel->isVisible() ? std::optional(panel->message()) : std::nullopt;
    }
    bool captureOnce() {
        app->capture();
        return eventually([&] { return !model().isBusy(); });
    }
    QStringList menuItems() {
        QStringList items;
        for (auto* action : app->trayIcon()->contextMenu()->actions())
            items << action->text();
        return items;
    }
};

// Whether `upper` is stacked above `lower`; both are top-level windows of the test's display,
// where no window manager reparents them.
bool isAbove(QWidget* upper, QWidget* lower) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    int upperAt = -1, lowerAt = -1;
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree); // bottom to top
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (children[i] == upper->winId())
                upperAt = i;
            if (children[i] == lower->winId())
                lowerAt = i;
        }
    }
    std::free(tree);
    xcb_disconnect(connection);
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

QStringList buttonTexts(QMessageBox* box) {
    QStringList texts;
    for (auto* button : box->buttons())
        texts << button->text();
    return texts;
}

// Types `keys` on the test's display as a user would.
bool press(const QString& keys) {
    QProcess xdotool;
    xdotool.start("xdotool", {"key", keys});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

// Another X client that holds a key combination for as long as it lives.
class KeyHolder {
public:
    KeyHolder(xcb_keycode_t key, uint16_t modifiers) : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 1, root_, modifiers, key,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        held_ = !error;
        std::free(error);
    }
    ~KeyHolder() { xcb_disconnect(connection_); }
    bool held() const { return held_; }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
    bool held_ = false;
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

// A failure of the system (a tool that cannot be started) is told in Japanese, not in the
// system's English.
TEST(AppDelegate, ASystemFailureIsToldInJapanese) {
    Harness h;
    h.selectBehaviour = [](auto) {
        throw std::system_error(ENOENT, std::generic_category(), "spawn /usr/bin/tool");
    };
    ASSERT_TRUE(h.captureOnce());
    EXPECT_EQ(h.status(), "処理を実行できませんでした（見つかりません）。");
}

// A route that shows a dialog before the drag says so while the user selects.
TEST(AppDelegate, TheRoutesHintReplacesTheDragInstruction) {
    Harness h;
    h.selectionHint = "ダイアログで画面を選んでください。";
    std::atomic<bool> released{false};
    h.selectBehaviour = [&](auto) {
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    h.app->capture();
    EXPECT_EQ(h.status(), "ダイアログで画面を選んでください。");
    released = true;
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
}

// The first recognition after start must not wait for the recogniser: it is readied while the
// user is still dragging.
TEST(AppDelegate, TheRecogniserIsReadiedWhileTheUserSelects) {
    Harness h;
    std::atomic<bool> readyBeforeTheDragEnded{false};
    h.selectBehaviour = [&](auto) {
        readyBeforeTheDragEnded = eventuallyOffTheGUIThread([&] { return h.preparations > 0; });
    };
    ASSERT_TRUE(h.captureOnce());
    EXPECT_TRUE(readyBeforeTheDragEnded);
    EXPECT_EQ(h.preparations, 1);
}

namespace {

// Pixels of `icon` that stand out from a panel of colour `panel` once composed over it.
int pixelsStandingOut(const QIcon& icon, const QColor& panel) {
    QImage shown(22, 22, QImage::Format_ARGB32);
    shown.fill(panel);
    QPainter painter(&shown);
    icon.paint(&painter, shown.rect());
    painter.end();
    int count = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            count += std::abs(qGray(shown.pixel(x, y)) - qGray(panel.rgb())) > 100;
    return count;
}

} // namespace

// The tray icon reads on light and dark panels whatever the palette, for every icon choice, and
// follows a theme switch.
TEST(AppDelegate, TheTrayIconReadsOnLightAndDarkPanels) {
    const QColor light(0xF0, 0xF0, 0xF0), dark(0x1F, 0x1F, 0x1F);
    for (MenuBarIcon choice : {MenuBarIcon::symbol, MenuBarIcon::tobbin}) {
        SCOPED_TRACE(static_cast<int>(choice));
        OCRSettings settings;
        settings.menuBarIcon = choice;
        Harness h(settings);
        const QIcon icon = h.app->trayIcon()->icon();
        EXPECT_GT(pixelsStandingOut(icon, light), 15);
        EXPECT_GT(pixelsStandingOut(icon, dark), 15);
    }

    Harness h;
    const QImage before = h.app->trayIcon()->icon().pixmap(22).toImage();
    const QPalette original = QGuiApplication::palette();
    QPalette darkTheme = original;
    darkTheme.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(darkTheme);
    EXPECT_NE(h.app->trayIcon()->icon().pixmap(22).toImage(), before);
    QApplication::setPalette(original);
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

// The cancel comes after the job's own last check, while its completion is on its way: the
// completion's check alone keeps the text off the clipboard.
TEST(AppDelegate, TextRecognisedAfterACancelIsDropped) {
    Harness h;
    h.recognised = [&] {
        QMetaObject::invokeMethod(qApp, [&] {
            // The job removes its workspace right after its last check, then posts completion.
            while (std::filesystem::exists(h.workspace))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            h.app->cancel();
        });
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
    EXPECT_EQ(h.preparations, 0);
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

// The job's thread belongs to the controller: ending it during a selection or a recognition
// cancels the job and joins the thread, so nothing runs on with the objects it uses.
TEST(AppDelegate, EndingTheControllerEndsTheJobsThread) {
    const auto threads = [] {
        size_t count = 0;
        for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            ++count;
        return count;
    };
    for (const bool duringRecognition : {false, true}) {
        Harness h;
        std::atomic<bool> ended{false};
        const auto wait = [&](const std::shared_ptr<Cancellation>& token) {
            while (!token->isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ended = true;
            token->check();
        };
        if (duringRecognition)
            h.recogniseBehaviour = wait;
        else
            h.selectBehaviour = wait;
        h.app->capture();
        // The recogniser is readied on the pool at the same time, whose thread stays.
        ASSERT_TRUE(eventually([&] {
            return (duringRecognition ? h.recognitions : h.selections) == 1 && h.preparations == 1;
        }));
        const size_t during = threads();
        h.app.reset();
        EXPECT_TRUE(ended) << duringRecognition;
        EXPECT_EQ(threads(), during - 1) << duringRecognition;
    }
}

// The first launch registers the stored (default) shortcut and so writes the settings record;
// the shortcut then starts a capture.
TEST(AppDelegate, LaunchRegistersTheShortcutAndSavesTheSettings) {
    Harness h;
    EXPECT_EQ(h.app->hotkey().registered(), Shortcut::defaultShortcut);
    EXPECT_EQ(h.model().shortcutError(), std::nullopt);
    EXPECT_EQ(OCRSettings::load(h.defaults), h.model().settings());
    ASSERT_TRUE(h.defaults.data(OCRSettings::key));
    ASSERT_TRUE(press("super+alt+shift+t"));
    ASSERT_TRUE(eventually([&] { return h.selections == 1; }));
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
}

// A combination another client holds is refused with the server's status; the settings keep,
// and the desktop keeps grabbing, the previous shortcut.
TEST(AppDelegate, ARefusedShortcutLeavesThePreviousOneWorking) {
    Harness h;
    KeyHolder other(45, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4); // Control-Super-K
    ASSERT_TRUE(other.held());
    const auto saved = h.defaults.data(OCRSettings::key);
    h.model().shortcutAction(Shortcut{40, 0x1100, "⌃⌘K"});
    EXPECT_EQ(h.model().shortcutError(),
              "ショートカットを登録できません（10）。他のアプリで使用中か、デスクトップが予約して"
              "います。別のキーを選んでください。");
    EXPECT_EQ(h.model().settings().shortcut, Shortcut::defaultShortcut);
    EXPECT_EQ(h.defaults.data(OCRSettings::key), saved);

    ASSERT_TRUE(press("super+alt+shift+t"));
    ASSERT_TRUE(eventually([&] { return h.selections == 1; }));
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));

    // Clearing the shortcut succeeds, saves it as absent and clears the error.
    h.model().shortcutAction(std::nullopt);
    EXPECT_EQ(h.model().shortcutError(), std::nullopt);
    EXPECT_EQ(OCRSettings::load(h.defaults).shortcut, std::nullopt);
}

// A desktop where the user binds the key (sway): the combination is kept and the form gets the
// desktop's note for it; clearing the shortcut takes the note away and tells the desktop.
TEST(AppDelegate, TheDesktopsNoteFollowsTheShortcut) {
    struct ManualDesktop : HotkeyService {
        Result grab(uint32_t, uint32_t, std::function<void()>) override {
            return std::make_unique<Grab>();
        }
        std::optional<Note> note(uint32_t keyCode, uint32_t) const override {
            return Note{"add it", "bindsym " + std::to_string(keyCode)};
        }
        void forget() override { ++forgotten; }
        int forgotten = 0;
    };
    auto desktop = std::make_shared<ManualDesktop>();
    Harness h({}, Harness::Options{.hotkeys = desktop});
    EXPECT_EQ(h.model().shortcutNote(), (HotkeyService::Note{"add it", "bindsym 17"}));
    h.model().shortcutAction(Shortcut{40, 0x1100, "⌃⌘K"});
    EXPECT_EQ(h.model().shortcutNote(), (HotkeyService::Note{"add it", "bindsym 40"}));
    h.model().shortcutAction(std::nullopt);
    EXPECT_EQ(h.model().shortcutNote(), std::nullopt);
    EXPECT_EQ(desktop->forgotten, 1);
}

// A desktop that hands out the grab and binds nothing later (the portal) leaves the stored
// shortcut as chosen, and the form says where to bind the command instead.
TEST(AppDelegate, ALateRefusalShowsInTheFormAndKeepsTheShortcut) {
    struct LateDesktop : HotkeyService {
        Result grab(uint32_t, uint32_t, std::function<void()>) override {
            return std::make_unique<Grab>();
        }
        void observeLateRefusals(std::function<void()> refused) override {
            this->refused = std::move(refused);
        }
        std::function<void()> refused;
    };
    auto desktop = std::make_shared<LateDesktop>();
    Harness h({}, Harness::Options{.hotkeys = desktop});
    ASSERT_EQ(h.model().shortcutError(), std::nullopt);
    ASSERT_TRUE(desktop->refused);
    desktop->refused();
    ASSERT_TRUE(h.model().shortcutError());
    EXPECT_TRUE(h.model().shortcutError()->contains(QStringLiteral("korvane-tobbin --capture")));
    EXPECT_EQ(h.model().settings().shortcut, Shortcut::defaultShortcut);
}

// While the recorder records, the shortcut starts nothing; afterwards it works again.
TEST(AppDelegate, RecordingSuspendsTheShortcut) {
    Harness h;
    h.model().recordingAction(true);
    ASSERT_TRUE(press("super+alt+shift+t"));
    QTest::qWait(400);
    EXPECT_EQ(h.selections, 0);
    EXPECT_FALSE(h.model().isBusy());
    h.model().recordingAction(false);
    ASSERT_TRUE(press("super+alt+shift+t"));
    ASSERT_TRUE(eventually([&] { return h.selections == 1; }));
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
}

// What a finished job announces, by copy feedback and outcome.
TEST(AppDelegate, CompletionFeedback) {
    struct Case {
        const char* name;
        CopyFeedback feedback;
        bool fails;
        std::optional<QString> toast;
    };
    const QString emptyMessage =
        QStringLiteral("文字が見つかりませんでした。クリップボードは変更していません。");
    const Case cases[] = {
        {"copied, toast", CopyFeedback::toast, false, QStringLiteral("コピーしました")},
        {"failed, toast", CopyFeedback::toast, true, emptyMessage},
        {"copied, none", CopyFeedback::none, false, std::nullopt},
        {"failed, none", CopyFeedback::none, true, std::nullopt},
        {"copied, notification", CopyFeedback::notification, false, std::nullopt},
        {"failed, notification", CopyFeedback::notification, true, emptyMessage},
    };
    for (const auto& c : cases) {
        Harness h({}, {c.feedback});
        if (c.fails)
            h.recognised = []() -> std::string { throw OCRError::emptyResult(); };
        ASSERT_TRUE(h.captureOnce()) << c.name;
        QTest::qWait(50); // a notification answer arrives from the event loop
        EXPECT_EQ(h.toast() ? std::optional(h.toast()->title) : std::nullopt, c.toast) << c.name;
        EXPECT_EQ(h.center->added, c.feedback == CopyFeedback::notification && !c.fails ? 1 : 0)
            << c.name;
    }
}

// A notification that cannot be shown falls back to the toast and marks notifications as not
// allowed; an answer that arrives after the next job has begun changes nothing.
TEST(AppDelegate, NotificationFallbackAndStaleAnswers) {
    Harness h({}, {CopyFeedback::notification});
    h.center->status = NotificationAuthorization::notDetermined;
    ASSERT_TRUE(h.captureOnce());
    ASSERT_TRUE(eventually([&] { return h.toast().has_value(); }));
    EXPECT_EQ(h.toast()->title, "コピーしました");
    EXPECT_EQ(h.model().notificationsAllowed(), false);

    h.app->toast().hide();
    h.model().setNotificationsAllowed(true);
    h.center->holdStatus = true;
    ASSERT_TRUE(h.captureOnce()); // its notification waits for the status answer
    std::atomic<bool> release{false};
    h.selectBehaviour = [&](auto) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    h.app->capture(); // a newer job is admitted
    h.center->release();
    QTest::qWait(100);
    EXPECT_FALSE(h.toast());
    EXPECT_EQ(h.model().notificationsAllowed(), true);
    release = true;
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
}

// A quit during a job ends it without a toast and without bringing the window back.
TEST(AppDelegate, NothingIsAnnouncedWhileQuitting) {
    Harness h({}, {CopyFeedback::toast});
    h.app->showSettings();
    h.selectBehaviour = waitUntilCancelled;
    h.app->capture();
    EXPECT_FALSE(h.app->settingsWindow()->isVisible());
    QTest::qWait(300);
    h.app->requestQuit();
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_FALSE(h.toast());
    EXPECT_FALSE(h.app->settingsWindow()->isVisible());
}

// The settings window hidden for the selection comes back after it: in front when the program
// was active, behind the other windows when it was not.
TEST(AppDelegate, SettingsWindowComesBackFrontOrBack) {
    for (bool active : {true, false}) {
        Harness h;
        h.app->showSettings();
        SettingsWindow* window = h.app->settingsWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QWidget other; // another window on top of the settings
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        other.raise();
        ASSERT_TRUE(eventually([&] { return isAbove(&other, window); }));
        QApplication::setActiveWindow(active ? static_cast<QWidget*>(window) : &other);
        ASSERT_TRUE(eventually([&] { return window->isActiveWindow() == active; }));

        h.app->capture();
        EXPECT_FALSE(window->isVisible());
        ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
        EXPECT_TRUE(window->isVisible()) << (active ? "front" : "back");
        EXPECT_TRUE(eventually([&] { return isAbove(window, &other) == active; }))
            << (active ? "front" : "back");
    }
}

// The settings window opens centred on the usable area, and its height limit follows that area
// when a panel takes part of the screen.
TEST(AppDelegate, SettingsWindowFollowsTheUsableArea) {
    Harness h;
    h.app->showSettings();
    SettingsWindow* window = h.app->settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect area = window->screen()->availableGeometry();
    EXPECT_LE((window->geometry().center() - area.center()).manhattanLength(), 2);
    EXPECT_EQ(h.model().settingsHeightLimit(), area.height() - 80);

    auto setWorkArea = [](int height) {
        QProcess xprop;
        xprop.start("xprop", {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                              QStringLiteral("0, 0, 1280, %1").arg(height)});
        return xprop.waitForFinished(10000) && xprop.exitCode() == 0;
    };
    ASSERT_TRUE(setWorkArea(area.height() - 200));
    EXPECT_TRUE(eventually([&] { return h.model().settingsHeightLimit() == area.height() - 280; }));
    ASSERT_TRUE(setWorkArea(area.height()));
    EXPECT_TRUE(eventually([&] { return h.model().settingsHeightLimit() == area.height() - 80; }));
}

// Without the screen permission the capture explains it in an alert over everything; Escape
// cancels it and the flags are asked again; a second capture within a second only says so in
// the status line; later one may alert again.
TEST(AppDelegate, MissingScreenPermissionShowsTheAlert) {
    Harness h;
    h.screenGranted = false;
    h.app->capture();
    EXPECT_EQ(h.status(), QString::fromUtf8(OCRError::permissionDenied().what()));
    QMessageBox* box = h.app->permissionAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->text(), "画面収録の許可が必要です");
    EXPECT_TRUE(box->informativeText().startsWith("選択した画面の画像から文字を読み取るために"));
    EXPECT_TRUE(box->informativeText().contains("。\n\nWaylandでは"));
    EXPECT_EQ(buttonTexts(box),
              (QStringList{"デスクトップの設定を開く", "キャンセル", "画面収録の許可を要求"}));
    EXPECT_EQ(box->defaultButton()->text(), "デスクトップの設定を開く");
    EXPECT_EQ(h.selections, 0);

    // While the alert is up the capture command does nothing at all.
    h.screenGranted = true;
    h.app->capture();
    EXPECT_FALSE(h.model().isBusy());
    h.screenGranted = false;

    const int queries = h.permissionQueries;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return h.app->permissionAlert() == nullptr; }));
    EXPECT_GT(h.permissionQueries, queries);

    h.now += std::chrono::milliseconds(500);
    h.app->capture();
    EXPECT_EQ(h.app->permissionAlert(), nullptr);
    EXPECT_EQ(h.status(), QString::fromUtf8(OCRError::permissionDenied().what()));
    h.now += std::chrono::milliseconds(600);
    h.app->capture();
    ASSERT_NE(h.app->permissionAlert(), nullptr);
    h.app->permissionAlert()->reject();
}

// With the settings window open the alert is modal to that window only, and a permission lost
// during the job alerts from its completion.
TEST(AppDelegate, AlertSitsOnTheSettingsWindow) {
    Harness h;
    h.app->showSettings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.app->settingsWindow()));
    h.screenGranted = false;
    h.app->model().permissionAction(PermissionKind::screenCapture);
    ASSERT_TRUE(eventually([&] { return h.app->permissionAlert() != nullptr; }));
    QMessageBox* box = h.app->permissionAlert();
    EXPECT_EQ(box->parentWidget(), h.app->settingsWindow());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    box->reject();
    ASSERT_TRUE(eventually([&] { return h.app->permissionAlert() == nullptr; }));

    h.app->settingsWindow()->close();
    h.screenGranted = true;
    h.now += std::chrono::seconds(2);
    h.recognised = [&]() -> std::string {
        h.screenGranted = false;
        throw OCRError::permissionDenied();
    };
    ASSERT_TRUE(h.captureOnce());
    ASSERT_NE(h.app->permissionAlert(), nullptr);
    EXPECT_EQ(h.app->permissionAlert()->text(), "画面収録の許可が必要です");
    h.app->permissionAlert()->reject();
}

// Help for a permission that is already there says so; for one that is missing it alerts, and
// the alert's request button asks the desktop and reports the answer.
TEST(AppDelegate, PermissionHelpForNotifications) {
    Harness h;
    h.model().permissionAction(PermissionKind::notifications);
    ASSERT_TRUE(eventually([&] {
        return h.status() == "通知は許可済みです。表示方法はデスクトップの通知設定で確認できます。";
    }));
    EXPECT_EQ(h.app->permissionAlert(), nullptr);
    EXPECT_EQ(h.model().notificationsAllowed(), true);

    h.center->status = NotificationAuthorization::notDetermined;
    emit qApp->applicationStateChanged(Qt::ApplicationActive); // back from the desktop's settings
    ASSERT_TRUE(eventually([&] { return h.model().notificationsAllowed() == false; }));
    h.model().permissionAction(PermissionKind::notifications);
    ASSERT_TRUE(eventually([&] { return h.app->permissionAlert() != nullptr; }));
    QMessageBox* box = h.app->permissionAlert();
    EXPECT_EQ(box->text(), "通知が許可されていません");
    EXPECT_EQ(buttonTexts(box).last(), "通知の許可を要求");
    box->buttons().last()->click();
    ASSERT_TRUE(eventually([&] { return h.status() == "通知が許可されました。"; }));
    ASSERT_TRUE(eventually([&] { return h.model().notificationsAllowed() == true; }));
}

// Updates through a framework: the menu offers the check, then the waiting version; an update
// downloaded during a job waits until five seconds after it.
TEST(AppDelegate, UpdatesWaitForAnIdleProgram) {
    Harness h({}, {CopyFeedback::none, true});
    EXPECT_TRUE(h.model().updatesAvailable());
    EXPECT_TRUE(h.menuItems().contains("アップデートを確認…"));
    h.framework->delegate->willHandleShowingUpdate(false, "1.2.0");
    EXPECT_TRUE(h.menuItems().contains("1.2.0を入れる…"));

    std::atomic<bool> release{false};
    h.selectBehaviour = [&](auto) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    h.app->capture();
    int installs = 0;
    h.framework->delegate->willInstallOnQuit([&] { ++installs; });
    release = true;
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(installs, 0);
    EXPECT_TRUE(eventually([&] { return installs == 1; }, 7000));
}

// Without a framework there is no update item at all.
TEST(AppDelegate, NoUpdateItemWithoutAFramework) {
    Harness h;
    EXPECT_FALSE(h.model().updatesAvailable());
    for (const auto& item : h.menuItems())
        EXPECT_FALSE(item.contains("アップデート") || item.contains("を入れる"))
            << item.toStdString();
}

// A manual start selects at once, except as the relaunch after an update; the mark is used up.
TEST(AppDelegate, RelaunchAfterAnUpdateStartsNoCapture) {
    for (bool relaunch : {false, true}) {
        Harness h({}, {CopyFeedback::none, false, true, relaunch});
        EXPECT_EQ(h.model().isBusy(), !relaunch);
        EXPECT_FALSE(UpdateRelaunch::consume(h.defaults));
        ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    }
}

// A capture with a backend whose last check failed says why at once, before any drag, and checks
// again for the next one.
TEST(AppDelegate, AFailedCheckIsToldBeforeTheDrag) {
    OCRSettings settings;
    settings.backend = OCRBackend::codex;
    settings.cloudConsent = true;
    Harness h(settings);
    const QString missing = QString::fromUtf8(OCRError::missingCLI("codex").what());
    h.checkFails = true;
    h.model().recheckAvailability();
    ASSERT_TRUE(eventually([&] {
        return h.model().availabilityState().phase == AvailabilityState::Phase::unavailable;
    }));
    h.checkFails = false; // installed meanwhile: the check that the refusal starts finds it
    h.app->capture();
    EXPECT_EQ(h.selections, 0);
    EXPECT_FALSE(h.model().isBusy());
    EXPECT_EQ(h.status(), missing);
    ASSERT_TRUE(eventually([&] {
        return h.model().availabilityState().phase == AvailabilityState::Phase::available;
    }));
    ASSERT_TRUE(h.captureOnce());
    EXPECT_EQ(h.selections, 1);
}

// A recognition that runs longer than a moment shows it: a badge on the tray icon and a status
// that says how to stop it; both go when it ends.
TEST(AppDelegate, ALongRecognitionShowsThatItRuns) {
    Harness h;
    std::atomic<bool> released{false};
    h.recogniseBehaviour = [&](auto) {
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    const QImage idle = h.app->trayIcon()->icon().pixmap(22).toImage();
    h.app->capture();
    ASSERT_TRUE(eventually([&] { return h.status() == "文字を認識しています…"; }));
    EXPECT_EQ(h.app->trayIcon()->icon().pixmap(22).toImage(), idle); // not at once
    ASSERT_TRUE(eventually([&] { return h.status().contains("「キャンセル」で中止できます"); }));
    EXPECT_NE(h.app->trayIcon()->icon().pixmap(22).toImage(), idle);
    EXPECT_TRUE(h.menuItems().contains("キャンセル"));
    released = true;
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(h.app->trayIcon()->icon().pixmap(22).toImage(), idle);
    EXPECT_EQ(h.status(), "コピーしました（12文字）。");
}

// Leaving notifications in the form withdraws a notification still pending at the desktop.
TEST(AppDelegate, LeavingNotificationsWithdrawsThePendingOne) {
    Harness h({}, {CopyFeedback::notification});
    h.app->showSettings();
    EXPECT_EQ(h.center->removedPending, 0);
    OCRSettings settings = h.model().settings();
    settings.copyFeedback = CopyFeedback::toast;
    h.model().setSettings(settings);
    EXPECT_TRUE(eventually([&] { return h.center->removedPending == 1; }));
}

// Qt's own dialogs speak Japanese too: the CLI's file chooser.
TEST(AppDelegate, QtsOwnDialogsAreJapanese) {
    loadQtTranslations(*qApp);
    OCRSettings settings;
    settings.backend = OCRBackend::codex;
    Harness h(settings);
    h.app->showSettings();
    SettingsWindow* window = h.app->settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QPushButton* choose = nullptr;
    for (auto* button : window->findChildren<QPushButton*>())
        if (button->accessibleName() == "CLIのパスを選択…")
            choose = button;
    ASSERT_NE(choose, nullptr);
    choose->click();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(eventually([&] { return (dialog = window->findChild<QFileDialog*>()); }));
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QStringList texts;
    for (auto* button : box->buttons())
        texts << button->text();
    EXPECT_TRUE(texts.contains("キャンセル")) << texts.join(",").toStdString();
    EXPECT_FALSE(texts.contains("Cancel") || texts.contains("&Open") || texts.contains("Open"))
        << texts.join(",").toStdString();
    dialog->reject();
}

// Every text a user can see or hear in the form, the tray menu and the tooltips speaks the
// desktop's language: no macOS key glyphs, no menu bar. Walked over the accessible tree, so
// that names and tooltips count as much as labels.
TEST(AppDelegate, WordingIsTheDesktops) {
    struct Case {
        const char* what;
        OCRBackend backend;
        CopyFeedback feedback;
        bool shortcut;
        bool recording;
        bool permissionApplies;
    } cases[] = {
        {"local, default shortcut, X11", OCRBackend::vision, CopyFeedback::none, true, false,
         false},
        {"codex, notification, Wayland", OCRBackend::codex, CopyFeedback::notification, true, false,
         true},
        {"claude, toast, no shortcut", OCRBackend::claude, CopyFeedback::toast, false, false,
         false},
        {"recording", OCRBackend::vision, CopyFeedback::none, true, true, true},
    };
    const QStringList banned{"⌘", "⌥", "⌃", "⇧", "メニューバー"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OCRSettings settings;
        settings.backend = c.backend;
        if (!c.shortcut)
            settings.shortcut.reset();
        Harness h(settings, {c.feedback});
        h.model().setPermissionApplies(c.permissionApplies);
        h.model().setRecording(c.recording);
        h.app->showSettings();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h.app->settingsWindow()));

        QStringList texts{h.app->trayIcon()->toolTip()};
        std::function<void(QAccessibleInterface*, bool)> walk = [&](QAccessibleInterface* node,
                                                                    bool root) {
            if (!node || (!root && node->state().invisible))
                return;
            for (auto role : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
                texts << node->text(role);
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), false);
        };
        walk(QAccessible::queryAccessibleInterface(h.app->settingsWindow()), true);
        walk(QAccessible::queryAccessibleInterface(h.app->trayIcon()->contextMenu()), true);

        for (const auto& text : texts)
            for (const auto& word : banned)
                EXPECT_FALSE(text.contains(word)) << text.toStdString();
        EXPECT_EQ(texts.contains("画面収録"), c.permissionApplies);
        if (c.shortcut && !c.recording) {
            EXPECT_TRUE(texts.contains("Shift+Alt+Super+Tでも開始できます"));
        }
        EXPECT_EQ(texts.contains(
                      "CtrlまたはSuperを含むキーの組み合わせを押してください。Escで中止します。"),
                  c.recording);
        EXPECT_TRUE(texts.contains("アップデートはパッケージマネージャーで行います"));
        h.model().setRecording(false);
    }
}

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::widgets, TestSession::Options{true, true});
}
