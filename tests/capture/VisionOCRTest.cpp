#include "capture/VisionOCR.h"

#include "TextImage.h"
#include "capture/ImageComplexity.h"
#include "job/Cancellation.h"
#include "model/OCRError.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <thread>

namespace {

const std::vector<std::string> kJapaneseEnglish{"ja-JP", "en-US"};

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Rows as the recogniser returns them, with the cells' separators (a tab between the parts of a
// row, spaces inside one) made one space.
std::vector<std::string> rowsOf(const std::string& text) {
    std::vector<std::string> rows;
    std::string row;
    bool gap = false;
    for (char c : text + "\n") {
        if (c == '\n') {
            rows.push_back(row);
            row.clear();
            gap = false;
        } else if (c == ' ' || c == '\t') {
            gap = !row.empty();
        } else {
            if (gap)
                row += ' ';
            row += c;
            gap = false;
        }
    }
    return rows;
}

class VisionOCRTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }

    // A committed screenshot of tests/fixtures read, one string per recognised row.
    static std::vector<std::string> readFixture(const std::string& name) {
        const std::filesystem::path fixtures = KORVANE_FIXTURES;
        return rowsOf(VisionOCR::recognize(fixtures / name, kJapaneseEnglish));
    }

    // The table drawn to a file and read, one string per recognised row.
    std::vector<std::string> readRows(const TableImage& table) const {
        table.save(file("table.png"));
        return rowsOf(VisionOCR::recognize(file("table.png"), kJapaneseEnglish));
    }
};

} // namespace

TEST_F(VisionOCRTest, LinesInReadingOrder) {
    TextImage image{
        {"Permission is granted to copy", "this manual provided that", "the notice is preserved."}};
    image.save(file("lines.png"));
    EXPECT_EQ(VisionOCR::recognize(file("lines.png"), kJapaneseEnglish),
              "Permission is granted to copy\nthis manual provided that\nthe notice is preserved.");
}

TEST_F(VisionOCRTest, LightTextOnDarkWithoutSpacesBetweenKana) {
    TextImage image{
        {"現在のファイルの読み込みを終了する"}, 14, QColor(220, 220, 220), QColor(30, 30, 30)};
    image.save(file("dark.png"));
    EXPECT_EQ(VisionOCR::recognize(file("dark.png"), kJapaneseEnglish),
              "現在のファイルの読み込みを終了する");
}

TEST_F(VisionOCRTest, LatinWordsInsideJapaneseLines) {
    TextImage image{{"apple_cp - apple ファイルをコピーし、 listen(1M) を使う"}, 14};
    image.family = "Noto Serif CJK JP";
    image.save(file("mixed.png"));
    EXPECT_EQ(VisionOCR::recognize(file("mixed.png"), kJapaneseEnglish),
              "apple_cp - apple ファイルをコピーし、 listen(1M) を使う");
}

TEST_F(VisionOCRTest, TransparentImageReadsAsIfOnWhite) {
    // Black text on a fully transparent background: without compositing it is black on black.
    TextImage image{
        {"Transparent background"}, 20, Qt::black, QColor(0, 0, 0, 0), QImage::Format_ARGB32};
    image.save(file("alpha.png"));
    EXPECT_EQ(VisionOCR::recognize(file("alpha.png"), {"en-US"}), "Transparent background");
}

TEST_F(VisionOCRTest, ConcurrentRecognitionsShareNothing) {
    TextImage{{"First image text"}, 20}.save(file("a.png"));
    TextImage{{"Second picture words"}, 20, Qt::white, Qt::black}.save(file("b.png"));
    auto a = std::async(std::launch::async,
                        [&] { return VisionOCR::recognize(file("a.png"), {"en-US"}); });
    auto b = std::async(std::launch::async,
                        [&] { return VisionOCR::recognize(file("b.png"), {"en-US"}); });
    EXPECT_EQ(a.get(), "First image text");
    EXPECT_EQ(b.get(), "Second picture words");
    // Engines go back to the pool and are used again.
    EXPECT_EQ(VisionOCR::recognize(file("b.png"), {"en-US"}), "Second picture words");
}

TEST_F(VisionOCRTest, BlankImageHasNoText) {
    TextImage{{""}, 20}.save(file("blank.png"));
    EXPECT_EQ(errorOf([&] { VisionOCR::recognize(file("blank.png"), kJapaneseEnglish); }),
              OCRError::emptyResult());
}

