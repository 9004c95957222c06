/*
 * Tests the application's state object with a scripted login-item service and a scripted
 * availability check, so the real system is left alone. Both can run on other threads, and their
 * results reach the model through the event loop. A test therefore starts a change, turns the loop
 * until the model is no longer busy, and then reads the state. The fixture owns the scripted parts
 * and waits for running work before it goes away.
 */
#include "appmodel/AppModel.h"

#include "job/Cancellation.h"
#include "support/QtTestMain.h"
#include "system/LoginItemController.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A login-item service that a test steers through its fields. They are atomic because the test
// changes them while registerItem may be running on another thread.
class ScriptedLoginItems : public LoginItemService {
public:
    std::atomic<LoginItemState> current{LoginItemState::notRegistered};
    std::atomic<bool> fails{false};
    // While this is true registerItem does not return, which keeps a change under way for as long
    // as a test needs it.
    std::atomic<bool> hold{false};
    LoginItemState state() const override { return current; }
    void registerItem() override {
        while (hold)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Thrown before the state changes, so a refused registration leaves the item as it was.
        // The flag is read after the hold ends and can be set until then.
        if (fails)
            throw std::runtime_error("refused");
        current = LoginItemState::enabled;
    }
    void unregisterItem() override { current = LoginItemState::notRegistered; }
    void openSettings() override {}
};

// qWait turns the event loop; with a plain sleep, results queued for this thread would not arrive.
// The condition is asked once more at the end, in case it came true during the last wait.
bool eventually(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(5000);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(5);
    return condition();
}

// The id serves for the first two arguments alike. The last one gives the model a Fast tier, and
// nullopt means that it has none.
OCRModel model(const char* id, bool isDefault, std::optional<std::string> fast = std::nullopt) {
    return OCRModel(id, id, isDefault, std::move(fast));
}

// The order of the members matters: app is built from items and checker, so both have to exist
// before it.
struct ModelTest : ::testing::Test {
    std::shared_ptr<ScriptedLoginItems> items = std::make_shared<ScriptedLoginItems>();
    // What the next check finds. The checker's function reads it when a check runs, so a test can
    // change it between checks.
    BackendDiscovery next;
    std::shared_ptr<AvailabilityChecker> checker = std::make_shared<AvailabilityChecker>(
        30, 0,
        [this](const OCRSettings&, std::shared_ptr<Cancellation>, const ModelDiscovery::Progress&) {
            return next;
        });
    AppModel app{OCRSettings(), std::make_shared<LoginItemController>(items), true, 0, checker};
    // A check still running on the pool reads `next`: it must end before the fixture does.
    ~ModelTest() override {
        // Released first: a registration that is still held would keep waitForDone waiting
        // forever.
        items->hold = false;
        checker->cancel();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Runs a check that finds `discovery`.
    void discover(BackendDiscovery discovery) {
        // Written here and read on the pool. The wait below keeps a check started here from
        // overlapping with the next call.
        next = std::move(discovery);
        app.recheckAvailability();
        // A time-out leaves this helper but not the calling test, which goes on with the failure
        // recorded.
        ASSERT_TRUE(eventually([&] { return !app.isChecking(); }));
    }
};

} // namespace

TEST_F(ModelTest, FreshStart) {
    EXPECT_EQ(app.status(), "範囲を選択すると、認識した文字をコピーします。");
    EXPECT_EQ(app.notificationsAllowed(), std::nullopt);
    EXPECT_EQ(app.loginItemState(), LoginItemState::notRegistered);
    EXPECT_FALSE(app.saveAction);
    EXPECT_FALSE(app.captureAction);
    EXPECT_TRUE(app.models().empty());
    EXPECT_FALSE(app.supportsFast());
    EXPECT_FALSE(app.canUseFast());
    EXPECT_EQ(app.fastReason(), "");
    // The limit depends on the fourth constructor argument: the fixture passes 0 and gets 820,
    // while 1000 below gives 920.
    EXPECT_EQ(app.settingsHeightLimit(), 820);
    EXPECT_EQ(AppModel(OCRSettings(), std::make_shared<LoginItemController>(items), true, 1000)
                  .settingsHeightLimit(),
              920);
}

