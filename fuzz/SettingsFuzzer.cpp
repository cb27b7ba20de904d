// libFuzzer target: the settings reader. Each input is the whole text of
// settings.json; whatever it holds, the settings read from it are usable and
// reading the same file twice gives the same settings.
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "vault/VaultSettings.h"

using klv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const klv::fuzz::ScratchDirectory scratch;
    const std::filesystem::path settingsPath = scratch.path() / "settings.json";
    klv::fuzz::writeFile(settingsPath, std::string_view(reinterpret_cast<const char*>(data), size));

    const klv::VaultSettings first(settingsPath);
    const klv::ArtNetConfig lighting = first.artNetConfig();
    check(lighting == lighting.sanitized());
    check(first.preferredDisplayId() != std::optional<std::uint32_t>(0));

    const klv::VaultSettings second(settingsPath);
    check(second.artNetConfig() == lighting);
    check(second.offlineMode() == first.offlineMode());
    check(second.lanRemoteEnabled() == first.lanRemoteEnabled());
    check(second.preferredDisplayId() == first.preferredDisplayId());
    return 0;
}
