// libFuzzer target: the application version comparison. Each input is two
// version texts separated by the first NUL byte (the whole input is compared
// with itself when there is none).
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "vault/AppVersion.h"

using klv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t separator = input.find('\0');
    const std::string_view latest = input.substr(0, separator);
    const std::string_view current = separator == std::string_view::npos ? latest : input.substr(separator + 1);

    // An order: never newer than itself, never newer both ways.
    check(!klv::isNewerVersion(latest, latest));
    check(!(klv::isNewerVersion(latest, current) && klv::isNewerVersion(current, latest)));
    // A trailing ".0" names the same version.
    const std::string padded = std::string(latest) + ".0";
    check(klv::isNewerVersion(padded, current) == klv::isNewerVersion(latest, current));
    return 0;
}
