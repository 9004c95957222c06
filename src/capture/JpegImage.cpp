#include "capture/JpegImage.h"

#include "model/OCRError.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// jpeglib.h before jerror.h, which needs its types.
#include <jerror.h>
#include <leptonica/allheaders.h>
#include <vector>

namespace JpegImage {
namespace {

struct Errors {
    jpeg_error_mgr manager; // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    bool incomplete = false;
};

Errors& errorsOf(j_common_ptr info) {
    return *reinterpret_cast<Errors*>(info->err);
}

[[noreturn]] void fail(j_common_ptr info) {
    std::longjmp(errorsOf(info).jump, 1);
}

// Warnings are kept off standard error; the two that mean the data ran out make the file
// incomplete. The others (stray bytes between markers) leave a picture worth reading.
void note(j_common_ptr info, int level) {
    Errors& errors = errorsOf(info);
    if (level < 0 &&
        (errors.manager.msg_code == JWRN_JPEG_EOF || errors.manager.msg_code == JWRN_HIT_MARKER))
        errors.incomplete = true;
}

void quiet(j_common_ptr) {}

// libjpeg reports an error by jumping back to the setjmp of the function that called it; only
// libjpeg's own frames and trivially destructible locals lie between the two.
bool readHeader(jpeg_decompress_struct& info, std::string_view bytes) {
    if (setjmp(errorsOf(reinterpret_cast<j_common_ptr>(&info)).jump))
        return false;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        return false;
    info.out_color_space = JCS_GRAYSCALE;
    return true;
}

bool readRows(jpeg_decompress_struct& info, Pix* pix, JSAMPLE* row) {
    if (setjmp(errorsOf(reinterpret_cast<j_common_ptr>(&info)).jump))
        return false;
    jpeg_start_decompress(&info);
    if (info.output_components != 1 ||
        info.output_width != static_cast<JDIMENSION>(pixGetWidth(pix)) ||
        info.output_height != static_cast<JDIMENSION>(pixGetHeight(pix)))
        return false;
    const int wpl = pixGetWpl(pix);
    while (info.output_scanline < info.output_height) {
        l_uint32* line = pixGetData(pix) + static_cast<ptrdiff_t>(info.output_scanline) * wpl;
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            return false;
        for (JDIMENSION x = 0; x < info.output_width; ++x)
            SET_DATA_BYTE(line, x, row[x]);
    }
    jpeg_finish_decompress(&info);
    return true;
}

struct Decompressor {
    jpeg_decompress_struct info{};
    Errors errors{};
    Decompressor() {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = fail;
        errors.manager.emit_message = note;
        errors.manager.output_message = quiet;
        jpeg_create_decompress(&info); // allocates the little it needs with malloc; never fails
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

} // namespace

PixPtr decodeGray(std::string_view bytes) {
    Decompressor jpeg;
    if (!readHeader(jpeg.info, bytes) || jpeg.info.image_width == 0 ||
        jpeg.info.image_height == 0 ||
        static_cast<long long>(jpeg.info.image_width) * jpeg.info.image_height >
            ScreenImage::kMaxPixels)
        throw OCRError::invalidImage();
    PixPtr pix(pixCreate(static_cast<int>(jpeg.info.image_width),
                         static_cast<int>(jpeg.info.image_height), 8));
    if (!pix)
        throw OCRError::invalidImage();
    std::vector<JSAMPLE> row(jpeg.info.image_width);
    if (!readRows(jpeg.info, pix.get(), row.data()) || jpeg.errors.incomplete)
        throw OCRError::invalidImage();
    return pix;
}

} // namespace JpegImage
