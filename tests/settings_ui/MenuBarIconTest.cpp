/*
 * Checks menu bar icons, status lines and symbols, mostly by rendering them to images and reading
 * pixels back. Sizes, alignment rectangles and descriptions are compared with those of the symbol
 * an icon is built on, while placement, tint and cut-outs are judged from alpha and colour. One
 * centroid helper serves both the mascot's placement and the test that symbols are not blank. The
 * tests share no state, and main starts them with a widgets application.
 */
#include "model/OCRSettingsEnums.h"
#include "settings_ui/MenuBarIconImage.h"
#include "settings_ui/StatusText.h"
#include "support/QtTestMain.h"
#include "symbols/SystemSymbol.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

// The centre of mass of the painted pixels inside `area` (in pixels).
QPointF alphaCentroid(const QImage& image, const QRect& area) {
    // Each pixel counts by its alpha, so soft edges pull less than solid areas. Adding 0.5 uses
    // the pixel's centre: a single painted pixel in column 3 gives x = 3.5.
    double sum = 0, x = 0, y = 0;
    for (int row = area.top(); row <= area.bottom(); ++row)
        for (int column = area.left(); column <= area.right(); ++column) {
            const double alpha = qAlpha(image.pixel(column, row));
            sum += alpha;
            x += alpha * (column + 0.5);
            y += alpha * (row + 0.5);
        }
    // An area with nothing painted would divide by zero. It returns (-1, -1) instead, which no
    // painted area can give, since a real centroid is at least 0.5 on both axes when the area
    // starts at 0 or above.
    return sum > 0 ? QPointF(x / sum, y / sum) : QPointF(-1, -1);
}

TEST(MenuBarIconTest, SymbolChoiceIsTheTextViewfinderAsATemplate) {
    const auto image = MenuBarIconImage::image(MenuBarIcon::symbol);
    ASSERT_TRUE(image);
    const auto symbol = SystemSymbol::named("text.viewfinder");
    EXPECT_EQ(image->size(), symbol->size());
    EXPECT_EQ(image->alignmentRect(), symbol->alignmentRect());
    EXPECT_TRUE(image->isTemplate());
    EXPECT_TRUE(image->icon(Qt::white).isMask());
    EXPECT_EQ(image->accessibilityDescription().toStdString(), title(MenuBarIcon::symbol));
}

TEST(MenuBarIconTest, MascotChoiceDrawsTheMascotIntoTheViewfinderSlightlyLeftAndDown) {
    const auto image = MenuBarIconImage::image(MenuBarIcon::tobbin);
    // Stops the test here, because the lines below dereference the image.
    ASSERT_TRUE(image);
    const auto viewfinder = SystemSymbol::named("viewfinder");
    const auto mascot = MenuBarIconImage::namedImage("MenuBarTobbin");
    ASSERT_TRUE(mascot);
    EXPECT_EQ(image->size(), viewfinder->size());
    EXPECT_EQ(image->alignmentRect(), viewfinder->alignmentRect());
    EXPECT_TRUE(image->isTemplate());
    EXPECT_EQ(image->accessibilityDescription().toStdString(), title(MenuBarIcon::tobbin));

    // At ten pixels a point the offsets are whole pixels: the mascot's own centre of mass moves
    // by the centring plus (-0.8, +0.4) points. The middle holds only the mascot, no corners.
    const qreal scale = 10;
    const QImage drawn = image->image(scale, Qt::black);
    const QImage alone = mascot->image(scale, Qt::black);
    const QPointF own = alphaCentroid(alone, alone.rect());
    const QSizeF canvas = image->size(), size = mascot->size();
    // The mascot's own centroid is added because its artwork need not be balanced about its
    // middle. With a 20-point canvas and a 10-point mascot, the x offset would be (5 - 0.8) * 10 =
    // 42 pixels.
    const QPointF expected = QPointF(((canvas.width() - size.width()) / 2 - 0.8) * scale,
                                     ((canvas.height() - size.height()) / 2 + 0.4) * scale) +
                             own;
    // Both corners are inclusive, so this is 130 by 130 pixels, or 3.5 to 16.5 points each way at
    // this scale.
    const QPointF found = alphaCentroid(drawn, QRect(QPoint(35, 35), QPoint(164, 164)));
    EXPECT_NEAR(found.x(), expected.x(), 0.5);
    EXPECT_NEAR(found.y(), expected.y(), 0.5);
}

