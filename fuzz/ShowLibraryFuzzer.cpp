// libFuzzer target: the show library over arbitrary files. Each input's first
// line (up to 64 bytes, any bytes but "/" and NUL) names a file in the shows
// folder, ".klvshow" appended; the rest is both that file's content and a show
// saved through the library.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "vault/ShowLibrary.h"

using klv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const klv::fuzz::ScratchDirectory scratch;
    const std::filesystem::path showsDir = scratch.path() / "Shows";
    std::error_code ignored;
    std::filesystem::remove_all(showsDir, ignored);
    std::filesystem::create_directories(showsDir);
    const klv::ShowLibrary library(scratch.path() / "web", showsDir);

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = std::min(input.find('\n'), input.size());
    const std::string_view name = input.substr(0, std::min<std::size_t>(lineEnd, 64));
    const std::string_view content = lineEnd < input.size() ? input.substr(lineEnd + 1) : std::string_view();
    if (!name.empty() && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos) {
        klv::fuzz::writeFile(showsDir / (std::string(name) + ".klvshow"), content);
    }

    const std::optional<std::string> slug = library.saveVaultShow(content);
    const klv::Dict parsed = klv::Dict::parse(content, nullptr, false);
    // Every JSON object is a show the library keeps; nothing else is.
    check(slug.has_value() == parsed.is_object());
    if (slug) {
        // A saved show lands inside the shows folder under a plain name and
        // reads back as what was saved.
        check(!slug->empty() && *slug != "." && *slug != ".." && slug->find('/') == std::string::npos);
        const std::filesystem::path saved = showsDir / (*slug + ".klvshow");
        check(std::filesystem::is_regular_file(saved));
        const std::vector<klv::Dict> shows = library.listVaultShows();
        check(std::find(shows.begin(), shows.end(), parsed) != shows.end());
    }
    for (const klv::Dict& show : library.listVaultShows()) check(show.is_object());
    check(library.vaultShowCount() >= 0);
    return 0;
}
