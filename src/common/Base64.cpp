/*
 * Encodes bytes as Base64, turning each group of three into four characters and padding a shorter
 * last group.
 */
#include "common/Base64.h"

namespace Base64 {

std::string encode(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Four characters per started group: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the casts, bytes from 0x80 up could be negative and spill into the other bits.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        text += alphabet[v >> 18 & 63];
        text += alphabet[v >> 12 & 63];
        text += alphabet[v >> 6 & 63];
        text += alphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // One byte left gives two characters and "==", two give three and "=": "M" becomes "TQ==",
    // "Ma" becomes "TWE=".
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text += alphabet[v >> 18 & 63];
        text += alphabet[v >> 12 & 63];
        text += rest == 2 ? alphabet[v >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

} // namespace Base64
