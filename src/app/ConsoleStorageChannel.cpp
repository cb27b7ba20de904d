/*
 * Links the page's local storage with the stored record in both directions. userScript writes the
 * record into a script for the page, and listen connects the handler through which the page's
 * changes come back to onStorageMessage, which checks the sender's origin and the message before
 * it applies them to the storage.
 */
#include "app/ConsoleStorageChannel.h"

#include "common/JsonLiteral.h"
#include "display/HostOrigin.h"
#include "vault/ConsoleStorage.h"

namespace klv {
namespace {

constexpr const char* handlerName = "klvStorage";

std::string newLaunchId() {
    g_autofree char* id = g_uuid_string_random();
    return id;
}

}  // namespace

ConsoleStorageChannel::ConsoleStorageChannel(ConsoleStorage& storage, std::string origin)
    : storage(storage), origin(std::move(origin)), launchId(newLaunchId()) {}

// `manager` is null when listen was never called. The weak pointer must be removed while the view
// lives, or the view would later write null into freed memory.
ConsoleStorageChannel::~ConsoleStorageChannel() {
    if (view != nullptr) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    if (manager == nullptr) return;
    g_signal_handlers_disconnect_by_data(manager, this);
    webkit_user_content_manager_unregister_script_message_handler(manager, handlerName);
    g_object_unref(manager);
}

std::string ConsoleStorageChannel::userScript(const std::string& scriptTemplate) const {
    Dict items = nullptr;
    // No record gives null, while an empty record gives an empty array, so the script can tell
    // them apart. A record with "a" set to "1" gives [["a","1"]].
    if (const auto& record = storage.launchItems()) {
        items = Dict::array();
        for (const auto& [key, value] : *record) items.push_back({key, value});
    }
    // The template is called directly, so it must be an expression that yields a function, with no
    // semicolon at its end.
    return scriptTemplate + "(" + jsonLiteral(origin) + ", " + jsonLiteral(launchId) + ", " + jsonLiteral(items) +
           ");\n";
}

void ConsoleStorageChannel::listen(WebKitWebView* webView) {
    view = webView;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)));
    const std::string signal = std::string("script-message-received::") + handlerName;
    // Connected before the handler is registered, so that no message can arrive without a
    // receiver.
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(onStorageMessage), this);
    webkit_user_content_manager_register_script_message_handler(manager, handlerName);
}

void ConsoleStorageChannel::onStorageMessage(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                             gpointer self) {
    auto* channel = static_cast<ConsoleStorageChannel*>(self);
    const char* uri = channel->view != nullptr ? webkit_web_view_get_uri(channel->view) : nullptr;
    // Checks the address the view shows when the message arrives; with the view gone or on another
    // origin the report is dropped.
    if (uri == nullptr || !isPageOfOrigin(uri, channel->origin)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (value == nullptr || !jsc_value_is_string(value)) return;
    g_autofree char* text = jsc_value_to_string(value);
    const Dict change = parseBoundedJson(text);
    // Text that does not parse comes back as a discarded value and leaves the storage as it was.
    if (!change.is_discarded()) channel->storage.apply(change);
}

}  // namespace klv
