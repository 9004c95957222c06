#include "feedback/PermissionPromptGate.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Clock = PermissionPromptGate::Clock;

// One alert at a time, and a full second of quiet after each dismissal.
TEST(PermissionPromptGate, OneAlertAndASecondAfterEachDismissal) {
    Clock::time_point now = Clock::time_point() + 100s;
    PermissionPromptGate gate([&] { return now; });
    EXPECT_FALSE(gate.isPresented());
    ASSERT_TRUE(gate.begin()); // never dismissed before: free at once
    EXPECT_TRUE(gate.isPresented());
    now += 5s;
    EXPECT_FALSE(gate.begin()); // still on screen
    gate.finish();
    EXPECT_FALSE(gate.isPresented());

    struct Case {
        std::chrono::milliseconds after;
        bool allowed;
    };
    const Clock::time_point dismissed = now;
    for (auto [after, allowed] : {Case{0ms, false}, Case{999ms, false}, Case{1000ms, true}}) {
        now = dismissed + after;
        EXPECT_EQ(gate.begin(), allowed) << after.count() << " ms after the dismissal";
    }
    EXPECT_TRUE(gate.isPresented());
    gate.finish(); // the cooldown starts again from this dismissal
    now += 500ms;
    EXPECT_FALSE(gate.begin());
}

// At the very start of the clock's range nothing was dismissed yet.
TEST(PermissionPromptGate, FreeAtTheClocksEpoch) {
    PermissionPromptGate gate([] { return Clock::time_point(); });
    EXPECT_TRUE(gate.begin());
}
