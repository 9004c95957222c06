#pragma once

#include <QColor>
#include <QImage>
#include <filesystem>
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

    QImage render() const;
    void save(const std::filesystem::path& file) const;
};
