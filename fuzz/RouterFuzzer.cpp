// libFuzzer target: the request head parser, the router and the range rules.
// Each input is one raw request (head, blank line, body), routed once as
// from the loopback listener and once as from the LAN listener, over a small
// web root and vault in a temporary directory.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "server/ByteRange.h"
#include "server/FileResolver.h"
#include "server/FileResponder.h"
#include "server/HttpHead.h"
#include "server/RequestRouter.h"
#include "vault/VararVault.h"

namespace {

void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

struct Fixture {
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "klv-fuzz-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        const std::filesystem::path web = root / "web";
        writeFile(web / "visuals.html", "<html></html>");
        writeFile(web / "visuals" / "remote.html", "<html></html>");
        writeFile(web / "visuals" / "js" / "remote.js", "remote();");
        writeFile(web / "visuals" / "js" / "config.js", "{file: 'music/a.mp3'}");
        writeFile(web / "visuals" / "shows" / "demo.klvshow", "{}");
        writeFile(web / "music" / "a.mp3", "ID3");
        writeFile(web / "img" / "zendal-logo.webp", "RIFF");
        writeFile(root / "vault" / "Media" / "clip.webm", "WEBM");
        std::filesystem::create_directories(root / "vault" / "Audio" / "folder.mp3");
        writeFile(root / "secret.txt", "outside");
        vault = std::make_unique<klv::VararVault>(klv::VararVault::Options{web, root / "vault"});
        files = std::make_unique<klv::FileResolver>(web, *vault);
        router = std::make_unique<klv::RequestRouter>(*files, *vault);
        webPrefix = web.string() + "/";
        vaultPrefix = (root / "vault").string() + "/";
    }
    ~Fixture() {
        router.reset();
        files.reset();
        vault.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path root;
    std::unique_ptr<klv::VararVault> vault;
    std::unique_ptr<klv::FileResolver> files;
    std::unique_ptr<klv::RequestRouter> router;
    std::string webPrefix;
    std::string vaultPrefix;
};

void check(bool condition) {
    if (!condition) abort();
}

// Every range the parser gives lies inside the file, and an open-ended one
// is at most 4 MiB long.
void checkRange(std::string_view value, std::int64_t size) {
    std::optional<klv::ByteRange> range = klv::parseByteRange(value, size);
    if (!range) return;
    check(range->start >= 0 && range->start <= range->end && range->end < size);
    if (value.ends_with('-')) check(range->length() <= klv::maxOpenEndedRange);
    check(!klv::fileResponseHead("text/plain", size, range).empty());
}

void checkRoute(const Fixture& fixture, const klv::Route& route, bool isLanOnly) {
    if (const auto* file = std::get_if<klv::FileAnswer>(&route)) {
        // A file route never leaves the web root or the vault, and never names
        // a directory of the web root.
        const std::string path = file->file.string();
        check(path.starts_with(fixture.webPrefix) || (!isLanOnly && path.starts_with(fixture.vaultPrefix)));
        check(file->method == "GET" || file->method == "HEAD");
        for (std::int64_t size : {std::int64_t{0}, std::int64_t{1}, std::int64_t{10}, std::int64_t{10485760},
                                  INT64_MAX}) {
            checkRange(file->rangeValue, size);
        }
    }
    if (const auto* action = std::get_if<klv::RemoteActionAnswer>(&route)) check(!action->action.empty());
    if (const auto* simple = std::get_if<klv::SimpleAnswer>(&route)) check(!simple->status.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture fixture;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t headEnd = input.find("\r\n\r\n");
    const std::string_view head = input.substr(0, headEnd);
    const std::string_view body = headEnd == std::string_view::npos ? std::string_view() : input.substr(headEnd + 4);

    klv::parseContentLength(head);
    for (bool isLanOnly : {false, true}) {
        checkRoute(fixture, fixture.router->route(head, body, isLanOnly, 49152), isLanOnly);
    }
    checkRange(head, 10);
    return 0;
}
