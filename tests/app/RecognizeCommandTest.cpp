#include "capture/TextImage.h"
#include "support/TempDir.h"

#include <QProcess>
#include <fstream>
#include <gtest/gtest.h>

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result runProgram(const QStringList& args, const std::filesystem::path& home) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.string()));
    process.setProcessEnvironment(env);
    process.start(KORVANE_BINARY, args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

} // namespace

TEST(RecognizeCommand, PrintsTheTextOfEachFile) {
    TempDir dir;
    const auto a = dir.path() / "a.png", b = dir.path() / "b.png";
    TextImage{{"First file text"}, 20}.save(a);
    TextImage{{"日本語の文章です"}, 20}.save(b);

    auto one = runProgram({"--recognize", QString::fromStdString(a.string())}, dir.path());
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "First file text\n");

    auto both = runProgram({"--recognize", QString::fromStdString(a.string()),
                            QString::fromStdString(b.string()), "--languages", "ja-JP,en-US"},
                           dir.path());
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, "==> " + a.string() + " <==\nFirst file text\n\n==> " + b.string() +
                            " <==\n日本語の文章です\n");
}

TEST(RecognizeCommand, UsesTheStoredLanguages) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "korvane");
    std::ofstream(dir.path() / "korvane" / "OCRSettings.v1") << R"({"languages":["xx-YY"]})";
    TextImage{{"Some text"}, 20}.save(dir.path() / "a.png");
    auto r = runProgram({"--recognize", QString::fromStdString((dir.path() / "a.png").string())},
                        dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Tesseractでは言語 xx-YY を利用できません。\n");
}

TEST(RecognizeCommand, FailuresAndUsage) {
    TempDir dir;
    std::ofstream(dir.path() / "bad.png") << "not a png";
    TextImage{{"Good file"}, 20}.save(dir.path() / "good.png");
    const QString bad = QString::fromStdString((dir.path() / "bad.png").string());
    const QString good = QString::fromStdString((dir.path() / "good.png").string());

    auto single = runProgram({"--recognize", bad}, dir.path());
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(single.out, "");
    EXPECT_EQ(single.err, "画像を読み取れませんでした。PNG画像を使用してください。\n");

    // One bad file does not stop the others.
    auto mixed = runProgram({"--recognize", bad, good}, dir.path());
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.out.find("Good file"), std::string::npos);
    EXPECT_NE(mixed.err.find(bad.toStdString() + ": 画像を読み取れませんでした。"),
              std::string::npos);

    EXPECT_EQ(runProgram({"--recognize"}, dir.path()).status, 2);
    EXPECT_EQ(runProgram({"--frobnicate"}, dir.path()).status, 2);
    auto version = runProgram({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("Korvane Tobbin ", 0), 0u);
    auto help = runProgram({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--recognize"), std::string::npos);
}
