/*
 * Runs the built program as a process of its own and compares its exit status, standard output and
 * standard error. Test images are drawn from known text, so the expected output is that same text.
 * Runs take their settings from a temporary folder and see no display, which keeps the tester's
 * desktop out of the result. Status 0 means success, 1 that a file or language failed, and 2 that
 * the command line was wrong.
 */
#include "capture/TextImage.h"
#include "support/TempDir.h"

#include <QProcess>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

// `asOtherUser`: when we are root, the program runs as nobody, for whom file modes still count.
Result runProgram(const QStringList& args, const std::filesystem::path& home,
                  bool asOtherUser = false) {
    QProcess process;
    if (asOtherUser && ::getuid() == 0)
        process.setChildProcessModifier([] {
            // The group goes first, because a process that has given up root may no longer change
            // it. This runs in the child before the program is loaded, so a failure leaves through
            // _exit; 125 is a status that no test here expects.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(125);
        });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Recognition from the command line has to work without a desktop, so a run must not find one
    // by chance.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // The program looks for its settings below this folder. A test can plant a settings file
    // there, and the tester's own settings have no effect.
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.string()));
    process.setProcessEnvironment(env);
    process.start(KORVANE_BINARY, args);
    // Gives false after a minute, so a program that hangs fails the test instead of blocking it.
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

QString arg(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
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
    // With two files each text gets a heading with its path, and an empty line parts them. The
    // single file above was printed without a heading.
    EXPECT_EQ(both.out, "==> " + a.string() + " <==\nFirst file text\n\n==> " + b.string() +
                            " <==\n日本語の文章です\n");
}

TEST(RecognizeCommand, UsesTheStoredLanguages) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "korvane");
    // The code xx-YY is one the engine does not have. A run that ignored the stored settings would
    // succeed, so the failure below shows that they were read.
    std::ofstream(dir.path() / "korvane" / "OCRSettings.v1") << R"({"languages":["xx-YY"]})";
    TextImage{{"Some text"}, 20}.save(dir.path() / "a.png");
    auto r = runProgram({"--recognize", QString::fromStdString((dir.path() / "a.png").string())},
                        dir.path());
    EXPECT_EQ(r.status, 1);
    // The hint says where the code came from before it names the option.
    EXPECT_EQ(
        r.err.rfind("Tesseractでは言語 xx-YY を利用できません。\n設定の認識言語にこの環境で使え"
                    "ない言語があります。設定画面で選び直すか、--languages で指定してください。"
                    "--languages には組み合わせ "
                    "ja, en, zh-Hans, zh-Hant, ko か、この環境で使える言語コード ",
                    0),
        0u)
        << r.err;
    // The codes at the end of the message depend on the machine. The check above therefore
    // compares just the beginning, as rfind from position 0 matches there or nowhere, and this one
    // looks for a single code.
    EXPECT_NE(r.err.find("ja-JP"), std::string::npos) << r.err;
}

// The picker's keys stand for its language pairs; codes are taken as they are.
TEST(RecognizeCommand, LanguagesTakeThePickersKeysAndCodes) {
    TempDir dir;
    const auto file = dir.path() / "ja.png";
    TextImage{{"日本語の文章です"}, 20}.save(file);
    // A key alone, a code alone and a list of codes; the three have to read the same sentence.
    for (const char* languages : {"ja", "ja-JP", "ja-JP,en-US"}) {
        auto r = runProgram({"--recognize", arg(file), "--languages", languages}, dir.path());
        EXPECT_EQ(r.status, 0) << languages << ": " << r.err;
        EXPECT_EQ(r.out, "日本語の文章です\n") << languages;
    }
    // A key inside a list is no code.
    auto r = runProgram({"--recognize", arg(file), "--languages", "ja,en"}, dir.path());
    EXPECT_EQ(r.status, 1);
    // The languages came from the option this time, so the second line starts with --languages and
    // the hint about the stored settings is absent.
    EXPECT_EQ(r.err.rfind("Tesseractでは言語 ja を利用できません。\n--languages には", 0), 0u)
        << r.err;
}

