#include "capture/ScreenImage.h"

#include "model/OCRError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <leptonica/allheaders.h>
#include <vector>

void PixDeleter::operator()(Pix* pix) const {
    pixDestroy(&pix);
}

namespace ScreenImage {
namespace {

// Line height (in pixels of ink rows) that the recogniser reads most reliably.
constexpr float kTargetLineHeight = 44.0f;
constexpr float kMaxScale = 4.0f;
constexpr long long kMaxScaledPixels = 48LL * 1024 * 1024;
constexpr int kPadding = 24;

void silenceLeptonica() {
    static const bool once = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        return true;
    }();
    (void)once;
}

uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Checks the signature and the header chunk ourselves, so that nothing large is decoded before
// its size is known.
void checkPngHeader(std::string_view bytes) {
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 33 ||
        !std::equal(signature, signature + 8, reinterpret_cast<const unsigned char*>(bytes.data())))
        throw OCRError::invalidImage();
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bigEndian32(p + 8) != 13 || std::string_view(bytes.data() + 12, 4) != "IHDR")
        throw OCRError::invalidImage();
    const uint32_t width = bigEndian32(p + 16), height = bigEndian32(p + 20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        static_cast<long long>(width) * height > kMaxPixels)
        throw OCRError::invalidImage();
}

PixPtr toGray(PixPtr pix) {
    if (pixGetDepth(pix.get()) == 32 && pixGetSpp(pix.get()) == 4) {
        // Transparent parts read as if the image lay on white.
        pix.reset(pixAlphaBlendUniform(pix.get(), 0xFFFFFF00));
        if (!pix)
            throw OCRError::invalidImage();
    }
    if (pixGetColormap(pix.get())) {
        pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
        if (!pix)
            throw OCRError::invalidImage();
    }
    PixPtr gray;
    switch (pixGetDepth(pix.get())) {
    case 32:
        gray.reset(pixConvertRGBToLuminance(pix.get()));
        break;
    case 8:
        gray.reset(pixCopy(nullptr, pix.get()));
        break;
    default:
        gray.reset(pixConvertTo8(pix.get(), 0));
        break;
    }
    if (!gray)
        throw OCRError::invalidImage();
    return gray;
}

// Otsu's threshold over a 256-bin histogram.
int otsuThreshold(const std::vector<double>& hist) {
    double total = 0, sum = 0;
    for (int i = 0; i < 256; ++i) {
        total += hist[i];
        sum += i * hist[i];
    }
    double sumB = 0, wB = 0, best = -1;
    int threshold = 128;
    for (int t = 0; t < 256; ++t) {
        wB += hist[t];
        if (wB == 0)
            continue;
        double wF = total - wB;
        if (wF == 0)
            break;
        sumB += t * hist[t];
        double mB = sumB / wB, mF = (sum - sumB) / wF;
        double between = wB * wF * (mB - mF) * (mB - mF);
        if (between > best) {
            best = between;
            threshold = t;
        }
    }
    return threshold;
}

std::vector<double> histogram(Pix* gray) {
    std::vector<double> hist(256, 0);
    const int w = pixGetWidth(gray), h = pixGetHeight(gray), wpl = pixGetWpl(gray);
    const l_uint32* data = pixGetData(gray);
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + y * wpl;
        for (int x = 0; x < w; ++x)
            hist[GET_DATA_BYTE(line, x)] += 1;
    }
    return hist;
}

// Median height of the runs of rows that hold ink (pixels darker than the threshold).
int medianInkRunHeight(Pix* gray, int threshold) {
    const int w = pixGetWidth(gray), h = pixGetHeight(gray), wpl = pixGetWpl(gray);
    const l_uint32* data = pixGetData(gray);
    std::vector<int> runs;
    int run = 0;
    for (int y = 0; y <= h; ++y) {
        bool ink = false;
        if (y < h) {
            const l_uint32* line = data + y * wpl;
            for (int x = 0; x < w && !ink; ++x)
                ink = GET_DATA_BYTE(line, x) <= threshold;
        }
        if (ink) {
            ++run;
        } else if (run) {
            if (run >= 4) // underlines, rules and specks are no text lines
                runs.push_back(run);
            run = 0;
        }
    }
    if (runs.empty())
        return 0;
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    return runs[runs.size() / 2];
}

} // namespace

PixPtr decodeGray(std::string_view bytes) {
    silenceLeptonica();
    checkPngHeader(bytes);
    PixPtr pix(pixReadMemPng(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size()));
    if (!pix)
        throw OCRError::invalidImage();
    return toGray(std::move(pix));
}

PixPtr loadGray(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw OCRError::invalidImage();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxFileBytes)
        throw OCRError::invalidImage();
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size))
        throw OCRError::invalidImage();
    return decodeGray(bytes);
}

PixPtr prepare(Pix* gray, Preparation* out) {
    Preparation prep;
    auto hist = histogram(gray);
    const int threshold = otsuThreshold(hist);
    double dark = 0, light = 0;
    for (int i = 0; i < 256; ++i)
        (i <= threshold ? dark : light) += hist[i];
    // The background is whatever covers most of the selection.
    prep.invert = dark > light;

    PixPtr page(prep.invert ? pixInvert(nullptr, gray) : pixCopy(nullptr, gray));
    const int inkThreshold = prep.invert ? 255 - threshold - 1 : threshold;
    prep.lineHeight = medianInkRunHeight(page.get(), inkThreshold);

    const long long pixels =
        static_cast<long long>(pixGetWidth(page.get())) * pixGetHeight(page.get());
    if (prep.lineHeight > 0 && prep.lineHeight < kTargetLineHeight) {
        float scale = std::min(kMaxScale, kTargetLineHeight / static_cast<float>(prep.lineHeight));
        scale = std::min(
            scale, std::sqrt(static_cast<float>(kMaxScaledPixels) / static_cast<float>(pixels)));
        if (scale > 1.05f) {
            PixPtr scaled(pixScaleGrayLI(page.get(), scale, scale));
            if (scaled) {
                page = std::move(scaled);
                prep.scale = scale;
            }
        }
    }
    PixPtr padded(pixAddBorder(page.get(), kPadding, 255));
    if (out)
        *out = prep;
    return padded ? std::move(padded) : std::move(page);
}

} // namespace ScreenImage