TEST_F(VisionOCRTest, BadImagesAreRefusedBeforeAnythingElse) {
    TextImage{{"Some text"}, 20}.save(file("good.png"));
    const std::string png = readBytes(file("good.png"));
    writeBytes(file("empty.png"), "");
    writeBytes(file("text.png"), "this is not an image\n");
    writeBytes(file("truncated.png"), png.substr(0, png.size() / 2));
    writeBytes(file("header-only.png"), png.substr(0, 33));
    // A valid header announcing 100000 × 100000 pixels, and nothing behind it.
    std::string huge = png.substr(0, 33);
    const unsigned char dims[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
    huge.replace(16, 8, reinterpret_cast<const char*>(dims), 8);
    writeBytes(file("huge.png"), huge + png.substr(33));
    std::string zeroWidth = png;
    zeroWidth.replace(16, 4, std::string(4, '\0'));
    writeBytes(file("zero-width.png"), zeroWidth);
    // A format a screenshot never is (JPEG, TIFF and the like are read: see ScreenImageTest).
    writeBytes(file("animation.gif"), std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13));

    for (const char* name : {"empty.png", "text.png", "truncated.png", "header-only.png",
                             "huge.png", "zero-width.png", "animation.gif", "missing.png"}) {
        // An unsupported language does not hide the image error: the image is read first.
        EXPECT_EQ(errorOf([&] { VisionOCR::recognize(file(name), {"xx-YY"}); }),
                  OCRError::invalidImage())
            << name;
    }
    std::filesystem::create_directory(file("directory.png"));
    EXPECT_EQ(errorOf([&] { VisionOCR::recognize(file("directory.png"), {}); }),
              OCRError::invalidImage());
}

TEST_F(VisionOCRTest, LanguagesAreChecked) {
    EXPECT_NO_THROW(VisionOCR::validateLanguages({}));
    EXPECT_NO_THROW(
        VisionOCR::validateLanguages({"ja-JP", "en-US", "zh-Hans", "zh-Hant", "ko-KR"}));
    EXPECT_EQ(errorOf([] {
                  VisionOCR::validateLanguages({"en-US", "xx-YY", "yy-ZZ"});
              }),
              OCRError::invalidLanguage("xx-YY"));
    EXPECT_EQ(errorOf([] { VisionOCR::validateLanguages({"ja"}); }),
              OCRError::invalidLanguage("ja"));

    TextImage{{"Plain English words"}, 20}.save(file("en.png"));
    EXPECT_EQ(errorOf([&] {
                  VisionOCR::recognize(file("en.png"), {"ja-JP", "xx-YY"});
              }),
              OCRError::invalidLanguage("xx-YY"));
    EXPECT_EQ(VisionOCR::recognize(file("en.png"), {}), "Plain English words");
}

namespace {

// A page that takes the engine many seconds even on an idle machine (about 8 s there): the
// limits have time to land inside recognition.
TextImage longPage() {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i)
        lines.push_back("Line " + std::to_string(i) + " of a page the engine reads word by word");
    return TextImage{lines, 40};
}

} // namespace

// Cancel and the time limit stop the engine between words, not after the page; the engine pool
// stays usable afterwards.
TEST_F(VisionOCRTest, CancellationAndTheTimeLimitEndALongRecognition) {
    longPage().save(file("long.png"));
    TextImage{{"Recognised after the stop"}, 20}.save(file("short.png"));
    struct Case {
        const char* name;
        bool cancel;
        std::optional<double> timeLimit;
        OCRError expected;
    };
    for (const Case& c : {Case{"cancelled", true, std::nullopt, OCRError::cancelled()},
                          Case{"time limit", false, 1.0, OCRError::timeout()}}) {
        SCOPED_TRACE(c.name);
        auto cancellation = std::make_shared<Cancellation>();
        std::promise<void> started;
        auto recognition = std::async(std::launch::async, [&] {
            started.set_value();
            return errorOf([&] {
                VisionOCR::recognize(file("long.png"), {"en-US"}, {cancellation, c.timeLimit});
            });
        });
        started.get_future().wait();
        if (c.cancel) {
            // Not an assertion on time: a cancel that lands before the engine starts ends the
            // recognition the same way, only without the engine's part.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            cancellation->cancel();
        }
        EXPECT_EQ(recognition.get(), c.expected);
        EXPECT_EQ(VisionOCR::recognize(file("short.png"), {"en-US"}), "Recognised after the stop");
    }
    EXPECT_EQ(errorOf([&] {
                  VisionOCR::recognize(file("short.png"), {"en-US"}, {nullptr, 0.0});
              }),
              OCRError::timeout());
}

