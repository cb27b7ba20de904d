/*
 * Creates the website data manager and the web context on top of it once, then hands out the
 * context and fresh settings for views. The ephemeral choice is made at construction and holds for
 * the object's whole life.
 */
#include "app/WebEngine.h"

#include <string>

namespace klv {

WebEngine::WebEngine(bool ephemeral) {
    if (ephemeral) {
        webDataStore = webkit_website_data_manager_new_ephemeral();
    } else {
        const std::string data = std::string(g_get_user_data_dir()) + "/klv-varar/web-data";
        const std::string cache = std::string(g_get_user_cache_dir()) + "/klv-varar/web-cache";
        // The property list is variadic and has to end with the null pointer.
        webDataStore = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                       cache.c_str(), nullptr);
    }
    context_ = webkit_web_context_new_with_website_data_manager(webDataStore);
}

WebEngine::~WebEngine() {
    // This drops only the references held here; GObject frees each object when its last holder
    // lets go.
    g_object_unref(context_);
    g_object_unref(webDataStore);
}

WebKitSettings* WebEngine::newViewSettings() const {
    // Each call creates a separate object whose reference passes to the caller, so changing one
    // view's settings leaves the others alone.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_webgl(settings, TRUE);
    // Test runs have no capture device: the engine's mock microphone and
    // camera stand in, only when the tests ask for them.
    if (g_getenv("KLV_VARAR_MOCK_CAPTURE_DEVICES") != nullptr) {
        webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    }
    return settings;
}

}  // namespace klv
