#include "platform/linux/MaimScreenshot.h"

#include "platform/linux/ScreenshotToolRun.h"
#include "platform/linux/SelectionLook.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace {

// With no tolerance a click without a drag is a rectangle of a pixel or two, never text: no
// selection. Reads only the PNG header that maim wrote.
bool isAClick(const std::filesystem::path& image) {
    constexpr int kMinimumSide = 3;
    std::array<unsigned char, 24> header{};
    std::ifstream in(image, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size()))
        return false; // not a PNG header: left to the decoder's message
    auto side = [&](size_t at) {
        return uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 |
               uint32_t(header[at + 2]) << 8 | uint32_t(header[at + 3]);
    };
    return side(16) < kMinimumSide || side(20) < kMinimumSide;
}

} // namespace

bool MaimScreenshot::select(const Request& request) {
    // -s: drag a rectangle; -t 0: a click without a drag is not the window under the pointer;
    // -u: leave the pointer out; -f png: whatever the file is called.
    const bool written =
        ScreenshotToolRun::run(maim_,
                               {"-s", "-t", "0", "-u", "-b", SelectionLook::kMaimBorderWidth, "-c",
                                SelectionLook::kMaimColour, "-f", "png", request.image.string()},
                               request, request.timeLimit)
            .status == 0;
    if (written && isAClick(request.image)) {
        std::error_code ignored;
        std::filesystem::remove(request.image, ignored);
        return false;
    }
    return written;
}
