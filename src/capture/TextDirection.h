#pragma once

struct Pix;

// Whether a page holds vertical text (Japanese set in columns read right to left) rather than
// rows: only then is the vertical model worth loading.
namespace TextDirection {

// True when the ink of the prepared page (dark on light), closed along columns, forms columns of
// text markedly more than it forms rows when closed along rows. `lineHeight` is the height of a
// row of ink as prepare() measured it on this page, in its pixels.
bool isVertical(Pix* page, int lineHeight);

} // namespace TextDirection
