#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

struct Pix;

struct PixDeleter {
    void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Turns a screenshot into the image the recogniser reads best: dark text on white, text lines
// scaled toward the height the models were trained on, and a margin of background around it.
namespace ScreenImage {

// Refused before decoding: anything larger would take hundreds of megabytes.
inline constexpr long long kMaxPixels = 64LL * 1024 * 1024;

// Reads an image file as 8-bit gray, transparent parts on white: PNG through our own reader,
// JPEG, TIFF, WebP, BMP and PNM through Leptonica. OCRError::invalidImage for anything that is
// not a regular file holding a complete image of one of those formats and of sane size.
// `checkpoint` runs while the file is read, so that a caller's cancellation can end a slow read by
// throwing.
PixPtr loadGray(const std::filesystem::path& file, const std::function<void()>& checkpoint = {});
PixPtr decodeGray(std::string_view pngBytes);

struct Preparation {
    bool invert = false; // the page was light text on a dark background
    float scale = 1;     // factor applied to reach the target line height
    int lineHeight = 0;  // median height of the ink rows before scaling, 0 when none found
};

// Dark-on-light, scaled and padded; `preparation` receives what was done.
PixPtr prepare(Pix* gray, Preparation* preparation = nullptr);

} // namespace ScreenImage
