#include "capture/ScreenImage.h"

#include "capture/JpegImage.h"
#include "common/FileBytes.h"
#include "model/OCRError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <leptonica/allheaders.h>
#include <numeric>
#include <png.h>
#include <system_error>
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
        // Some messages ("maxval = 0") bypass the severity and go straight to this handler.
        leptSetStderrHandler([](const char*) {});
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

// libpng driven by us rather than by Leptonica, which leaves libpng's default handlers in place:
// those print libpng's errors and warnings to standard error, in English. Ours keep quiet, and an
// error becomes OCRError::invalidImage.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string_view bytes;
    size_t offset = 0;

    explicit PngReader(std::string_view data) : bytes(data) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &fail, &ignore);
        if (png)
            info = png_create_info_struct(png);
        if (!png || !info)
            throw OCRError::invalidImage();
        png_set_read_fn(png, this, &readBytes);
    }
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    static void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void ignore(png_structp, png_const_charp) {}
    static void readBytes(png_structp png, png_bytep out, size_t length) {
        auto* self = static_cast<PngReader*>(png_get_io_ptr(png));
        if (length > self->bytes.size() - self->offset)
            png_error(png, "truncated");
        std::copy_n(self->bytes.data() + self->offset, length, out);
        self->offset += length;
    }
};

