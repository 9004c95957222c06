#pragma once

#include <QColor>
#include <QImage>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Renders lines of text the way a screen shows them, for the recogniser's tests.
struct TextImage {
    std::vector<std::string> lines;
    int pixelSize = 16;
    QColor foreground = Qt::black;
    QColor background = Qt::white;
    QImage::Format format = QImage::Format_RGB32;
    const char* family = "Noto Sans CJK JP";
    // Each line a column of characters, the first one on the right, as vertical Japanese is set.
    bool vertical = false;

    QImage render() const;
    void save(const std::filesystem::path& file) const;
};

// Renders a list view's rows of cells in aligned columns, as a table widget draws them, with an
// optional selection bar (light text on a darker colour) across one row and an optional grid.
struct TableImage {
    std::vector<std::vector<std::string>> rows;
    int pixelSize = 13;
    std::optional<size_t> selected;
    int columnGap = 48; // wide enough that the recogniser takes each column for a block
    int rowGap = 6;     // background between two rows' text; a details view leaves 1 or 2
    bool grid = false;
    QColor foreground = Qt::black;
    QColor background = Qt::white;
    QColor selection = QColor(48, 140, 198);
    const char* family = "Noto Sans CJK JP";

    QImage render() const;
    void save(const std::filesystem::path& file) const;
};

// A dialog's controls, one a line: check boxes and radio buttons (their indicator, a gap and the
// label) and rows of framed push buttons.
struct ControlsImage {
    enum class Kind { checkBox, checkedBox, radio, checkedRadio, buttons };
    struct Control {
        Kind kind;
        std::vector<std::string> labels; // one, or a button's each
        bool primary = false;            // the first button white on blue, as a web page's
    };
    std::vector<Control> controls;
    int pixelSize = 12;
    const char* family = "Noto Sans CJK JP";

    QImage render() const;
    void save(const std::filesystem::path& file) const;
};
