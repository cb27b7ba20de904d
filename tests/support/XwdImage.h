#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace klv::test {

// A screenshot written by `xwd` (X Window Dump, a 24- or 32-bit TrueColor
// or DirectColor image), as 0xRRGGBB pixels row by row.
struct XwdImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    // Nothing when the file is not such an image.
    static std::optional<XwdImage> read(const std::filesystem::path& file);

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // The pixels within `tolerance` of `colour` in each channel.
    std::size_t count(std::uint32_t colour, int tolerance = 8) const;
};

// The smallest rectangle that holds every pixel of `colour` (within the same
// tolerance), all zero when there is none.
struct PixelBounds {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
PixelBounds boundsOf(const XwdImage& image, std::uint32_t colour, int tolerance = 8);

}  // namespace klv::test
