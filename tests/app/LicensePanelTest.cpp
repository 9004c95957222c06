#include "app/LicensePanel.h"

#include "support/QtTestMain.h"
#include "support/TempDir.h"

#include <QDialog>
#include <QTextBrowser>
#include <fstream>
#include <gtest/gtest.h>

namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

QString folderOf(const TempDir& dir) {
    return QString::fromStdString(dir.path().string());
}

} // namespace

// Without licence files the credits are the two centred lines alone.
TEST(LicensePanel, WithoutFilesOnlyTheCentredLines) {
    TempDir empty;
    const QString html = LicensePanel::credits(folderOf(empty));
    EXPECT_TRUE(html.startsWith("<p align=\"center\">"));
    EXPECT_TRUE(
        html.contains("<a href=\"https://github.com/tesseract-ocr/tesseract\">Tesseract</a>"));
    EXPECT_FALSE(html.contains("のライセンス"));
}

// Blank lines around a text go, those inside stay; a file that is not UTF-8 is left out; the
// text is shown as text, never as markup.
TEST(LicensePanel, SectionsShowTheirTextsAsTheyAre) {
    TempDir dir;
    write(dir.path() / "LICENSE.txt", "\n\n  First <b>line</b>\n\nAfter a blank line\n\n\n");
    write(dir.path() / "Qt-LICENSE.txt", "caf\xe9 latin-1\n");
    write(dir.path() / "xcb-LICENSE.txt", "xcb text");
    const QString html = LicensePanel::credits(folderOf(dir));
    EXPECT_TRUE(html.contains("<b>Korvane Tobbin のライセンス</b>"));
    EXPECT_TRUE(html.contains(">First &lt;b&gt;line&lt;/b&gt;\n\nAfter a blank line</p>"))
        << html.toStdString();
    EXPECT_FALSE(html.contains("Qt のライセンス"));
    EXPECT_TRUE(html.contains("xcb のライセンス"));
    EXPECT_LT(html.indexOf("Korvane Tobbin のライセンス"), html.indexOf("xcb のライセンス"));
}

// The program carries every licence it names, in the panel's order.
TEST(LicensePanel, TheProgramCarriesEveryLicence) {
    const QString html = LicensePanel::credits();
    int last = -1;
    for (const auto& section : LicensePanel::sections()) {
        const int at = html.indexOf("<b>" + section.title + "</b>");
        EXPECT_GT(at, last) << section.title.toStdString();
        last = at;
    }
    EXPECT_TRUE(html.contains("GNU LESSER GENERAL PUBLIC LICENSE"));
    std::unique_ptr<QDialog> panel(LicensePanel::create());
    auto* text = panel->findChild<QTextBrowser*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains("Apache License"));
}

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::widgets);
}
