#pragma once

#include "capture/ScreenImage.h"

#include <string_view>

// JPEG through libjpeg with an error manager of our own: Leptonica's leaves libjpeg's default
// one in place, which prints its warnings ("Premature end of JPEG file") to standard error in
// English and decodes a cut-off file as if it were whole.
namespace JpegImage {

// 8-bit gray. OCRError::invalidImage for anything that is not a complete JPEG of at most
// ScreenImage::kMaxPixels (a file that ends early included); CMYK files are refused too.
PixPtr decodeGray(std::string_view bytes);

} // namespace JpegImage