TEST(MenuBarIconTest, MissingArtworkOrSymbolGivesNoImage) {
    EXPECT_FALSE(MenuBarIconImage::namedImage("NoSuchArtwork"));
    EXPECT_FALSE(MenuBarIconImage::render("no.such.symbol", "x"));
}

TEST(MenuBarIconTest, TemplateTakesTheTintOnly) {
    const auto image = MenuBarIconImage::image(MenuBarIcon::tobbin);
    ASSERT_TRUE(image);
    const QImage pixels =
        image->image(2, QColor(10, 200, 30)).convertToFormat(QImage::Format_ARGB32);
    int painted = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor c = QColor::fromRgba(pixels.pixel(x, y));
            // Partly transparent edge pixels are skipped: their colour can be rounded when it is
            // stored multiplied by alpha.
            if (c.alpha() == 255) {
                ++painted;
                EXPECT_EQ(c.rgb(), QColor(10, 200, 30).rgb());
            }
        }
    // Without this, a blank image would pass, as the loop would have compared nothing.
    EXPECT_GT(painted, 0);
}

TEST(StatusTextTest, TitleIsShownVerbatimBesideTheTintedSymbol) {
    // The title holds markup and an ampersand on purpose: a label that guessed its format could
    // render the tags instead of showing them.
    const StatusText status{"<b>許可が必要です</b> & more", "exclamationmark.triangle.fill",
                            SystemSymbol::orange()};
    StatusTextView view(status);
    EXPECT_EQ(view.titleLabel()->text(), status.title);
    EXPECT_EQ(view.titleLabel()->textFormat(), Qt::PlainText);

    const QImage symbol =
        view.symbolLabel()->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(symbol.isNull());
    bool sawOpaque = false;
    for (int y = 0; y < symbol.height(); ++y)
        for (int x = 0; x < symbol.width(); ++x)
            if (qAlpha(symbol.pixel(x, y)) == 255) {
                sawOpaque = true;
                EXPECT_EQ(QColor(symbol.pixel(x, y)).rgb(), SystemSymbol::orange().rgb());
            }
    EXPECT_TRUE(sawOpaque);

    // An unknown symbol name must also clear the pixmap left by the previous status, while the
    // title still changes.
    view.setStatus({"許可済み", "no.such.symbol", SystemSymbol::green()});
    EXPECT_EQ(view.titleLabel()->text(), "許可済み");
    EXPECT_TRUE(view.symbolLabel()->pixmap().isNull());
}

TEST(SystemSymbolTest, EveryNameTheInterfaceUsesIsDrawn) {
    for (const char* name :
         {"text.viewfinder", "viewfinder", "checkmark.circle.fill", "exclamationmark.circle.fill",
          "exclamationmark.triangle.fill", "questionmark.circle"}) {
        const auto symbol = SystemSymbol::named(name);
        ASSERT_TRUE(symbol) << name;
        const QImage pixels = symbol->image(1, Qt::black);
        // Any painted pixel puts the centroid at 0.5 or more, and a blank image gives -1, so this
        // tells drawn from empty.
        EXPECT_GT(alphaCentroid(pixels, pixels.rect()).x(), 0) << name;
    }
}

// In a monochrome symbol the mark is a hole in the shape, or it would not be seen at all.
TEST(SystemSymbolTest, MarksAreCutOutOfFilledShapes) {
    struct Case {
        const char* name;
        // One spot that must be fully opaque and one that must be fully transparent.
        QPointF solid, clear; // in points
    };
    const Case cases[] = {
        {"checkmark.circle.fill", {10, 4}, {8.8, 12.9}},
        {"exclamationmark.circle.fill", {5, 10}, {10, 8}},
        {"exclamationmark.triangle.fill", {6, 14.5}, {10, 9.5}},
        {"questionmark.circle", {10, 2.3}, {5, 10}},
    };
    const qreal scale = 4;
    for (const auto& c : cases) {
        const QImage pixels = SystemSymbol::named(c.name)->image(scale, Qt::black);
        // Points become pixels by scaling and rounding: (8.8, 12.9) * 4 is (35.2, 51.6), read at
        // pixel (35, 52).
        EXPECT_EQ(qAlpha(pixels.pixel((c.solid * scale).toPoint())), 255) << c.name;
        EXPECT_EQ(qAlpha(pixels.pixel((c.clear * scale).toPoint())), 0) << c.name;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Qt needs a QApplication before any widget is built, and the status text test creates one.
    return runQtTests(argc, argv, QtApplicationKind::widgets);
}