TEST(RecognizeCommand, FailuresAndUsage) {
    TempDir dir;
    // The name promises a PNG but the content is none: the file opens and then fails to decode.
    std::ofstream(dir.path() / "bad.png") << "not a png";
    TextImage{{"Good file"}, 20}.save(dir.path() / "good.png");
    const QString bad = QString::fromStdString((dir.path() / "bad.png").string());
    const QString good = QString::fromStdString((dir.path() / "good.png").string());

    auto single = runProgram({"--recognize", bad}, dir.path());
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(single.out, "");
    EXPECT_EQ(
        single.err,
        "画像を読み取れませんでした。PNG、JPEG、TIFF、WebP、BMP、PNMの画像を使用してください。\n");

    // One bad file does not stop the others.
    auto mixed = runProgram({"--recognize", bad, good}, dir.path());
    // One failure decides the status, even though the other file was read and printed.
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.out.find("Good file"), std::string::npos);
    // With several files this message gets the path in front. The single run above printed it
    // without one.
    EXPECT_NE(mixed.err.find(bad.toStdString() + ": 画像を読み取れませんでした。"),
              std::string::npos);

    // Status 2 is for wrong usage, here a missing file argument and below an unknown option.
    EXPECT_EQ(runProgram({"--recognize"}, dir.path()).status, 2);
    auto unknown = runProgram({"--frobnicate"}, dir.path());
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "korvane-tobbin: 不明なオプションです: --frobnicate\n"
                           "詳しくは「korvane-tobbin --help」を参照してください。\n");
    auto version = runProgram({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    // Just the beginning is compared, so a new version number does not break the test.
    EXPECT_EQ(version.out.rfind("Korvane Tobbin ", 0), 0u);
    auto help = runProgram({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--recognize"), std::string::npos);
}

namespace {

// Reads the bytes unchanged, white space and zero bytes included. A file that cannot be opened
// gives an empty string.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

// A FIFO must neither hang the program nor be taken for an image or for the settings.
TEST(RecognizeCommand, FifosNeitherHangNorCount) {
    TempDir dir;
    // Nobody opens the other end, so a plain blocking open for reading would wait forever.
    const auto fifo = dir.path() / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto image = runProgram({"--recognize", arg(fifo)}, dir.path());
    EXPECT_EQ(image.status, 1);
    EXPECT_EQ(image.err, "画像ファイル「" + fifo.string() +
                             "」を読み取れません（通常のファイルではありません）。\n");

    std::filesystem::create_directories(dir.path() / "korvane");
    ASSERT_EQ(::mkfifo((dir.path() / "korvane" / "OCRSettings.v1").c_str(), 0600), 0);
    TextImage{{"Settings are a pipe"}, 20}.save(dir.path() / "a.png");
    auto settings = runProgram({"--recognize", arg(dir.path() / "a.png")}, dir.path());
    // A pipe in place of the settings file is not an error: the image is still read and the status
    // stays 0.
    EXPECT_EQ(settings.status, 0) << settings.err;
    EXPECT_EQ(settings.out, "Settings are a pipe\n");
}

TEST(RecognizeCommand, SaysWhatIsWrongWithThePath) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755); // nobody may enter, to find the file it may not read
    const auto missing = dir.path() / "missing.png", folder = dir.path() / "folder.png",
               locked = dir.path() / "locked.png";
    // The name ends like an image, so the reason has to come from what the path is and not from
    // its extension.
    std::filesystem::create_directory(folder);
    TextImage{{"Locked"}, 20}.save(locked);
    ::chmod(locked.c_str(), 0);
    struct Case {
        std::filesystem::path file;
        const char* reason;
    };
    for (const Case& c : {Case{missing, "見つかりません"}, Case{folder, "フォルダです"},
                          Case{locked, "アクセス権がありません"}}) {
        // The last argument gives up root where the tests have it. Root may read a file of mode 0,
        // and the locked case would then succeed.
        auto r = runProgram({"--recognize", arg(c.file), "--languages", "en-US"}, dir.path(), true);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "画像ファイル「" + c.file.string() + "」を読み取れません（" + c.reason +
                             "）。\n");
    }
    // Among several files the message names its file once.
    TextImage{{"Readable"}, 20}.save(dir.path() / "ok.png");
    auto several =
        runProgram({"--recognize", arg(missing), arg(dir.path() / "ok.png")}, dir.path());
    EXPECT_EQ(several.status, 1);
    // This message already contains the path, so the prefix used for a file that cannot be decoded
    // is left out.
    EXPECT_EQ(several.err,
              "画像ファイル「" + missing.string() + "」を読み取れません（見つかりません）。\n");
}

// libpng's own messages are English lines on standard error; none may reach the user.
TEST(RecognizeCommand, NothingButOurMessagesOnStandardError) {
    TempDir dir;
    TextImage{{"Damaged comment"}, 20}.save(dir.path() / "good.png");
    const std::string png = readAll(dir.path() / "good.png");
    // An ancillary chunk with a wrong checksum, after the header: libpng warns and goes on.
    const std::string badChunk = std::string("\0\0\0\2tEXta\0", 10) + std::string(4, '\0');
    // A PNG starts with 8 bytes of signature and a header chunk of 25 bytes, so 8 + 25 = 33 is the
    // first place where another chunk may stand. The inserted one has length 2, type tEXt, two
    // bytes of data and four zero bytes as its checksum. Its text contains zero bytes, so the
    // string needs its length given as 10.
    std::ofstream(dir.path() / "warning.png", std::ios::binary)
        << png.substr(0, 33) + badChunk + png.substr(33);
    // Half the bytes keep the header but lose the end of the file. This has to count as a failure,
    // not as a page with less text.
    std::ofstream(dir.path() / "truncated.png", std::ios::binary) << png.substr(0, png.size() / 2);

    auto warning = runProgram({"--recognize", arg(dir.path() / "warning.png")}, dir.path());
    EXPECT_EQ(warning.status, 0);
    EXPECT_EQ(warning.out, "Damaged comment\n");
    EXPECT_EQ(warning.err, "");
    auto truncated = runProgram({"--recognize", arg(dir.path() / "truncated.png")}, dir.path());
    EXPECT_EQ(truncated.status, 1);
    EXPECT_EQ(
        truncated.err,
        "画像を読み取れませんでした。PNG、JPEG、TIFF、WebP、BMP、PNMの画像を使用してください。\n");
}

// Each file has a time limit of its own, which --time-limit changes; the message names the file
// that ran out, and the next file still gets its turn.
TEST(RecognizeCommand, EachFileHasATimeLimitAndTheMessageNamesIt) {
    TempDir dir;
    // The page has to keep the engine busy for longer than the one second given below, or there
    // would be no time-out to report.
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i)
        lines.push_back("Line " + std::to_string(i) + " of a page the engine reads word by word");
    const auto slow = dir.path() / "slow.png", quick = dir.path() / "quick.png";
    TextImage{lines, 40}.save(slow);
    TextImage{{"Quick file"}, 20}.save(quick);
    auto r = runProgram(
        {"--recognize", arg(slow), arg(quick), "--languages", "en-US", "--time-limit", "1"},
        dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "画像ファイル「" + slow.string() +
                         "」の認識が制限時間（1秒）を超えたため中止しました。--time-limit "
                         "で延ばせます。\n");
    // The heading is there although one file alone gave text: two were asked for, and that is what
    // counts.
    EXPECT_EQ(r.out, "==> " + quick.string() + " <==\nQuick file\n");
}
