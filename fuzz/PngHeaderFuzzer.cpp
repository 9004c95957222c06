#include "capture/ScreenImage.h"
#include "model/OCRError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <leptonica/allheaders.h>
#include <string_view>

// Bytes that claim to be a PNG: the screenshot tool's file, or any path given to --recognize. The
// header check must refuse what it cannot bound before the decoder allocates for it; whatever
// passes comes back as 8-bit gray within the pixel limit, or as OCRError::invalidImage.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Our own PNG reader is the target; the other formats go to the system's decoders.
    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || !std::equal(signature, signature + 8, data))
        return 0;
    PixPtr gray;
    try {
        gray = ScreenImage::decodeGray({reinterpret_cast<const char*>(data), size});
    } catch (const OCRError& e) {
        if (e.errorCase() != OCRError::Case::invalidImage) {
            std::fputs("a bad image refused with another error than invalidImage\n", stderr);
            std::abort();
        }
        return 0;
    }
    const long long pixels =
        static_cast<long long>(pixGetWidth(gray.get())) * pixGetHeight(gray.get());
    if (pixGetDepth(gray.get()) != 8 || pixels <= 0 || pixels > ScreenImage::kMaxPixels) {
        std::fputs("a decoded image is not 8-bit gray within the pixel limit\n", stderr);
        std::abort();
    }
    // The preparation reads every pixel: small images keep the fuzzer fast, and the large ones are
    // the benchmarks' business.
    if (pixels <= 1024 * 1024)
        (void)ScreenImage::prepare(gray.get());
    return 0;
}
