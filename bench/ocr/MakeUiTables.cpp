// Renders the table, list and highlighted-row screenshots of bench/ocr/ui-tables with real Qt
// widgets, each with its text row by row (cells in order, one row a line).
//
//   QT_QPA_PLATFORM=offscreen make-ui-tables DIR
//
// The terminal screenshots beside them come from a real xterm (bench/ocr/make-terminal-shots).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QPalette>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

using Rows = QList<QStringList>;

// Shows the widget off its final size, takes its picture as NAME.png and writes `truth` as
// NAME.txt, one entry a line with a newline at the end. Callers set size, selection and scroll
// bars first, because the picture holds only what is visible in the widget.
void save(const QString& dir, const QString& name, QWidget& widget, const QStringList& truth) {
    widget.show();
    // Delivers the pending show and layout events before the picture is taken.
    QApplication::processEvents();
    widget.grab().save(QDir(dir).filePath(name + ".png"));
    QFile text(QDir(dir).filePath(name + ".txt"));
    if (text.open(QIODevice::WriteOnly))
        text.write((truth.join('\n') + '\n').toUtf8());
}

// setColor() without a colour group sets the active, inactive and disabled groups alike, so the
// highlighted row keeps its colour even when the window is not the active one.
QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(60, 60, 64));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(38, 79, 120));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

// A table with its header; `selected` is the highlighted row (-1 for none).
void table(const QString& dir, const QString& name, const QStringList& header, const Rows& rows,
           int pointSize, int selected, const QPalette& palette, bool grid) {
    QTableWidget w(static_cast<int>(rows.size()), static_cast<int>(header.size()));
    w.setPalette(palette);
    QFont font("Noto Sans CJK JP");
    font.setPointSize(pointSize);
    w.setFont(font);
    w.setHorizontalHeaderLabels(header);
    w.verticalHeader()->hide();
    w.setShowGrid(grid);
    w.setSelectionBehavior(QAbstractItemView::SelectRows);
    // Without focus no cell gets a focus frame, which would be drawn over the text.
    w.setFocusPolicy(Qt::NoFocus);
    // The header is the first line of the text, and cells are joined by tabs, so the first stock
    // row becomes A-1001, its name, 120 and 110 with tabs between them.
    QStringList truth{header.join('\t')};
    for (int r = 0; r < rows.size(); ++r) {
        // The table takes ownership of each item passed to setItem().
        for (int c = 0; c < rows[r].size(); ++c)
            w.setItem(r, c, new QTableWidgetItem(rows[r][c]));
        truth << rows[r].join('\t');
    }
    // Has to come after the font and the items, whose text decides the sizes, and before the sums
    // below, which read them.
    w.resizeColumnsToContents();
    w.resizeRowsToContents();
    if (selected >= 0)
        w.selectRow(selected);
    // Adds up the window size from the header, the rows and the columns, with 4 pixels to spare
    // each way, so that each row named in the text is also in the picture. Columns of 60, 100, 40
    // and 40 pixels give a width of 244. The row header is hidden and needs no room.
    int width = 4, height = w.horizontalHeader()->height() + 4;
    for (int c = 0; c < w.columnCount(); ++c)
        width += w.columnWidth(c);
    for (int r = 0; r < w.rowCount(); ++r)
        height += w.rowHeight(r);
    w.resize(width, height);
    // A scroll bar would take its room from the cells and could cover the last row or column.
    w.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    save(dir, name, w, truth);
}

void list(const QString& dir, const QString& name, const QStringList& items, int pointSize,
          int selected, const QPalette& palette) {
    QListWidget w;
    w.setPalette(palette);
    QFont font("Noto Sans CJK JP");
    font.setPointSize(pointSize);
    w.setFont(font);
    w.addItems(items);
    w.setFocusPolicy(Qt::NoFocus);
    // In the default single-selection mode the current row is also the selected one, so this draws
    // the highlight.
    w.setCurrentRow(selected);
    w.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Takes the first row's height for all of them, so the items should be of one height and there
    // must be at least one. Six rows of 20 pixels give 128.
    w.resize(w.sizeHintForColumn(0) + 24, w.sizeHintForRow(0) * static_cast<int>(items.size()) + 8);
    save(dir, name, w, items);
}

