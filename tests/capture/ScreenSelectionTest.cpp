/*
 * Runs ScreenSelection::capture against a scripted screenshot tool and checks how each ending is
 * reported: an image, a cancel, a missing permission, a time limit or a crash. The fixture writes
 * the tool's steps to a fake CLI, ScriptedCapture starts it with the image path as its first
 * argument, and run() turns a thrown OCRError into a value to compare. Permission answers depend
 * on how often they were asked, so that count must be reset between captures that share a service.
 */
#include "capture/ScreenSelection.h"

#include "FakeScenario.h"
#include "job/Cancellation.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "platform/ScreenCaptureService.h"
#include "platform/linux/ScreenshotToolRun.h"
#include "support/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// The desktop's tool replaced by a scripted one; the permission can change under our feet.
class ScriptedCapture : public ScreenCaptureService, public ScreenshotTool {
public:
    std::filesystem::path script;
    bool grantedBefore = true;
    bool grantedAfter = true;
    mutable int asked = 0;
    // The first question gets grantedBefore and later ones grantedAfter, which plays a permission
    // withdrawn while the tool runs. The counter is mutable because the interface makes this
    // method const.
    bool isGranted() const override { return asked++ == 0 ? grantedBefore : grantedAfter; }
    bool request() override { return grantedAfter; }
    ScreenshotTool& tool() override { return *this; }
    bool select(const Request& request) override {
        return ScreenshotToolRun::run(script.string(), {request.image.string()}, request,
                                      request.timeLimit)
                   .status == 0;
    }
};

class ScreenSelectionTest : public ::testing::Test {
protected:
    // Declared before workspace, which is built from its path.
    TempDir root;
    OCRWorkspace workspace{root.path()};
    ScriptedCapture service;
    std::shared_ptr<Cancellation> token = std::make_shared<Cancellation>();

    void script(const std::string& steps) {
        service.script = writeFakeCLI(root.path() / "tool", steps);
    }

    // nullopt means the capture succeeded. Only OCRError is caught; another exception leaves the
    // helper, which is why the crash test calls capture() directly.
    std::optional<OCRError> run(double limit = ScreenSelection::kTimeLimit) {
        try {
            ScreenSelection::capture(workspace, token, service, limit);
            return std::nullopt;
        } catch (const OCRError& e) {
            return e;
        }
    }
};

} // namespace

TEST_F(ScreenSelectionTest, SelectionBecomesAPrivateImage) {
    script("write {{arg:1}} \\x89PNG data\nexit 0");
    EXPECT_EQ(run(), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(workspace.image().c_str(), &st), 0);
    // The mask drops the file type bits, leaving exactly read and write for the owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 0);
}

TEST_F(ScreenSelectionTest, NothingSelectedIsACancelOrAMissingPermission) {
    const std::pair<const char*, bool> cases[] = {
        {"write {{arg:1}} \nexit 0", true}, // an empty file
        {"exit 0", true},                   // no file at all
        {"write {{arg:1}} data\nexit 1", true},
        {"exit 1", false},
    };
    for (const auto& [steps, grantedAfter] : cases) {
        // Clears what the case before left, so that "no file at all" does not meet the earlier
        // empty file.
        std::filesystem::remove(workspace.image());
        script(steps);
        // Without the reset the last case would answer its first question with grantedAfter, and
        // be refused before the tool ran instead of after it failed.
        service.asked = 0;
        service.grantedAfter = grantedAfter;
        EXPECT_EQ(run(), grantedAfter ? OCRError::cancelled() : OCRError::permissionDenied())
            << steps;
    }
}

TEST_F(ScreenSelectionTest, NoPermissionNoTool) {
    script("write " + (root.path() / "started").string() + " yes\nexit 0");
    // grantedAfter stays true, so the refusal has to come from the first answer. The file
    // "started" would show that the tool ran anyway.
    service.grantedBefore = false;
    EXPECT_EQ(run(), OCRError::permissionDenied());
    EXPECT_FALSE(std::filesystem::exists(root.path() / "started"));
}

TEST_F(ScreenSelectionTest, CancelAndTimeLimitStopTheTool) {
    script("hang");
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        token->cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(), OCRError::cancelled());
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // The old token stays cancelled and would end the next capture as a cancel, not a timeout.
    token = std::make_shared<Cancellation>();
    const auto timedOut = run(0.5);
    EXPECT_EQ(timedOut, OCRError::timeout());
    // The selection's limit, not a CLI's login, is what ran out.
    ASSERT_TRUE(timedOut);
    // A limit of 0.5 s is reported as 1 second, not as 0.
    EXPECT_EQ(
        std::string(timedOut->what()),
        "範囲選択が制限時間（1秒）内に終わらなかったため中止しました。もう一度選択してください。");
}

// A tool that crashes is no cancel of the user's: the message says so.
TEST_F(ScreenSelectionTest, ACrashedToolIsNoCancel) {
    script("signal 11");
    try {
        ScreenSelection::capture(workspace, token, service, 10);
        ADD_FAILURE() << "a crash passed as a selection";
    } catch (const OCRError& error) {
        ADD_FAILURE() << error.what();
    } catch (const std::exception& error) {
        // The message names the tool by its file name alone, "tool" from script(), and gives the
        // signal number.
        EXPECT_EQ(std::string(error.what()), "範囲選択のツール（tool）が異常終了しました（シグナル "
                                             "11）。もう一度選択してください。");
    }
}
