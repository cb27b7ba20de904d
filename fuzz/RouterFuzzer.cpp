// libFuzzer target: the request head parser, the router and the range rules.
// Each input is one raw request (head, blank line, body), routed once as
// from the loopback listener and once as from the LAN listener, over a small
// web root and vault in a temporary directory. The text "@KEY@" in an input
// stands for the host's pairing key.
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "server/ByteRange.h"
#include "server/FileResolver.h"
#include "server/FileResponder.h"
#include "server/HttpHead.h"
#include "server/RemotePairing.h"
#include "server/RequestRouter.h"
#include "vault/VararVault.h"

namespace {

using klv::fuzz::check;
using klv::fuzz::writeFile;

struct Fixture {
    Fixture() {
        const std::filesystem::path& root = scratch.path();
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
        router = std::make_unique<klv::RequestRouter>(*files, *vault, pairing);
        webPrefix = web.string() + "/";
        vaultPrefix = (root / "vault").string() + "/";
    }

    klv::fuzz::ScratchDirectory scratch;
    klv::RemotePairing pairing;
    std::unique_ptr<klv::VararVault> vault;
    std::unique_ptr<klv::FileResolver> files;
    std::unique_ptr<klv::RequestRouter> router;
    std::string webPrefix;
    std::string vaultPrefix;
};

// Every range the parser gives lies inside the file, and an open-ended one
// is at most 4 MiB long.
void checkRange(std::string_view value, std::int64_t size) {
    std::optional<klv::ByteRange> range = klv::parseByteRange(value, size);
    if (!range) return;
    check(range->start >= 0 && range->start <= range->end && range->end < size);
    if (value.ends_with('-')) check(range->length() <= klv::maxOpenEndedRange);
    check(!klv::fileResponseHead("text/plain", size, range).empty());
}

// From the LAN, only a request that carries the pairing key reads the
// remote state or posts an action.
void checkPairing(const Fixture& fixture, const klv::Route& route, std::string_view head, bool isLanOnly) {
    const bool remoteAnswer =
        std::holds_alternative<klv::RemoteStateAnswer>(route) || std::holds_alternative<klv::RemoteActionAnswer>(route);
    if (isLanOnly && remoteAnswer) check(head.find(fixture.pairing.key()) != std::string_view::npos);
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
    std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = text.find("@KEY@"); at != std::string::npos; at = text.find("@KEY@", at)) {
        text.replace(at, 5, fixture.pairing.key());
    }
    const std::string_view input(text);
    const std::size_t headEnd = input.find("\r\n\r\n");
    const std::string_view head = input.substr(0, headEnd);
    const std::string_view body = headEnd == std::string_view::npos ? std::string_view() : input.substr(headEnd + 4);

    klv::parseContentLength(head);
    for (bool isLanOnly : {false, true}) {
        const klv::Route route = fixture.router->route(head, body, isLanOnly, 49152);
        checkRoute(fixture, route, isLanOnly);
        checkPairing(fixture, route, head, isLanOnly);
    }
    checkRange(head, 10);
    return 0;
}