// Draws a flat, file-manager-like list: each row is a top-level item and none has children. `rows`
// must not be empty, since the height is taken from the first item.
void tree(const QString& dir, const QString& name, const QStringList& header, const Rows& rows,
          int pointSize, int selected) {
    QTreeWidget w;
    QFont font("DejaVu Sans");
    font.setPointSize(pointSize);
    w.setFont(font);
    w.setHeaderLabels(header);
    // Drops the space for expand arrows in front of the first column.
    w.setRootIsDecorated(false);
    w.setFocusPolicy(Qt::NoFocus);
    QStringList truth{header.join('\t')};
    for (const auto& row : rows) {
        // Constructed with the tree as parent, the item appends itself to it and is owned by it,
        // so the pointer need not be kept.
        new QTreeWidgetItem(&w, row);
        truth << row.join('\t');
    }
    for (int c = 0; c < header.size(); ++c)
        w.resizeColumnToContents(c);
    // `selected` counts from 0 in the order of `rows`, as nothing sorts the tree.
    w.setCurrentItem(w.topLevelItem(selected));
    int width = 8;
    for (int c = 0; c < header.size(); ++c)
        width += w.columnWidth(c) + 8;
    w.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is the header plus the first item's height times the number of rows, plus 8
    // pixels to spare.
    w.resize(width,
             w.header()->height() +
                 w.visualItemRect(w.topLevelItem(0)).height() * static_cast<int>(rows.size()) + 8);
    save(dir, name, w, truth);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A fixed style keeps the look of the widgets from depending on the desktop's own.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // The folder must already exist, as save() does not create it.
    const QString dir = argc > 1 ? argv[1] : ".";
    // Read after the style is set, since a style can bring its own palette.
    const QPalette light = QApplication::palette();

    const QStringList stockHeader{"コード", "品名", "単価", "在庫"};
    const Rows stock{
        {"A-1001", "ボールペン 黒", "120", "110"}, {"A-1002", "ボールペン 赤", "120", "85"},
        {"B-2040", "ノート A5 方眼", "240", "32"}, {"B-2041", "ノート B5 横罫", "260", "0"},
        {"C-3300", "付箋 75mm 黄", "180", "64"},   {"D-4410", "クリップ 大", "95", "210"}};
    // The selected index counts from 0 without the header: 2 highlights B-2040 here, and 4
    // highlights C-3300 in the dark table.
    table(dir, "table-ja-light", stockHeader, stock, 10, 2, light, true);
    table(dir, "table-ja-dark", stockHeader, stock, 9, 4, darkPalette(), false);

    const QStringList orderHeader{"Order", "Customer", "Amount", "Status"};
    const Rows orders{{"10231", "Hartmann GmbH", "1,250.00", "Shipped"},
                      {"10232", "Okafor & Sons", "89.90", "Pending"},
                      {"10233", "Lindqvist AB", "4,020.50", "In stock"},
                      {"10234", "Moreau SARL", "310.00", "Cancelled"},
                      {"10235", "Tanaka Trading", "76.25", "Shipped"}};
    table(dir, "table-en-light", orderHeader, orders, 9, 1, light, true);
    table(dir, "table-en-dark", orderHeader, orders, 11, 3, darkPalette(), true);

    list(dir, "list-ja-selected",
         {"ドキュメント", "ダウンロード", "ピクチャ", "ミュージック", "ビデオ", "デスクトップ"}, 10,
         3, light);
    list(dir, "list-en-selected",
         {"General", "Appearance", "Keyboard shortcuts", "Notifications", "Privacy", "About"}, 9, 1,
         light);

    // Index 2 highlights photo.jpg.
    tree(dir, "tree-en-files", {"Name", "Size", "Type", "Modified"},
         {{"report.pdf", "1.2 MB", "PDF document", "2024-03-02 10:15"},
          {"notes.txt", "4 KB", "Plain text", "2024-03-05 08:40"},
          {"photo.jpg", "3.4 MB", "JPEG image", "2024-02-28 19:02"},
          {"budget.ods", "56 KB", "Spreadsheet", "2024-03-01 14:30"},
          {"slides.odp", "8.9 MB", "Presentation", "2024-03-04 16:55"}},
         9, 2);
    return 0;
}
