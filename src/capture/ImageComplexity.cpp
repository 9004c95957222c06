/*
 * Measures how finely patterned a page is by thresholding its pixels and counting changes between
 * neighbours, and throws when the count passes the limit.
 */
#include "capture/ImageComplexity.h"

#include <leptonica/allheaders.h>
#include <vector>

namespace ImageComplexity {

// Keeps just two thresholded rows. The limit is tested between rows, so the count can overshoot by
// up to one row's boundaries. A 2240 × 2240 checkerboard of 2-pixel squares has 1119 × 2240 across
// and as many down, 5,013,120 in all. No page, or one of another depth, counts as 0.
int64_t edges(Pix* page, int64_t stopAbove) {
    if (!page || pixGetDepth(page) != 8)
        return 0;
    const int width = pixGetWidth(page);
    const int height = pixGetHeight(page);
    const int wpl = pixGetWpl(page);
    const l_uint32* data = pixGetData(page);
    std::vector<unsigned char> above(static_cast<size_t>(width)), row(above.size());
    int64_t count = 0;
    for (int y = 0; y < height && count <= stopAbove; ++y) {
        const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
        for (int x = 0; x < width; ++x) {
            row[static_cast<size_t>(x)] = GET_DATA_BYTE(line, x) < 128;
            if (x > 0)
                count += row[static_cast<size_t>(x)] != row[static_cast<size_t>(x) - 1];
            if (y > 0)
                count += row[static_cast<size_t>(x)] != above[static_cast<size_t>(x)];
        }
        above.swap(row);
    }
    return count;
}

void check(Pix* page) {
    if (edges(page) > kMaxEdges)
        throw ImageTooComplex();
}

} // namespace ImageComplexity

ImageTooComplex::ImageTooComplex()
    : message_("画像の模様が細かすぎるため、文字を認識できません。文字のある範囲だけを選び直して"
               "ください。") {}