// What the engine's layout would cost is measured before it starts: a checkerboard of 2-pixel
// squares, small as a file and well inside the pixel limit, is refused with our message at once.
TEST_F(VisionOCRTest, AnImageTooIntricateToLayOutIsRefusedBeforeTheLayout) {
    Pix* board = pixCreate(3072, 3072, 8);
    pixSetAll(board);
    for (int y = 0; y < 3072; ++y)
        for (int x = 0; x < 3072; ++x)
            if (((x / 2) + (y / 2)) % 2)
                pixSetPixel(board, x, y, 0);
    l_uint8* png = nullptr;
    size_t size = 0;
    ASSERT_EQ(pixWriteMem(&png, &size, board, IFF_PNG), 0);
    const std::string bytes(reinterpret_cast<char*>(png), size);
    lept_free(png);
    EXPECT_EQ(ImageComplexity::edges(board, INT64_MAX), 2 * 3072 * 1535); // a change every 2 px
    pixDestroy(&board);
    try {
        VisionOCR::recognizePNG(bytes, {"en-US"});
        ADD_FAILURE() << "the checkerboard went to the engine";
    } catch (const ImageTooComplex& error) {
        EXPECT_EQ(std::string(error.what()),
                  "画像の模様が細かすぎるため、文字を認識できません。文字のある範囲だけを選び直して"
                  "ください。");
    }

    // A dot has four sides.
    Pix* dot = pixCreate(5, 5, 8);
    pixSetAll(dot);
    pixSetPixel(dot, 2, 2, 0);
    EXPECT_EQ(ImageComplexity::edges(dot), 4);
    pixDestroy(&dot);
}

// The Latin rereads borrow an English engine and switch it to single lines; the next page that
// engine serves must still be read as a page.
TEST_F(VisionOCRTest, EnginesComeBackInTheirDefaultMode) {
    TextImage mixed{{"apple_cp - apple ファイルをコピーし、 listen(1M) を使う"}, 14};
    mixed.family = "Noto Serif CJK JP";
    mixed.save(file("mixed.png"));
    TextImage{{"First line of the page", "second line of the page"}, 20}.save(file("page.png"));
    VisionOCR::recognize(file("mixed.png"), kJapaneseEnglish);
    EXPECT_EQ(VisionOCR::recognize(file("page.png"), {"en-US"}),
              "First line of the page\nsecond line of the page");
}

// A table is read row by row, each row whole and in order, whatever its colours: a selection bar
// (light text on blue inside a dark-on-light list), a grid, a dark palette.
TEST_F(VisionOCRTest, TablesComeOutRowByRow) {
    const std::vector<std::vector<std::string>> cells{{"A-1001", "ファイル", "120", "110"},
                                                      {"A-1002", "ノート", "240", "85"},
                                                      {"B-2040", "クリップ", "95", "32"},
                                                      {"C-3300", "付箋", "180", "64"}};
    std::vector<std::string> expected;
    for (const auto& row : cells)
        expected.push_back(row[0] + " " + row[1] + " " + row[2] + " " + row[3]);
    struct Case {
        const char* name;
        TableImage image;
    };
    TableImage plain;
    plain.rows = cells;
    TableImage selected = plain;
    selected.selected = 1;
    TableImage grid = selected;
    grid.grid = true;
    grid.selected = 2;
    TableImage dark = plain;
    dark.foreground = QColor(225, 225, 225);
    dark.background = QColor(32, 32, 36);
    dark.selection = QColor(38, 79, 120);
    dark.selected = 0;
    for (const Case& c : {Case{"plain", plain}, Case{"selected row", selected}, Case{"grid", grid},
                          Case{"dark", dark}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readRows(c.image), expected);
    }
}

// The gaps between Japanese phrases are text too: a justified line's wide space, the gap between
// two buttons' labels.
TEST_F(VisionOCRTest, GapsBetweenJapanesePhrasesAreKept) {
    TextImage image{{"サーバは処理の完了後すぐに終了すべきである。  そのような",
                     "デフォルト        サマリ情報"},
                    14};
    image.save(file("gaps.png"));
    EXPECT_EQ(rowsOf(VisionOCR::recognize(file("gaps.png"), kJapaneseEnglish)),
              (std::vector<std::string>{"サーバは処理の完了後すぐに終了すべきである。 そのような",
                                        "デフォルト サマリ情報"}));
}

