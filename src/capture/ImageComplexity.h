#pragma once

#include "model/LocalizedError.h"

#include <cstdint>
#include <string>

struct Pix;

// What the engine's page layout costs grows with the length of the ink's outlines, not with the
// image's size: a 25 KB checkerboard well inside the pixel limit takes gigabytes and a minute in
// a step that cannot be interrupted. The outlines are measured first, and a page beyond what any
// screen of text needs is refused before the layout starts.
namespace ImageComplexity {

// A 4K screen of dense terminal text, scaled for the engine, has about 1.7 million ink
// boundaries, the real screenshots of the recogniser's sets at most 120,000. A checkerboard of
// 2-pixel squares reaches this at about 2240 × 2240 pixels, where its layout takes some 6 s and
// 270 MB (at 8192 × 8192: a minute and 2.7 GB).
inline constexpr int64_t kMaxEdges = 5'000'000;

// The number of ink/background boundaries between neighbouring pixels (across and down) of an
// 8-bit page with dark ink below 128; the count stops a little past `stopAbove`.
int64_t edges(Pix* page, int64_t stopAbove = kMaxEdges);

// ImageTooComplex when the page has more than kMaxEdges boundaries.
void check(Pix* page);

} // namespace ImageComplexity

// The page is too fine-grained (noise, a pattern, a huge scan) for the recogniser to lay out.
class ImageTooComplex : public LocalizedError {
public:
    ImageTooComplex();
    std::string errorDescription() const override { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};
