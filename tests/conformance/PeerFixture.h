/*
 * Base for tests that run the installed clients: SetUp checks that both can be executed and then
 * sets the home override, which TearDown lifts while the directory behind it still exists.
 */
#pragma once

#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "process/CLIEnvironment.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

// GoogleTest calls this when a comparison of two errors fails, so the report shows their messages.
inline void PrintTo(const OCRError& error, std::ostream* os) {
    *os << error.what();
}

// The pinned real CLIs, offline. Each test gets a throwaway HOME, since both CLIs write their
// state there.
class PeerFixture : public testing::Test {
protected:
    void SetUp() override {
        for (const std::string& peer : {codex, claude})
            ASSERT_EQ(::access(peer.c_str(), X_OK), 0)
                << peer << " is missing: scripts/setup installs the pinned CLIs of "
                << "tests/conformance/package.json into .cache/peers.";
        CLIEnvironment::setHomeOverride(home.directory());
    }
    void TearDown() override { CLIEnvironment::setHomeOverride(std::nullopt); }

    const std::string codex = KORVANE_PEERS_DIR "/codex";
    const std::string claude = KORVANE_PEERS_DIR "/claude";
    OCRWorkspace home;
};