// A selection bar in an English list, where every other row is dark on light: with room around its
// label, and as tight as a details view, where the label starts at the bar's end and its ascenders
// and descenders reach the bar's edges.
TEST_F(VisionOCRTest, SelectedRowOfAListIsRead) {
    TableImage roomy;
    roomy.rows = {{"General"}, {"Appearance"}, {"Keyboard shortcuts"}, {"Notifications"}};
    roomy.selected = 1;
    TableImage tight;
    tight.rows = {{"report.pdf", "1200"}, {"photo.jpg", "3400"}, {"budget.ods", "56"}};
    tight.selected = 1;
    tight.columnGap = 6;
    tight.rowGap = 2;
    tight.pixelSize = 12;
    tight.family = "DejaVu Sans";
    for (const TableImage& list : {roomy, tight}) {
        list.save(file("list.png"));
        std::string expected;
        for (const auto& row : list.rows)
            expected +=
                (expected.empty() ? "" : "\n") + row[0] + (row.size() > 1 ? " " + row[1] : "");
        EXPECT_EQ(VisionOCR::recognize(file("list.png"), kJapaneseEnglish), expected);
    }
}

// Indicators and button frames are drawn, not text: the labels come out alone, a row of buttons
// as one row of its labels.
TEST_F(VisionOCRTest, IndicatorsAndFramesAreNotText) {
    using Kind = ControlsImage::Kind;
    ControlsImage image;
    image.controls = {{Kind::checkBox, {"印刷用にページ付けを行ないます"}},
                      {Kind::radio, {"Show hidden files"}},
                      {Kind::checkedRadio, {"明るさ:"}},
                      {Kind::buttons, {"キャンセル", "URL のコピー"}}};
    image.save(file("controls.png"));
    EXPECT_EQ(rowsOf(VisionOCR::recognize(file("controls.png"), kJapaneseEnglish)),
              (std::vector<std::string>{"印刷用にページ付けを行ないます", "Show hidden files",
                                        "明るさ:", "キャンセル URL のコピー"}));
}

// Small buttons white on blue, as web pages draw them: on a page of few lines they are as tall as
// its lines of ink, and their rounded corners are no glyphs.
TEST_F(VisionOCRTest, LightOnColourButtonsAreRead) {
    using Kind = ControlsImage::Kind;
    ControlsImage image;
    image.pixelSize = 16;
    image.controls = {{Kind::buttons, {"設定を保存", "キャンセル"}, true},
                      {Kind::checkBox, {"Remember this choice"}},
                      {Kind::buttons, {"ファイルを開く", "Close"}, true}};
    image.save(file("buttons.png"));
    EXPECT_EQ(rowsOf(VisionOCR::recognize(file("buttons.png"), kJapaneseEnglish)),
              (std::vector<std::string>{"設定を保存 キャンセル", "Remember this choice",
                                        "ファイルを開く Close"}));
}

// A notice with an underlined link at its end, cropped from a real browser's page: the engine
// returns an empty line over the link, which must not hide its ink from the second look.
TEST_F(VisionOCRTest, UnderlinedLinksAreRead) {
    const auto rows = readFixture("web-notice.png");
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows[0].find("検索方向が範囲"), std::string::npos) << rows[0];
}

// A large heading cropped from a real browser's page: the engine takes the tops of its katakana
// for a line of marks, which must not be appended to the heading's row.
TEST_F(VisionOCRTest, TheTopsOfAHeadingsGlyphsAreNoLine) {
    const auto rows = readFixture("web-heading.png");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "9.19. ディスクパーティション管理パッケージのリスト");
}

// Check boxes cropped from a real GTK dialog (Adwaita), empty and ticked: their indicators stand
// too close to the label for the shapes they are read as (」) to tell them, their ink does.
TEST_F(VisionOCRTest, CheckBoxFramesAreNoText) {
    EXPECT_EQ(readFixture("gtk-checkboxes.png"),
              (std::vector<std::string>{"最前面に維持する", "パレットを表示する"}));
    // Adwaita dark: the frames stand out against the dark paper, not against white.
    const auto dark = readFixture("gtk-checkboxes-dark.png");
    ASSERT_EQ(dark.size(), 3u);
    EXPECT_EQ(dark[0], "Bluetooth が無効になりました");
    EXPECT_TRUE(dark[2].starts_with("ウィンドウを")) << dark[2];
}

