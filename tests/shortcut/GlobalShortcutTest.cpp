/*
 * Checks how GlobalShortcut swaps, keeps and drops key grabs, using an in-memory HotkeyService in
 * place of a desktop. Registering a shortcut calls the fake's grab, which logs the attempt and
 * either returns a refusal or stores the callback and hands back a grab object. Destroying that
 * object removes the callback and logs the release, so the log shows the order of calls and the
 * map shows what is still held. Tests simulate a key press by running the stored callback, which
 * reaches the fixture's counter through the hotkey's action.
 */
#include "shortcut/GlobalShortcut.h"

#include "shortcut/ShortcutError.h"
#include "support/ErrorOf.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

// Grabs as a desktop would hand them out: a combination somebody else holds is refused, and
// every grab and release is written to the log in the order it happened.
class FakeHotkeys : public HotkeyService {
public:
    std::vector<std::string> log;
    std::map<std::pair<uint32_t, uint32_t>, std::function<void()>> held;
    std::map<std::pair<uint32_t, uint32_t>, Refusal> refused;

    class FakeGrab : public Grab {
    public:
        FakeGrab(FakeHotkeys& owner, std::pair<uint32_t, uint32_t> key)
            : owner_(owner), key_(key) {}
        // Ownership is the release: whoever drops the unique_ptr returned by grab ends the hold,
        // with no separate call.
        ~FakeGrab() override {
            owner_.held.erase(key_);
            owner_.log.push_back("release " + std::to_string(key_.first));
        }

    private:
        FakeHotkeys& owner_;
        std::pair<uint32_t, uint32_t> key_;
    };

    Result grab(uint32_t keyCode, uint32_t modifiers, std::function<void()> pressed) override {
        // Logged before the refusal check, so a refused attempt also leaves a "grab" entry, but
        // nothing in held.
        log.push_back("grab " + std::to_string(keyCode));
        if (auto it = refused.find({keyCode, modifiers}); it != refused.end())
            return it->second;
        held[{keyCode, modifiers}] = std::move(pressed);
        return std::make_unique<FakeGrab>(*this, std::make_pair(keyCode, modifiers));
    }
    // at() throws when the combination is not held, so a press after an unexpected release fails
    // the test instead of passing silently.
    void press(uint32_t keyCode, uint32_t modifiers) { held.at({keyCode, modifiers})(); }
};

const Shortcut kT = Shortcut::defaultShortcut;
const Shortcut kK{40, 0x1100, "⌃⌘K"};

struct GlobalShortcutTest : ::testing::Test {
    // Declared before hotkey so that it is built first and destroyed last: a grab still held at
    // teardown writes to this object from its destructor.
    std::shared_ptr<FakeHotkeys> desktop = std::make_shared<FakeHotkeys>();
    GlobalShortcut hotkey{desktop};
    int presses = 0;
    GlobalShortcutTest() {
        hotkey.action = [this] { ++presses; };
    }
};

} // namespace

TEST_F(GlobalShortcutTest, ReplacingGrabsTheNewKeyBeforeReleasingTheOld) {
    hotkey.registerShortcut(kT);
    hotkey.registerShortcut(kK);
    EXPECT_EQ(desktop->log, (std::vector<std::string>{"grab 17", "grab 40", "release 17"}));
    EXPECT_EQ(hotkey.registered(), kK);
    desktop->press(40, 0x1100);
    EXPECT_EQ(presses, 1);
}

TEST_F(GlobalShortcutTest, SameKeyAgainTouchesNothingAndANewLabelIsKept) {
    hotkey.registerShortcut(kT);
    hotkey.registerShortcut(kT);
    const Shortcut relabelled{kT.keyCode, kT.modifiers, "⌥⇧⌘T"};
    hotkey.registerShortcut(relabelled);
    // Three registrations leave one entry: the third differs from kT in its label at most, so it
    // needs no new grab.
    EXPECT_EQ(desktop->log, std::vector<std::string>{"grab 17"});
    EXPECT_EQ(hotkey.registered(), relabelled);
}

TEST_F(GlobalShortcutTest, ARefusalKeepsThePreviousShortcutWorking) {
    hotkey.registerShortcut(kT);
    // Only the status is given here; the second field, set to true in the missing-key test below,
    // selects the other message.
    desktop->refused[{40, 0x1100}] = {10};
    const auto error = errorOf<ShortcutError>([&] { hotkey.registerShortcut(kK); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 10);
    EXPECT_EQ(std::string(error->what()),
              "ショートカットを登録できません（10）。他のアプリで使用中か、デスクトップが予約して"
              "います。別のキーを選んでください。");
    EXPECT_EQ(hotkey.registered(), kT);
    desktop->press(17, 0x0B00);
    EXPECT_EQ(presses, 1);
}

// A key this keyboard lacks is refused for that reason, not as one that somebody holds.
TEST_F(GlobalShortcutTest, AKeyTheKeyboardLacksIsNotCalledTaken) {
    desktop->refused[{40, 0x1100}] = {2, true};
    const auto error = errorOf<ShortcutError>([&] { hotkey.registerShortcut(kK); });
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()),
              "ショートカットを登録できません（2）。このキーボードにないキーです。別のキーを選んで"
              "ください。");
}

TEST_F(GlobalShortcutTest, NothingReleasesTheGrab) {
    hotkey.registerShortcut(kT);
    hotkey.registerShortcut(std::nullopt);
    EXPECT_EQ(hotkey.registered(), std::nullopt);
    EXPECT_TRUE(desktop->held.empty());
    hotkey.registerShortcut(kT); // and a later registration grabs again
    EXPECT_EQ(desktop->held.size(), 1u);
}

TEST_F(GlobalShortcutTest, SuspendedPressesRunNothing) {
    hotkey.registerShortcut(kT);
    hotkey.suspended = true;
    // The press goes through held.at, so this also shows that suspending keeps the grab and only
    // holds back the action.
    desktop->press(17, 0x0B00);
    EXPECT_EQ(presses, 0);
    hotkey.suspended = false;
    desktop->press(17, 0x0B00);
    EXPECT_EQ(presses, 1);
}

TEST(GlobalShortcut, WithoutAServiceEveryRegistrationFails) {
    GlobalShortcut hotkey(nullptr);
    const auto error =
        errorOf<ShortcutError>([&] { hotkey.registerShortcut(Shortcut::defaultShortcut); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), -9874);
    EXPECT_NE(std::string(error->what()).find("（-9874）"), std::string::npos);
    // Clearing needs no grab, so it succeeds even without a service.
    EXPECT_NO_THROW(hotkey.registerShortcut(std::nullopt));
}

TEST(GlobalShortcut, DestructionReleasesTheGrab) {
    auto desktop = std::make_shared<FakeHotkeys>();
    {
        // The inner scope ends the hotkey while the test still owns desktop, whose map can then be
        // inspected.
        GlobalShortcut hotkey(desktop);
        hotkey.registerShortcut(Shortcut::defaultShortcut);
    }
    EXPECT_TRUE(desktop->held.empty());
}
