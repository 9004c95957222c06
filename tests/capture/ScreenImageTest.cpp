#include "capture/ScreenImage.h"

#include "model/OCRError.h"

#include <QBuffer>
#include <QImage>
#include <cstdlib>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <png.h>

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
