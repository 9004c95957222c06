#include "capture/TextDirection.h"

#include "capture/ScreenImage.h"

#include <algorithm>
#include <leptonica/allheaders.h>
#include <vector>

namespace TextDirection {
namespace {

// The runs of blank lines of pixels between the first and the last line that holds ink.
struct Gaps {
    int inked = 0;               // lines from the first to the last with ink
    int blank = 0;               // blank lines among them
    std::vector<int> textWidths; // the runs of lines with ink, between the gaps
};

Gaps gapsOf(const std::vector<int>& counts, int widest) {
    Gaps gaps;
    size_t first = 0, last = counts.size();
    while (first < counts.size() && counts[first] == 0)
        ++first;
    while (last > first && counts[last - 1] == 0)
        --last;
    gaps.inked = static_cast<int>(last - first);
    int run = 0, gap = 0;
    for (size_t i = first; i < last; ++i) {
        if (counts[i] > 0) {
            // A narrow gap is the space between two characters, not between columns.
            if (gap >= widest && run > 0) {
                gaps.textWidths.push_back(run);
                run = 0;
            } else if (run > 0) {
                run += gap;
            }
            gap = 0;
            ++run;
        } else {
            ++gap;
            ++gaps.blank;
        }
    }
    if (run > 0)
        gaps.textWidths.push_back(run);
    return gaps;
}

} // namespace

bool isVertical(Pix* page, int lineHeight) {
    if (lineHeight <= 0)
        return false;
    PixPtr ink(pixThresholdToBinary(page, 128));
    // Half the size is plenty to see the shape of the text, at a quarter of the work.
    PixPtr small(ink ? pixReduceRankBinary2(ink.get(), 1, nullptr) : nullptr);
    if (!small)
        return false;
    const int width = pixGetWidth(small.get()), height = pixGetHeight(small.get());
    const int wpl = pixGetWpl(small.get());
    const l_uint32* data = pixGetData(small.get());
    std::vector<int> rows(static_cast<size_t>(height)), columns(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (GET_DATA_BIT(data + y * wpl, x)) {
                ++rows[static_cast<size_t>(y)];
                ++columns[static_cast<size_t>(x)];
            }
    const int em = std::max(2, lineHeight / 2); // a character's size at half size
    const Gaps across = gapsOf(columns, em / 3), down = gapsOf(rows, em / 3);
    // Columns of text: at least two, each about a character wide, with more blank between them
    // than between the characters down them.
    // Characters stacked closer than the rows of a grid (a calendar, a table of digits).
    if (across.textWidths.size() < 2 || across.inked == 0 ||
        *std::max_element(down.textWidths.begin(), down.textWidths.end()) < 3 * em)
        return false;
    for (int w : across.textWidths)
        if (2 * w > 3 * em)
            return false;
    return 2 * static_cast<long>(down.blank) * across.inked <
           static_cast<long>(across.blank) * down.inked;
}

} // namespace TextDirection
