#include "platform/linux/QtPasteboard.h"

#include "job/OCRResult.h"
#include "support/QtTestMain.h"

#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// What another program gets when it pastes: xclip asks us for the selection, so our event loop
// must keep running while it does.
std::optional<QString> pastedByAnotherProgram() {
    QProcess xclip;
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

} // namespace

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::gui,
                      TestSession::Options{.display = true, .bus = false});
}