// A table's cell of a single character (a stock of 7) is text, not a speck.
TEST_F(VisionOCRTest, SingleCharacterCellsAreKept) {
    TableImage table;
    table.rows = {{"K-100", "消しゴム 白", "80", "12"},
                  {"K-101", "定規 30cm 透明", "150", "7"},
                  {"K-102", "封筒 A4 茶", "60", "40"},
                  {"K-103", "メモ帳 B6 無地", "210", "3"},
                  {"K-104", "のり 小", "90", "18"}};
    const auto rows = readRows(table);
    ASSERT_EQ(rows.size(), table.rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(rows[i].ends_with(" " + table.rows[i][3])) << rows[i];
}

// In a Japanese table, a cell's kanji after a Latin word are not read as Latin letters
// ("ノート A4 横罫" came out as "ノート A4 Be").
TEST_F(VisionOCRTest, KanjiAfterALatinWordAreNotReadAsLatin) {
    TableImage table;
    table.rows = {{"N-1", "ノート A4 横罫", "240", "12"},
                  {"N-2", "ノート B6 横罫", "180", "26"},
                  {"N-3", "ソート 二列", "90", "55"},
                  {"N-4", "ルーペ 5x", "680", "19"},
                  {"N-5", "テープ 18mm", "140", "73"}};
    const auto rows = readRows(table);
    ASSERT_EQ(rows.size(), table.rows.size());
    EXPECT_NE(rows[0].find("ノート A4 横"), std::string::npos) << rows[0];
}

// A terminal's bitmap font, its pixels scaled up to blocks, is read as well as smooth text: "/" not
// "f", "G" not "6". The fixture is a real xterm in 9x15, captured as bench/ocr/make-terminal-shots
// captures its terminals.
TEST_F(VisionOCRTest, BitmapFontIsReadAsSmoothText) {
    const auto rows = readFixture("terminal-bitmap.png");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "Filesystem Size Used Avail Use% Mounted on");
    EXPECT_TRUE(rows[1].starts_with("/dev/")) << rows[1];
    EXPECT_TRUE(rows[1].ends_with(" 915G 412G 457G 48% /srv/data")) << rows[1];
    EXPECT_TRUE(rows[2].ends_with(" 1% /dev")) << rows[2];
}

// A terminal's listing (a real xterm at 9 pt), whose columns of single digits the layout analysis
// reads as lines of their own, keeps its rows.
TEST_F(VisionOCRTest, TerminalListingKeepsItsRows) {
    const std::filesystem::path fixtures = KORVANE_FIXTURES;
    std::vector<std::string> rows;
    std::ifstream truth(fixtures / "terminal-listing.txt");
    for (std::string line; std::getline(truth, line);)
        rows.push_back(rowsOf(line).front());
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rowsOf(VisionOCR::recognize(fixtures / "terminal-listing.png", kJapaneseEnglish)),
              rows);
}

// A package list in a real xterm (bench/ocr/make-terminal-shots --fixtures): the rule under its
// header is drawn with characters no taller than a hyphen, which the engine does not take for a
// line. It comes out as drawn, in its place.
TEST_F(VisionOCRTest, TerminalRulesAreReadAsDrawn) {
    const auto rows = readFixture("terminal-dpkg.png");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], "+++-==============-=============-============-===================");
    EXPECT_EQ(rows[3], "ii man-db 2.11.2-2 amd64 tools for reading");
}

// A paragraph set vertically is read with the vertical model, its columns right to left.
TEST_F(VisionOCRTest, VerticalJapaneseIsReadColumnByColumn) {
    TextImage image{{"吾輩は猫である", "名前はまだ無い", "どこで生れたか", "とんと見当がつかぬ"},
                    18};
    image.vertical = true;
    image.save(file("vertical.png"));
    EXPECT_EQ(rowsOf(VisionOCR::recognize(file("vertical.png"), kJapaneseEnglish)),
              (std::vector<std::string>{"吾輩は猫である", "名前はまだ無い", "どこで生れたか",
                                        "とんと見当がつかぬ"}));
}

// Japanese after a Latin prefix in a real xterm (bench/ocr/make-terminal-shots --fixtures): the
// engine reads the description after "-s" as Latin letters it is unsure of. It is read again with
// the Japanese model, and the line keeps both.
TEST_F(VisionOCRTest, JapaneseAfterALatinPrefixIsRead) {
    const auto rows = readFixture("terminal-prefix.png");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[2].ends_with("にして、エラーだけを表示する。")) << rows[2];
}