// libpng reports an error by jumping back to the setjmp below; only libpng's own frames and
// trivially destructible locals lie between the two.
bool readLayout(PngReader& reader, png_uint_32* width, png_uint_32* height, bool* alpha) {
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_read_info(reader.png, reader.info);
    const int colorType = png_get_color_type(reader.png, reader.info);
    *alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 ||
             png_get_valid(reader.png, reader.info, PNG_INFO_tRNS) != 0;
    // Always 8-bit RGBA, whatever the file holds, as Leptonica would read it.
    png_set_expand(reader.png);
    png_set_strip_16(reader.png);
    png_set_gray_to_rgb(reader.png);
    if (!*alpha)
        png_set_filler(reader.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    *width = png_get_image_width(reader.png, reader.info);
    *height = png_get_image_height(reader.png, reader.info);
    return png_get_channels(reader.png, reader.info) == 4 &&
           png_get_rowbytes(reader.png, reader.info) == size_t{*width} * 4;
}

bool readRows(PngReader& reader, png_bytepp rows) {
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_read_image(reader.png, rows);
    png_read_end(reader.png, nullptr);
    return true;
}

PixPtr decodePng(std::string_view bytes) {
    PngReader reader(bytes);
    png_uint_32 width = 0, height = 0;
    bool alpha = false;
    if (!readLayout(reader, &width, &height, &alpha) || width == 0 || height == 0 ||
        static_cast<long long>(width) * height > kMaxPixels)
        throw OCRError::invalidImage();
    PixPtr pix(pixCreate(static_cast<int>(width), static_cast<int>(height), 32));
    if (!pix)
        throw OCRError::invalidImage();
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(pixGetData(pix.get()) + y * pixGetWpl(pix.get()));
    if (!readRows(reader, rows.data()))
        throw OCRError::invalidImage();
    // R, G, B, A bytes in memory become Leptonica's words, red in the high byte.
    pixEndianByteSwap(pix.get());
    pixSetSpp(pix.get(), alpha ? 4 : 3);
    return pix;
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

// Median height of the runs of rows that hold ink (pixels darker than the threshold). What every
// row holds (the sides of a frame, a list or a table) is no ink of a text line.
int medianInkRunHeight(Pix* gray, int threshold) {
    const int w = pixGetWidth(gray), h = pixGetHeight(gray), wpl = pixGetWpl(gray);
    const l_uint32* data = pixGetData(gray);
    std::vector<int> counts(h, 0);
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + y * wpl;
        for (int x = 0; x < w; ++x)
            counts[y] += GET_DATA_BYTE(line, x) <= threshold;
    }
    const int always = h ? *std::min_element(counts.begin(), counts.end()) : 0;
    std::vector<int> runs;
    int run = 0;
    for (int y = 0; y <= h; ++y) {
        if (y < h && counts[y] > always) {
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

// The median gray level inside a rectangle of an 8-bit image. Not the most frequent one: a
// button's gradient spreads its background over many levels, its text sits on one.
int medianIn(Pix* gray, int left, int top, int width, int height) {
    std::vector<long> levels(256, 0);
    const int wpl = pixGetWpl(gray);
    const l_uint32* data = pixGetData(gray);
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            ++levels[GET_DATA_BYTE(data + y * wpl, x)];
    const long half = static_cast<long>(width) * height / 2;
    long seen = 0;
    for (int v = 0; v < 256; ++v)
        if ((seen += levels[v]) > half)
            return v;
    return 255;
}

// Light text on a solid darker part of a dark-on-light page (a selection bar, a dark panel or
// button) becomes dark text on white in place, so that the decision made for the whole page does
// not lose it. Such parts are what stays of the pixels that differ from the page's background once
// everything as thin as a stroke is opened away; inside each, the text is light when more of it is
// brighter than the part's own background than darker.
void invertLightTextRegions(Pix* page, int lineHeight) {
    const auto hist = histogram(page);
    const int paper = static_cast<int>(std::max_element(hist.begin(), hist.end()) - hist.begin());
    // Differences below this are tints, gradients and anti-aliasing, not text or a bar.
    constexpr int kContrast = 40;
    const int width = pixGetWidth(page), height = pixGetHeight(page), wpl = pixGetWpl(page);
    l_uint32* data = pixGetData(page);
    PixPtr apart(pixCreate(width, height, 1));
    if (!apart)
        return;
    const int bwpl = pixGetWpl(apart.get());
    l_uint32* bits = pixGetData(apart.get());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (std::abs(static_cast<int>(GET_DATA_BYTE(data + y * wpl, x)) - paper) > kContrast)
                SET_DATA_BIT(bits + y * bwpl, x);
    // A third of a line: the padding around a small button's label is not much wider.
    const int stroke = std::max(3, lineHeight / 3);
    PixPtr solid(pixOpenBrick(nullptr, apart.get(), stroke, stroke));
    if (!solid)
        return;
    // The light letters are holes in their part; they belong to it.
    if (PixPtr holes(pixHolesByFilling(solid.get(), 4)); holes)
        pixOr(solid.get(), solid.get(), holes.get());
    Pixa* parts = nullptr;
    Boxa* boxes = pixConnComp(solid.get(), &parts, 8);
    if (!boxes)
        return;
    struct Part {
        int x, y, w, h, ground;
    };
    std::vector<Part> found;
    for (int i = 0; i < pixaGetCount(parts); ++i) {
        Part part{};
        boxaGetBoxGeometry(boxes, i, &part.x, &part.y, &part.w, &part.h);
        l_int32 area = 0;
        PixPtr mask(pixaGetPix(parts, i, L_CLONE));
        pixCountPixels(mask.get(), &area, nullptr);
        // Bars and panels are rectangles; a filled indicator is shorter than a line. Not much
        // shorter: on a page of few lines, the median run of ink rows may be a button's own.
        if (2 * part.h < lineHeight || area < 0.4 * part.w * part.h)
            continue;
        part.ground = medianIn(page, part.x, part.y, part.w, part.h);
        found.push_back(part);
    }
    pixaDestroy(&parts);
    boxaDestroy(&boxes);

    // Letters split a bar into pieces of the same height; the bar's colour between two pieces,
    // along its top edge, makes them one again.
    std::sort(found.begin(), found.end(), [](const Part& a, const Part& b) { return a.x < b.x; });
    std::vector<Part> bars;
    for (const Part& part : found) {
        bool merged = false;
        for (Part& bar : bars) {
            if (std::abs(bar.y - part.y) > 2 || std::abs(bar.h - part.h) > 3 ||
                std::abs(bar.ground - part.ground) > kContrast / 2 || part.x < bar.x + bar.w)
                continue;
            const l_uint32* edge = data + (bar.y + 1) * wpl;
            int same = 0;
            for (int x = bar.x + bar.w; x < part.x; ++x)
                same +=
                    std::abs(static_cast<int>(GET_DATA_BYTE(edge, x)) - bar.ground) <= kContrast;
            if (5 * same >= 4 * (part.x - bar.x - bar.w)) {
                bar.w = part.x + part.w - bar.x;
                merged = true;
                break;
            }
        }
        if (!merged)
            bars.push_back(part);
    }

    std::vector<Part> done;
    for (Part& bar : bars) {
        // Ends narrower than a stroke were opened away with the letters; the bar's colour along
        // its edges gives them back. Ascenders and descenders reach into the rows next to an edge,
        // so the bar's colour in any of the two outer rows at either edge will do.
        const auto barAt = [&](int x) {
            for (int y : {bar.y, bar.y + 1, bar.y + bar.h - 2, bar.y + bar.h - 1})
                if (std::abs(static_cast<int>(GET_DATA_BYTE(data + y * wpl, x)) - bar.ground) <=
                    kContrast)
                    return true;
            return false;
        };
        while (bar.x > 0 && barAt(bar.x - 1)) {
            --bar.x;
            ++bar.w;
        }
        while (bar.x + bar.w < width && barAt(bar.x + bar.w))
            ++bar.w;
        // Pieces of one bar grow into each other: the first one reads it, on its own colours.
        const bool seen = std::any_of(done.begin(), done.end(), [&](const Part& d) {
            return bar.x < d.x + d.w && d.x < bar.x + bar.w && bar.y < d.y + d.h &&
                   d.y < bar.y + bar.h;
        });
        if (bar.w < 2 * lineHeight || seen)
            continue;
        done.push_back(bar);
        long brighter = 0, darker = 0;
        int brightest = bar.ground;
        for (int y = bar.y; y < bar.y + bar.h; ++y)
            for (int x = bar.x; x < bar.x + bar.w; ++x) {
                const int v = GET_DATA_BYTE(data + y * wpl, x);
                brighter += v > bar.ground + kContrast;
                darker += v < bar.ground - kContrast;
                brightest = std::max(brightest, v);
            }
        if (brighter <= darker)
            continue;
        // A button's rounded corner shows the page; a selection bar's square one its own colour.
        const int cornerLevel = GET_DATA_BYTE(data + bar.y * wpl, bar.x);
        const bool rounded = std::abs(cornerLevel - paper) <= kContrast &&
                             std::abs(cornerLevel - bar.ground) > kContrast;
        const int range = std::max(1, brightest - bar.ground);
        for (int y = bar.y; y < bar.y + bar.h; ++y) {
            l_uint32* row = data + y * wpl;
            for (int x = bar.x; x < bar.x + bar.w; ++x) {
                const int lift = std::max(0, static_cast<int>(GET_DATA_BYTE(row, x)) - bar.ground);
                SET_DATA_BYTE(row, x, 255 - std::min(255, lift * 255 / range));
            }
        }
        // The page around a button's rounded corners is as light as its letters and turns as
        // dark: specks the engine reads as glyphs. No letter reaches into the corners.
        const int corner = rounded ? std::min(bar.w, bar.h) / 4 : 0;
        for (int y = 0; y < corner; ++y)
            for (int x = 0; x < corner; ++x)
                for (const auto& [cx, cy] : {std::pair{bar.x + x, bar.y + y},
                                             {bar.x + bar.w - 1 - x, bar.y + y},
                                             {bar.x + x, bar.y + bar.h - 1 - y},
                                             {bar.x + bar.w - 1 - x, bar.y + bar.h - 1 - y}})
                    SET_DATA_BYTE(data + cy * wpl, cx, 255);
        // A table's grid crosses the bar from edge to edge; no letter does.
        for (int x = bar.x; x < bar.x + bar.w; ++x) {
            bool rule = true;
            for (int y = bar.y + 1; y < bar.y + bar.h - 1 && rule; ++y)
                rule = GET_DATA_BYTE(data + y * wpl, x) < 128;
            for (int y = bar.y; rule && y < bar.y + bar.h; ++y)
                SET_DATA_BYTE(data + y * wpl, x, 255);
        }
    }
}

bool isPng(std::string_view bytes) {
    return bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
}

// The other formats a user may hand to --recognize, through Leptonica, with the same limits: the
// header is read first, and nothing larger is decoded.
PixPtr decodeOther(std::string_view bytes) {
    // JPEG as Leptonica knows it, read without it: its header reader prints libjpeg's warnings.
    if (bytes.substr(0, 2) == "\xFF\xD8")
        return JpegImage::decodeGray(bytes);
    const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
    l_int32 format = IFF_UNKNOWN, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
    if (bytes.empty() || pixReadHeaderMem(data, bytes.size(), &format, &width, &height, &bits,
                                          &samples, &colormap) != 0)
        throw OCRError::invalidImage();
    const bool known = format == IFF_JFIF_JPEG || format == IFF_BMP || format == IFF_PNM ||
                       format == IFF_WEBP || (format >= IFF_TIFF && format <= IFF_TIFF_ZIP) ||
                       format == IFF_TIFF_JPEG;
    if (!known || width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxPixels)
        throw OCRError::invalidImage();
    PixPtr pix(pixReadMem(data, bytes.size()));
    // A TIFF is turned to the orientation it asks to be shown in, its header's size with it.
    const bool tiff = (format >= IFF_TIFF && format <= IFF_TIFF_ZIP) || format == IFF_TIFF_JPEG;
    const bool turned =
        tiff && pix && pixGetWidth(pix.get()) == height && pixGetHeight(pix.get()) == width;
    if (!pix || ((pixGetWidth(pix.get()) != width || pixGetHeight(pix.get()) != height) && !turned))
        throw OCRError::invalidImage();
    return pix;
}

} // namespace

PixPtr decodeGray(std::string_view bytes) {
    silenceLeptonica();
    if (!isPng(bytes))
        return toGray(decodeOther(bytes));
    checkPngHeader(bytes);
    return toGray(decodePng(bytes));
}

PixPtr loadGray(const std::filesystem::path& file, const std::function<void()>& checkpoint) {
    std::string bytes;
    try {
        bytes = readRegularFile(file, maxFileBytes, checkpoint);
    } catch (const std::system_error&) {
        throw OCRError::invalidImage();
    }
    return decodeGray(bytes);
}

namespace {

// Text drawn without anti-aliasing (a terminal's bitmap font): next to no pixel lies between the
// two levels that cover most of the image, the paper's and the ink's.
bool drawnWithoutAntialiasing(const std::vector<double>& hist) {
    std::array<int, 256> levels{};
    std::iota(levels.begin(), levels.end(), 0);
    std::partial_sort(levels.begin(), levels.begin() + 2, levels.end(),
                      [&](int a, int b) { return hist[a] > hist[b]; });
    const int low = std::min(levels[0], levels[1]), high = std::max(levels[0], levels[1]);
    // Closer than this, the two levels are a tint, not text.
    constexpr int kContrast = 64;
    // A bitmap font's own shades: a level or two of dithering or a dim colour near either.
    constexpr int kNear = 8;
    if (high - low < kContrast)
        return false;
    double between = 0;
    for (int i = low + kNear + 1; i < high - kNear; ++i)
        between += hist[i];
    const double ink = std::min(hist[low], hist[high]);
    return 10 * between < ink;
}

} // namespace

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
    if (prep.lineHeight > 0) {
        invertLightTextRegions(page.get(), prep.lineHeight);
        prep.lineHeight = medianInkRunHeight(page.get(), inkThreshold);
    }

    const long long pixels =
        static_cast<long long>(pixGetWidth(page.get())) * pixGetHeight(page.get());
    if (prep.lineHeight > 0 && prep.lineHeight < kTargetLineHeight) {
        float scale = std::min(kMaxScale, kTargetLineHeight / static_cast<float>(prep.lineHeight));
        scale = std::min(
            scale, std::sqrt(static_cast<float>(kMaxScaledPixels) / static_cast<float>(pixels)));
        if (scale > 1.05f) {
            PixPtr scaled(pixScaleGrayLI(page.get(), scale, scale));
            // Scaled up, a bitmap font's pixels become blocks with stepped edges that the models
            // never saw; averaging over one source pixel gives the soft edges of rendered text.
            if (scaled && drawnWithoutAntialiasing(hist)) {
                const int half = std::max(1, static_cast<int>(std::lround(scale / 2)));
                if (PixPtr soft(pixBlockconvGray(scaled.get(), nullptr, half, half)); soft)
                    scaled = std::move(soft);
            }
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
