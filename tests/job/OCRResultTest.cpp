/*
 * Checks how recognised text is trimmed and copied. Validation comes before the clipboard is
 * touched, so blank text costs the user nothing, while a write that fails comes after the clearing
 * and leaves it empty.
 */
#include "job/OCRResult.h"

#include "model/OCRError.h"
#include "platform/Pasteboard.h"
#include "support/ErrorOf.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// Stands in for the clipboard. It starts with old contents, and no value means cleared, which
// differs from holding an empty string.
class RecordingPasteboard : public Pasteboard {
public:
    std::optional<std::string> contents = "previous";
    bool refuses = false;
    int clears = 0;
    void clearContents() override {
        ++clears;
        contents.reset();
    }
    bool setString(const std::string& text) override {
        if (refuses)
            return false;
        contents = text;
        return true;
    }
};

} // namespace

TEST(OCRResult, TrimsOnlyTheEnds) {
    EXPECT_EQ(OCRResult::validated("  text \n"), "text");
    // Unicode blanks such as U+3000 and U+00A0 go at the ends, but the blank line and the indent
    // inside stay.
    EXPECT_EQ(OCRResult::validated("\u3000一行目\n\n  二行目\t\u00a0"), "一行目\n\n  二行目");
    for (const char* blank : {"", "   ", " \n\t\r\n", "\u3000\u2028\u00a0"})
        EXPECT_EQ(errorOf([&] { OCRResult::validated(blank); }), OCRError::emptyResult()) << blank;
}

TEST(OCRResult, CopyWritesTheValidatedText) {
    RecordingPasteboard board;
    OCRResult::copy("  hello\nworld \n", board);
    EXPECT_EQ(board.contents, "hello\nworld");
    EXPECT_EQ(board.clears, 1);
}

TEST(OCRResult, EmptyTextLeavesTheClipboardAlone) {
    RecordingPasteboard board;
    EXPECT_EQ(errorOf([&] { OCRResult::copy(" \n", board); }), OCRError::emptyResult());
    EXPECT_EQ(board.contents, "previous");
    EXPECT_EQ(board.clears, 0);
}

TEST(OCRResult, RefusedWriteLeavesTheClipboardCleared) {
    RecordingPasteboard board;
    board.refuses = true;
    EXPECT_EQ(errorOf([&] { OCRResult::copy("text", board); }), OCRError::clipboardFailed());
    EXPECT_EQ(board.contents, std::nullopt);
}
