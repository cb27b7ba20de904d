/*
 * Decodes a window dump into plain pixels and searches them by colour. The read step checks the
 * header words and the sizes they imply before it builds any pixel, then uses the image's own byte
 * order and channel masks to bring each pixel into one layout. Counting and bounding therefore
 * compare colours without knowing how the dump was stored, and both share one per-channel
 * tolerance test.
 */
#include "support/XwdImage.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace klv::test {
namespace {

// The header's fields are 32-bit big-endian words, in this order.
enum HeaderField {
    headerSize, fileVersion, pixmapFormat, pixmapDepth, pixmapWidth, pixmapHeight, xOffset, byteOrder,
    bitmapUnit, bitmapBitOrder, bitmapPad, bitsPerPixel, bytesPerLine, visualClass, redMask, greenMask,
    // Set by hand, since the header has five more words after colourCount that nothing here reads.
    // It makes the shortest acceptable file 25 * 4 = 100 bytes.
    blueMask, bitsPerRgb, colormapEntries, colourCount, fieldCount = 25,
};
constexpr std::uint32_t zPixmap = 2;
constexpr std::uint32_t trueColor = 4;
// A root window of Xvfb may be DirectColor, whose colormap Xvfb leaves the
// identity: its pixels read as TrueColor ones.
constexpr std::uint32_t directColor = 5;
constexpr std::size_t colourEntrySize = 12;

std::uint32_t bigEndian(const unsigned char* bytes) {
    // The first byte is widened before the shift, because as a promoted int a value of 0x80 or
    // more would run into the sign bit.
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask) {
    // Moves the masked bits down to bit 0: pixel 0x123456 with mask 0xff00 gives 0x3400 >> 8 =
    // 0x34. An empty mask has 32 trailing zeros, and shifting a 32-bit value that far is
    // undefined, hence the early 0.
    return mask == 0 ? 0 : (pixel & mask) >> std::countr_zero(mask);
}

bool near(std::uint32_t pixel, std::uint32_t colour, int tolerance) {
    for (int shift : {16, 8, 0}) {
        // Subtracted as int so that a darker pixel gives a negative difference instead of
        // wrapping. The limit is inclusive: with tolerance 8, 0x18 matches 0x10 and 0x19 does not.
        const int difference = int((pixel >> shift) & 0xff) - int((colour >> shift) & 0xff);
        if (std::abs(difference) > tolerance) return false;
    }
    return true;
}

}  // namespace

std::optional<XwdImage> XwdImage::read(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    // A file that cannot be opened yields no bytes and so fails the length check below.
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(stream), {}};
    if (bytes.size() < fieldCount * 4) return std::nullopt;
    std::uint32_t header[fieldCount];
    for (int field = 0; field < fieldCount; ++field) header[field] = bigEndian(&bytes[field * 4]);
    const std::uint32_t bits = header[bitsPerPixel];
    if (header[fileVersion] != 7 || header[pixmapFormat] != zPixmap || (header[visualClass] != trueColor && header[visualClass] != directColor) ||
        (bits != 24 && bits != 32)) {
        return std::nullopt;
    }
    XwdImage image;
    image.width = static_cast<int>(header[pixmapWidth]);
    image.height = static_cast<int>(header[pixmapHeight]);
    // Pixels start after the header and the colour table: a headerSize of 107 with 256 colours
    // gives 107 + 256 * 12 = 3179.
    const std::size_t start = header[headerSize] + std::size_t(header[colourCount]) * colourEntrySize;
    const std::size_t line = header[bytesPerLine];
    // Rows may be padded, so a row may be longer than its pixels but not shorter: five 24-bit
    // pixels need 120 bits, which a 16-byte row (128 bits) holds.
    if (start + line * image.height > bytes.size() || line * 8 < std::size_t(image.width) * bits) return std::nullopt;
    const bool mostSignificantFirst = header[byteOrder] == 1;
    const std::size_t pixelBytes = bits / 8;
    image.pixels.reserve(std::size_t(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* at = &bytes[start + y * line + x * pixelBytes];
            std::uint32_t pixel = 0;
            for (std::size_t index = 0; index < pixelBytes; ++index) {
                // For four bytes stored most significant first, index 0 gets significance 3 and is
                // shifted by 24; in the other order it is shifted by 0.
                const std::size_t significance = mostSignificantFirst ? pixelBytes - 1 - index : index;
                pixel |= std::uint32_t(at[index]) << (8 * significance);
            }
            // Puts the channels in red, green, blue order wherever the masks had them, and drops
            // bits outside the masks, such as a padding byte.
            image.pixels.push_back(channel(pixel, header[redMask]) << 16 | channel(pixel, header[greenMask]) << 8 |
                                   channel(pixel, header[blueMask]));
        }
    }
    return image;
}

std::size_t XwdImage::count(std::uint32_t colour, int tolerance) const {
    return std::count_if(pixels.begin(), pixels.end(),
                         [&](std::uint32_t pixel) { return near(pixel, colour, tolerance); });
}

PixelBounds boundsOf(const XwdImage& image, std::uint32_t colour, int tolerance) {
    // The box starts inside out, so the first match sets all four edges, and a right edge still at
    // -1 means nothing matched.
    int left = image.width;
    int top = image.height;
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!near(image.at(x, y), colour, tolerance)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    // Both edges are inclusive, hence the + 1: matches from x = 3 to x = 7 are 5 wide.
    return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace klv::test
