/*
 * Copies text through the pasteboard and checks it from outside, by letting xclip paste it as a
 * separate process on the test display. The last test replaces the clipboard server used at exit
 * with a shell script that reports its streams, process group and helper, and then checks which
 * processes survive the hand-over. The pasting tests depend on a running event loop, because this
 * process serves the selection itself.
 */
#include "platform/linux/QtPasteboard.h"

#include "job/OCRResult.h"
#include "support/QtTestMain.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QSignalSpy>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

// What another program gets when it pastes: xclip asks us for the selection, so our event loop
// must keep running while it does.
std::optional<QString> pastedByAnotherProgram() {
    QProcess xclip;
    // The spy exists before the start so that no signal is missed, and its wait runs the event
    // loop, which a blocking wait on the process would not. If xclip cannot start, the wait times
    // out and the result is empty.
    QSignalSpy finished(&xclip, &QProcess::finished);
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-target", "UTF8_STRING"});
    if (!finished.wait(10000) || xclip.exitStatus() != QProcess::NormalExit ||
        xclip.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

TEST(QtPasteboardTest, CopiedTextIsWhatOtherProgramsPaste) {
    QtPasteboard pasteboard;
    pasteboard.clearContents();
    const std::string text = "請求書 No.42\nTotal: ¥1,200 😀";
    ASSERT_TRUE(pasteboard.setString(text));
    EXPECT_EQ(pastedByAnotherProgram(), QString::fromStdString(text));

    ASSERT_TRUE(pasteboard.setString("second"));
    EXPECT_EQ(pastedByAnotherProgram(), QString("second"));
}

TEST(QtPasteboardTest, RecognitionResultReachesTheClipboardTrimmed) {
    QtPasteboard pasteboard;
    OCRResult::copy("  \n認識した文字\n", pasteboard);
    EXPECT_EQ(pastedByAnotherProgram(), QString("認識した文字"));
}

TEST(QtPasteboardTest, ClearedClipboardOffersNoText) {
    QtPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.setString("gone soon"));
    pasteboard.clearContents();
    EXPECT_NE(pastedByAnotherProgram(), QString("gone soon"));
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter follows the program name, which may itself contain parentheses, hence the
    // last one: "812 (sleep) S ..." gives S. A zombie (Z) counts as gone, as does a pid without a
    // stat file.
    const auto close = text.rfind(')');
    return stat && close != std::string::npos && text.substr(close + 2, 1) != "Z";
}

// The server that takes the clipboard over at exit: our caller's pipes never reach it (a
// `korvane-tobbin … | cat` would wait for it), and one that hangs is stopped with what it started.
TEST(QtPasteboardTest, TheHandOverServerGetsNoneOfOurStreamsAndIsStoppedAsAGroup) {
    TempDir dir;
    const auto report = dir.path() / "report";
    const auto server = dir.path() / "server";
    for (const bool hangs : {false, true}) {
        // The script drains its input, starts a helper, then reports where its own stdout and
        // stderr lead, its process group (field 5 of stat), its pid and the helper's pid. The
        // stream is a temporary, so the file is closed before it is executed.
        std::ofstream(server) << "#!/bin/sh\ncat > /dev/null\nsleep 30 &\n"
                              << "echo $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2) "
                              << "$(cut -d' ' -f5 /proc/$$/stat) $$ $! > " << report.string()
                              << "\n"
                              << (hangs ? "sleep 30\n" : "");
        std::filesystem::permissions(server, std::filesystem::perms::owner_all);
        QtPasteboard pasteboard(server.string());
        ASSERT_TRUE(pasteboard.setString("handed over"));
        pasteboard.handOverOnExit();
        std::istringstream seen(fileText(report));
        std::string out, err;
        pid_t group = 0, pid = 0, helper = 0;
        seen >> out >> err >> group >> pid >> helper;
        EXPECT_EQ(out, "/dev/null") << hangs;
        EXPECT_EQ(err, "/dev/null") << hangs;
        // Leading its own group is what lets a hung server be killed together with its helper.
        EXPECT_EQ(group, pid) << hangs;
        // A killed process takes a moment to go.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (hangs && runs(helper) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The helper of a server that ended by itself is left running; only the hanging one loses
        // its helper.
        EXPECT_EQ(runs(helper), !hangs) << hangs;
        ::kill(helper, SIGKILL);
    }
}

} // namespace

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::gui,
                      TestSession::Options{.display = true, .bus = false});
}
