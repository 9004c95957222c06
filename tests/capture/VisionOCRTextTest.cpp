#include "capture/VisionOCR.h"

#include <gtest/gtest.h>

TEST(VisionOCRText, LanguageCodesMapToModels) {
    EXPECT_EQ(VisionOCR::engineLanguage("ja-JP"), "jpn");
    EXPECT_EQ(VisionOCR::engineLanguage("zh-Hant"), "chi_tra");
    EXPECT_EQ(VisionOCR::engineLanguage("ko-KR"), "kor");
    EXPECT_EQ(VisionOCR::engineLanguage("jpn"), std::nullopt);
}

// A Latin rereading replaces a word only where it corrects letters, never where it is another text.
TEST(VisionOCRText, LatinRereadsOnlyCorrectLetters) {
    const struct {
        const char* word;
        const char* reread;
        bool kept;
    } cases[] = {
        {"aDDle_cD", "apple_cp", true},
        {"tbI(1)", "tbl(1)", true},
        {"utiLlinux", "util-linux", true},
        {"Vv", "V", true},
        {"CF.", "Fe.", false},
        {"NADVTT.", "BaSCe", false},
        {"ARE:", "Ho:", false},
        {"nroff(1)", "nroff(1)tbl(1)DHAME", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisionOCR::isLetterCorrection(c.word, c.reread), c.kept)
            << c.word << " " << c.reread;
}

TEST(VisionOCRText, FrameSidesAreNoText) {
    const std::pair<const char*, const char*> cases[] = {
        {"| 官製リーガル | | URL のコピー |", "官製リーガル\tURL のコピー"},
        {"ごく暗い黄色| | パスが空です。", "ごく暗い黄色\tパスが空です。"},
        {"| 引数: || 作成した色", "引数:\t作成した色"},
        {"ls -l | grep txt", "ls -l | grep txt"},
        {"a || b", "a\tb"},
        {"backup type readable |\n", "backup type readable"},
        {"no bars at all", "no bars at all"},
        // Bars against a slash or a dash are drawn text: a package list's header, a tree.
        {"||/ Name           Version", "||/ Name           Version"},
        {"|-- src", "|-- src"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(VisionOCR::withoutFrameSides(in), out) << in;
}
