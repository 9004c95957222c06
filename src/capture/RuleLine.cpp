#include "capture/RuleLine.h"

#include <algorithm>
#include <cmath>
#include <leptonica/allheaders.h>
#include <vector>

namespace RuleLine {
namespace {

// The runs of ink in one column of the rule, top to bottom.
struct Column {
    int runs = 0;
    int longest = 0;
};

// The mean distance between the anchors (centres of single cells) once each is placed on the grid
// that `pitch` suggests: over a long rule, a rounded pitch would drift by cells.
double refined(const std::vector<double>& anchors, double pitch) {
    double moved = 0, cells = 0;
    for (double a : anchors) {
        const double n = std::round((a - anchors.front()) / pitch);
        moved += (a - anchors.front()) * n;
        cells += n * n;
    }
    return cells > 0 ? moved / cells : pitch;
}

} // namespace

std::optional<std::string> read(Pix* ink, int left, int top, int width, int height, double pitch) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    width = std::min(width, pixGetWidth(ink) - left);
    height = std::min(height, pixGetHeight(ink) - top);
    if (width <= 0 || height <= 0 || pixGetDepth(ink) != 1)
        return std::nullopt;
    const int wpl = pixGetWpl(ink);
    const l_uint32* data = pixGetData(ink);
    std::vector<Column> columns(static_cast<size_t>(width));
    std::vector<int> runLengths;
    for (int x = 0; x < width; ++x) {
        int run = 0;
        for (int y = top; y <= top + height; ++y) {
            if (y < top + height && GET_DATA_BIT(data + y * wpl, left + x)) {
                ++run;
            } else if (run) {
                auto& column = columns[static_cast<size_t>(x)];
                ++column.runs;
                column.longest = std::max(column.longest, run);
                runLengths.push_back(run);
                run = 0;
            }
        }
    }
    if (runLengths.empty())
        return std::nullopt;
    std::nth_element(runLengths.begin(), runLengths.begin() + runLengths.size() / 2,
                     runLengths.end());
    const int bar = std::max(1, runLengths[runLengths.size() / 2]);
    // A stroke across the bars: the upright of a '+' or a '|'.
    const auto crossed = [&](int x) {
        const auto& c = columns[static_cast<size_t>(x)];
        return c.runs == 1 && 2 * c.longest > 5 * bar;
    };

    // Pieces of ink apart from each other, and the strokes across them.
    std::vector<std::pair<int, int>> pieces;
    std::vector<double> anchors;
    for (int x = 0; x < width;) {
        if (columns[static_cast<size_t>(x)].runs == 0) {
            ++x;
            continue;
        }
        const int start = x;
        while (x < width && columns[static_cast<size_t>(x)].runs > 0) {
            if (crossed(x)) {
                const int from = x;
                while (x < width && crossed(x))
                    ++x;
                anchors.push_back((from + x - 1) / 2.0);
                continue;
            }
            ++x;
        }
        if (x - start >= bar) // specks are no characters
            pieces.emplace_back(start, x);
    }
    if (pieces.empty())
        return std::nullopt;
    // A single '-' between two runs of '=' (a column separator) is a cell of its own too.
    for (int x = 0; x < width;) {
        if (columns[static_cast<size_t>(x)].runs != 1 || crossed(x)) {
            ++x;
            continue;
        }
        const int from = x;
        while (x < width && columns[static_cast<size_t>(x)].runs == 1 && !crossed(x))
            ++x;
        const bool between = from > 0 && x < width &&
                             columns[static_cast<size_t>(from - 1)].runs == 2 &&
                             columns[static_cast<size_t>(x)].runs == 2;
        if (between)
            anchors.push_back((from + x - 1) / 2.0);
    }
    std::sort(anchors.begin(), anchors.end());

    // The rule's own cell width: the closest two strokes, or the closest two pieces where the
    // characters stand apart ("- - -"); else what the text around suggests.
    double own = 0;
    for (size_t i = 1; i < anchors.size(); ++i)
        if (const double d = anchors[i] - anchors[i - 1]; d > bar && (own == 0 || d < own))
            own = d;
    if (anchors.empty() && pieces.size() >= 3) {
        // Characters apart, each a cell at most: the frames of buttons in a row are longer.
        for (size_t i = 1; i < pieces.size(); ++i)
            if (const double d = pieces[i].first - pieces[i - 1].first; own == 0 || d < own)
                own = d;
        for (const auto& [from, to] : pieces)
            if (to - from > own)
                return std::nullopt;
    }
    // Without cells of its own, the ink is a drawn line; strokes much farther apart than the
    // letters are a drawn grid.
    if (own < 3 || (pitch > 0 && std::abs(own - pitch) > 0.2 * pitch))
        return std::nullopt;
    double cell = own;
    if (anchors.size() >= 2)
        cell = refined(anchors, cell);

    // Cells start where the first anchor's cell starts, else where the ink starts.
    double origin = pieces.front().first;
    if (!anchors.empty()) {
        const double first = anchors.front() - cell / 2;
        origin = first - std::round((first - pieces.front().first) / cell) * cell;
    }
    const int count = static_cast<int>(std::lround((pieces.back().second - origin) / cell));
    if (count < 3)
        return std::nullopt;
    std::string text;
    for (int i = 0; i < count; ++i) {
        // The middle of the cell: its sides may hold the bearings of the neighbours.
        const int from = std::max(0, static_cast<int>(std::lround(origin + (i + 0.2) * cell)));
        const int to = std::min(width, static_cast<int>(std::lround(origin + (i + 0.8) * cell)));
        int one = 0, two = 0, strokes = 0;
        for (int x = from; x < to; ++x) {
            const auto& c = columns[static_cast<size_t>(x)];
            if (c.runs > 2)
                return std::nullopt; // a letter or a symbol of more than bars
            strokes += crossed(x);
            one += c.runs == 1 && !crossed(x);
            two += c.runs == 2;
        }
        if (strokes > 0)
            text += one > 0 ? '+' : '|';
        else if (two > 0 && two >= one)
            text += '=';
        else if (one > 0)
            text += '-';
        else
            return std::nullopt; // a rule has no gaps
    }
    return text;
}

} // namespace RuleLine
