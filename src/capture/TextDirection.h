#pragma once

struct Pix;

// Whether a page holds vertical text (Japanese set in columns read right to left) rather than
// rows: only then is the vertical model worth loading.
namespace TextDirection {

// True when the ink of the prepared page (dark on light) stands in two or more columns about a
// character wide, its characters stacked closer than the rows of a grid, with more blank between
// the columns than down them. One column alone is not told from a list of one-character rows.
// `lineHeight` is the height of a row of ink as prepare() measured it, in the page's pixels.
bool isVertical(Pix* page, int lineHeight);

} // namespace TextDirection
