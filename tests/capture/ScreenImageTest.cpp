#include "capture/ScreenImage.h"

#include "model/OCRError.h"

#include <QBuffer>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <optional>
#include <png.h>
#include <unistd.h>

namespace {

std::string png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::vector<int> grayRow(const QImage& image) {
    PixPtr gray = ScreenImage::decodeGray(png(image));
    std::vector<int> row;
    for (int x = 0; x < pixGetWidth(gray.get()); ++x) {
        l_uint32 value = 0;
        pixGetPixel(gray.get(), x, 0, &value);
        row.push_back(static_cast<int>(value));
    }
    return row;
}

// An 8 × 8 gray ramp written interlaced, which Qt never writes.
std::string interlacedRamp() {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string out;
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, 8, 8, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> pixels(64);
    std::vector<png_bytep> rows(8);
    for (int i = 0; i < 64; ++i)
        pixels[i] = static_cast<png_byte>(i * 4);
    for (int y = 0; y < 8; ++y)
        rows[y] = pixels.data() + y * 8;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

QImage row(QImage::Format format, const std::vector<QColor>& colors) {
    QImage image(static_cast<int>(colors.size()), 1, format);
    for (size_t x = 0; x < colors.size(); ++x)
        image.setPixelColor(static_cast<int>(x), 0, colors[x]);
    return image;
}

} // namespace

// Every kind of PNG a screenshot tool writes comes out as the same gray: the channels in their
// places, transparency over white, palettes and 16-bit samples resolved.
TEST(ScreenImage, EveryPngLayoutDecodesToTheSameGray) {
    const std::vector<QColor> colors{Qt::red, Qt::green, Qt::blue, QColor(100, 100, 100)};
    const std::vector<int> luminance{77, 128, 51, 100}; // 0.3 R + 0.5 G + 0.2 B

    for (auto format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGBA64,
                        QImage::Format_RGB888}) {
        EXPECT_EQ(grayRow(row(format, colors)), luminance) << format;
    }
    QImage indexed = row(QImage::Format_RGB32, colors).convertToFormat(QImage::Format_Indexed8);
    ASSERT_TRUE(indexed.colorCount() > 0);
    EXPECT_EQ(grayRow(indexed), luminance);

    const std::vector<QColor> grays{QColor(0, 0, 0), QColor(100, 100, 100), Qt::white};
    for (auto format : {QImage::Format_Grayscale8, QImage::Format_Grayscale16})
        EXPECT_EQ(grayRow(row(format, grays)), (std::vector<int>{0, 100, 255})) << format;

    // Black at half opacity over white, and a fully transparent pixel.
    const auto blended =
        grayRow(row(QImage::Format_ARGB32, {QColor(0, 0, 0, 128), QColor(0, 0, 0, 0)}));
    EXPECT_NEAR(blended[0], 127, 1);
    EXPECT_EQ(blended[1], 255);
    // A palette whose transparency sits in a chunk of its own.
    QImage palette(2, 1, QImage::Format_Indexed8);
    palette.setColorTable({qRgba(0, 0, 0, 0), qRgb(100, 100, 100)});
    palette.setPixel(0, 0, 0);
    palette.setPixel(1, 0, 1);
    EXPECT_EQ(grayRow(palette), (std::vector<int>{255, 100}));

    PixPtr ramp = ScreenImage::decodeGray(interlacedRamp());
    for (int i = 0; i < 64; ++i) {
        l_uint32 value = 0;
        pixGetPixel(ramp.get(), i % 8, i / 8, &value);
        EXPECT_EQ(value, static_cast<l_uint32>(i * 4)) << i;
    }
}

