/*
 * Looks up a GResource entry below a fixed path prefix and copies it into a string, so the
 * looked-up bytes can be released before returning.
 */
#include "app/Resources.h"

#include <gio/gio.h>

namespace klv {

std::string bundledResourceText(const std::string& name) {
    const std::string path = "/io/klvvarar/Varar/" + name;
    GBytes* bytes = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data, size);
    g_bytes_unref(bytes);
    return text;
}

}  // namespace klv
