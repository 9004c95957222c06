/*
 * Checks that a token carries a cancellation between threads and turns it into an exception at
 * check(), and that the gate hands out one token per job and stays taken from begin() to finish(),
 * even after a cancel.
 */
#include "job/Cancellation.h"

#include "job/OperationGate.h"
#include "model/OCRError.h"

#include <gtest/gtest.h>
#include <thread>

TEST(Cancellation, CancelledFromAnotherThread) {
    Cancellation token;
    EXPECT_NO_THROW(token.check());
    std::thread([&] { token.cancel(); }).join();
    EXPECT_TRUE(token.isCancelled());
    try {
        token.check();
        FAIL() << "check() passed on a cancelled token";
    } catch (const OCRError& e) {
        EXPECT_EQ(e, OCRError::cancelled());
    }
    // Cancelling twice is allowed.
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
}

TEST(OperationGate, AdmitsOneJobAtATime) {
    OperationGate gate;
    gate.cancel(); // idle: nothing happens
    EXPECT_EQ(gate.active(), nullptr);

    auto first = gate.begin();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(gate.begin(), nullptr);
    EXPECT_EQ(gate.active(), first);

    gate.cancel();
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(gate.active(), first); // stays active until the job finishes
    EXPECT_EQ(gate.begin(), nullptr);

    gate.finish();
    auto second = gate.begin();
    ASSERT_NE(second, nullptr);
    // A fresh token keeps the earlier cancellation from reaching the next job.
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->isCancelled());
}