// The other formats of --recognize come out as the same gray as the PNG; a header that claims
// too many pixels, or a format we do not take, is refused before anything is decoded.
TEST(ScreenImage, OtherFormatsDecodeLikeThePng) {
    QImage image(6, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixelColor(1, 0, QColor(40, 40, 40));
    image.setPixelColor(4, 1, QColor(40, 40, 40));
    PixPtr reference = ScreenImage::decodeGray(png(image));
    PixPtr rgb(pixReadMem(reinterpret_cast<const l_uint8*>(png(image).data()), png(image).size()));
    ASSERT_TRUE(rgb);
    for (l_int32 format : {IFF_JFIF_JPEG, IFF_TIFF_ZIP, IFF_WEBP, IFF_BMP, IFF_PNM}) {
        SCOPED_TRACE(format);
        l_uint8* data = nullptr;
        size_t size = 0;
        ASSERT_EQ(pixWriteMem(&data, &size, rgb.get(), format), 0);
        const std::string bytes(reinterpret_cast<char*>(data), size);
        lept_free(data);
        PixPtr gray = ScreenImage::decodeGray(bytes);
        ASSERT_EQ(pixGetWidth(gray.get()), 6);
        ASSERT_EQ(pixGetDepth(gray.get()), 8);
        for (int x = 0; x < 6; ++x)
            for (int y = 0; y < 2; ++y) {
                l_uint32 expected = 0, got = 0;
                pixGetPixel(reference.get(), x, y, &expected);
                pixGetPixel(gray.get(), x, y, &got);
                EXPECT_NEAR(static_cast<int>(got), static_cast<int>(expected), 12) << x << "," << y;
            }
    }
    // A PNM header of 100000 × 100000 pixels with hardly any data behind it.
    EXPECT_THROW(ScreenImage::decodeGray("P5\n100000 100000\n255\n\x01\x02"), OCRError);
    // GIF is a format Leptonica knows but a screenshot never is.
    l_uint8* gif = nullptr;
    size_t gifSize = 0;
    ASSERT_EQ(pixWriteMem(&gif, &gifSize, rgb.get(), IFF_GIF), 0);
    const std::string gifBytes(reinterpret_cast<char*>(gif), gifSize);
    lept_free(gif);
    EXPECT_THROW(ScreenImage::decodeGray(gifBytes), OCRError);
    EXPECT_THROW(ScreenImage::decodeGray("not an image at all"), OCRError);
}

namespace {

// What the calling thread's `work` writes to standard error (the descriptor, as C libraries
// write it).
std::string standardErrorOf(const std::function<void()>& work) {
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(capture), STDERR_FILENO);
    work();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text(static_cast<size_t>(std::ftell(capture)), '\0');
    std::rewind(capture);
    text.resize(std::fread(text.data(), 1, text.size(), capture));
    std::fclose(capture);
    return text;
}

std::string written(Pix* pix, l_int32 format) {
    l_uint8* data = nullptr;
    size_t size = 0;
    if (pixWriteMem(&data, &size, pix, format) != 0)
        return {};
    std::string bytes(reinterpret_cast<char*>(data), size);
    lept_free(data);
    return bytes;
}

// A baseline 8-bit gray TIFF, uncompressed, with an Orientation tag.
std::string tiff(int width, int height, const std::string& pixels, uint16_t orientation) {
    const uint16_t entries[][2] = {{256, 0}, {257, 0}, {258, 8}, {259, 1}, {262, 1},
                                   {273, 0}, {274, 0}, {277, 1}, {278, 0}, {279, 0}};
    const uint32_t count = std::size(entries), data = 8 + 2 + count * 12 + 4;
    std::string out("II*\0\x08\0\0\0", 8);
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(count, 2);
    for (const auto& [tag, fixed] : entries) {
        const uint32_t value = tag == 256   ? width
                               : tag == 257 ? height
                               : tag == 273 ? data
                               : tag == 274 ? orientation
                               : tag == 278 ? height
                               : tag == 279 ? width * height
                                            : fixed;
        const bool isLong = tag == 273 || tag == 279;
        put(tag, 2);
        put(isLong ? 4 : 3, 2);
        put(1, 4);
        put(value, 4);
    }
    put(0, 4);
    return out + pixels;
}

} // namespace

// A damaged file is refused with our message only: nothing of the decoders' own English reaches
// standard error (a JPEG cut short, stray bytes in its data, a PGM whose maximum is 0).
TEST(ScreenImage, DamagedFilesAreRefusedWithoutTheDecodersWords) {
    PixPtr picture(pixCreate(64, 64, 8));
    pixSetAllArbitrary(picture.get(), 200);
    BOX* box = boxCreate(8, 8, 40, 30);
    pixRenderBox(picture.get(), box, 3, L_CLEAR_PIXELS);
    boxDestroy(&box);
    const std::string jpeg = written(picture.get(), IFF_JFIF_JPEG);
    ASSERT_GT(jpeg.size(), 400u);
    std::string cut = jpeg.substr(0, jpeg.size() / 2);
    const std::string cases[] = {cut, std::string("P5\n4 4\n0\n") + std::string(16, '\0')};
    for (const auto& bytes : cases) {
        std::optional<OCRError> error;
        const auto said = standardErrorOf([&] {
            try {
                ScreenImage::decodeGray(bytes);
            } catch (const OCRError& e) {
                error = e;
            }
        });
        EXPECT_EQ(error, OCRError::invalidImage()) << bytes.substr(0, 2);
        EXPECT_EQ(said, "") << bytes.substr(0, 2);
    }
    // Stray bytes between markers leave a picture worth reading; libjpeg's complaint stays ours.
    std::string stray = jpeg;
    const auto scan = stray.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    stray.insert(scan, "\x01\x02\x03");
    PixPtr read;
    EXPECT_EQ(standardErrorOf([&] { read = ScreenImage::decodeGray(stray); }), "");
    ASSERT_TRUE(read);
    EXPECT_EQ(pixGetWidth(read.get()), 64);
}

// A TIFF that asks to be turned (Orientation 6: its first row is the right-hand column) is read
// as it is shown.
TEST(ScreenImage, ATurnedTiffIsReadTheWayItIsShown) {
    std::string pixels(4 * 2, '\xFF');
    pixels[0] = 0; // stored top left
    PixPtr gray = ScreenImage::decodeGray(tiff(4, 2, pixels, 6));
    ASSERT_TRUE(gray);
    ASSERT_EQ(pixGetWidth(gray.get()), 2);
    ASSERT_EQ(pixGetHeight(gray.get()), 4);
    l_uint32 topRight = 255, topLeft = 0;
    pixGetPixel(gray.get(), 1, 0, &topRight);
    pixGetPixel(gray.get(), 0, 0, &topLeft);
    EXPECT_EQ(topRight, 0u);
    EXPECT_EQ(topLeft, 255u);
}