TEST_F(ModelTest, SelectedModelFollowsTheChoice) {
    struct Case {
        std::vector<OCRModel> models;
        std::string choice;
        std::optional<std::string> selected;
    };
    // In turn: the default model wins over the first in the list, the first one serves when no
    // default exists, and a stored choice beats the default. A choice that is no longer offered
    // selects nothing, with no fallback to the default, and so does an empty list.
    const Case cases[] = {
        {{model("a", false), model("b", true)}, "", "b"},
        {{model("a", false), model("b", false)}, "", "a"},
        {{model("a", false), model("b", true)}, "a", "a"},
        {{model("a", false), model("b", true)}, "gone", std::nullopt},
        {{}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        OCRSettings s;
        s.setModelChoice(c.choice);
        app.setSettings(s);
        discover(BackendDiscovery{"ok", c.models, true, ""});
        auto selected = app.selectedModel();
        EXPECT_EQ(selected ? std::optional(selected->id) : std::nullopt, c.selected) << c.choice;
        EXPECT_FALSE(app.canUseFast()); // none of these models has a Fast tier
    }
    // Fast needs a tier on the selected model and a discovery that permits it. The same model is
    // found twice, with true and then false, and the second time the reason is passed on
    // unchanged.
    discover(BackendDiscovery{"ok", {model("f", true, "priority")}, true, ""});
    OCRSettings s;
    app.setSettings(s);
    EXPECT_TRUE(app.canUseFast());
    discover(BackendDiscovery{"ok", {model("f", true, "priority")}, false, "理由"});
    EXPECT_FALSE(app.canUseFast());
    EXPECT_EQ(app.fastReason(), "理由");
}

TEST_F(ModelTest, AvailabilityFollowsTheChecker) {
    EXPECT_EQ(app.availabilityState(), AvailabilityState());
    int changes = 0;
    QObject::connect(&app, &AppModel::availabilityStateChanged, [&] { ++changes; });
    app.setBusy(true);
    app.checkAvailability(); // not while a capture runs
    EXPECT_EQ(app.availabilityState(), AvailabilityState());
    app.setBusy(false);
    discover(BackendDiscovery{"使えます", {model("a", true)}, false, ""});
    // At least one change when the check begins and one when it ends. Further steps in between
    // would not be wrong.
    EXPECT_GE(changes, 2);
    EXPECT_EQ(app.availabilityState().phase, AvailabilityState::Phase::available);
    EXPECT_EQ(app.models().size(), 1u);
    EXPECT_EQ(app.availabilityState(), checker->state());
}

TEST_F(ModelTest, FastModeCarriesTheCostConsent) {
    OCRSettings s;
    s.backend = OCRBackend::codex;
    app.setSettings(s);
    app.setFastMode(true);
    EXPECT_TRUE(app.settings().codexFast);
    EXPECT_TRUE(app.settings().fastCostConsent);
    // Continues from the current settings, so codexFast is still true. The last line can then show
    // that turning Fast off for one backend leaves the other's flag alone.
    s = app.settings();
    s.backend = OCRBackend::claude;
    s.claudeFast = true;
    app.setSettings(s);
    app.setFastMode(false);
    EXPECT_FALSE(app.settings().claudeFast);
    EXPECT_FALSE(app.settings().fastCostConsent);
    EXPECT_TRUE(app.settings().codexFast);
}

TEST_F(ModelTest, LoginItemChangesRunOffTheMainThread) {
    items->fails = true;
    app.setLoginEnabled(true);
    // The flag is up as soon as the call returns, while the refusal arrives later through the
    // event loop.
    EXPECT_TRUE(app.isUpdatingLoginItem());
    ASSERT_TRUE(eventually([&] { return !app.isUpdatingLoginItem(); }));
    EXPECT_EQ(app.loginItemError(),
              "ログイン時起動を登録できませんでした。自動起動の設定を確認し、再試行してください。");
    EXPECT_EQ(app.loginItemState(), LoginItemState::notRegistered);

    // An unchanged state keeps the error; a changed one clears it.
    app.refreshLoginItem();
    EXPECT_TRUE(app.loginItemError().has_value());
    // Changed behind the model's back, as if the user had switched it in the system settings. The
    // model learns of it at the next refresh.
    items->current = LoginItemState::requiresApproval;
    app.refreshLoginItem();
    EXPECT_FALSE(app.loginItemError().has_value());
    EXPECT_EQ(app.loginItemState(), LoginItemState::requiresApproval);

    // While a change runs, further switches and refreshes are ignored.
    items->current = LoginItemState::notRegistered;
    items->fails = false;
    items->hold = true;
    // Returns although registerItem is held. If the registration ran on this thread, the test
    // would not reach the line that releases it.
    app.setLoginEnabled(true);
    app.setLoginEnabled(false);
    // A refresh that was not ignored would bring this value into the model; the old state below
    // shows that it did not.
    items->current = LoginItemState::notFound;
    app.refreshLoginItem();
    EXPECT_EQ(app.loginItemState(), LoginItemState::requiresApproval);
    items->current = LoginItemState::notRegistered;
    items->hold = false;
    ASSERT_TRUE(eventually([&] { return !app.isUpdatingLoginItem(); }));
    // Enabled, because the switch to off arrived during the change and was dropped, not queued for
    // later.
    EXPECT_EQ(app.loginItemState(), LoginItemState::enabled);
    EXPECT_FALSE(app.loginItemError().has_value());
}

TEST_F(ModelTest, ObserversGetTheCurrentValueAndEveryChange) {
    std::vector<QString> seen;
    QObject context;
    // The observer is called once with the value of the moment, so two later changes give three
    // entries.
    observe(&app, &AppModel::statusChanged, &AppModel::status, &context,
            [&](const QString& s) { seen.push_back(s); });
    app.setStatus("一");
    app.setStatus("二");
    EXPECT_EQ(seen,
              (std::vector<QString>{"範囲を選択すると、認識した文字をコピーします。", "一", "二"}));
}

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::core);
}
