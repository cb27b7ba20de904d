#include "display/PageContent.h"

#include "common/JsonLiteral.h"
#include "display/HostOrigin.h"

namespace klv {

namespace {

// A page may post values nested thousands deep; what lies below any real
// message's depth is left out, and the message is still answered.
std::optional<Dict> dictOfPageJson(const char* json) {
    if (json == nullptr) return std::nullopt;
    Dict parsed = parseBoundedJson(json);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// The engine's URL patterns name a scheme and a host, not a port.
std::string allowListPattern(const std::string& origin) {
    const std::size_t hostStart = origin.find("://") + 3;
    const std::size_t portStart = origin.find(':', hostStart);
    return origin.substr(0, portStart) + "/*";
}

// The page's bridge posts its messages as JSON text; a value of any other kind
// is read as the engine encodes it.
std::optional<Dict> bridgeMessageBody(JSCValue* value) {
    if (value == nullptr || !jsc_value_is_string(value)) return dictOfJavascriptValue(value);
    g_autofree char* text = jsc_value_to_string(value);
    return dictOfPageJson(text);
}

}  // namespace

std::optional<Dict> dictOfJavascriptValue(JSCValue* value) {
    if (value == nullptr) return std::nullopt;
    g_autofree char* json = jsc_value_to_json(value, 0);
    return dictOfPageJson(json);
}

PageContent::PageContent(std::string origin, const std::vector<std::string>& userScripts,
                         MessageHandler onBridgeMessage)
    : origin_(std::move(origin)), onBridgeMessage(std::move(onBridgeMessage)) {
    manager_ = webkit_user_content_manager_new();
    if (this->onBridgeMessage) {
        g_signal_connect(manager_, "script-message-received::klvVarar", G_CALLBACK(onScriptMessage), this);
        webkit_user_content_manager_register_script_message_handler(manager_, "klvVarar");
    }
    const std::string pattern = allowListPattern(origin_);
    const char* const allowList[] = {pattern.c_str(), nullptr};
    for (const std::string& source : userScripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
        webkit_user_content_manager_add_script(manager_, script);
        webkit_user_script_unref(script);
    }
}

PageContent::~PageContent() {
    if (page_) page_->close();
    if (view_ != nullptr) {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    g_signal_handlers_disconnect_by_data(manager_, this);
    g_object_unref(manager_);
}

void PageContent::watch(WebKitWebView* view) {
    view_ = view;
    // A popup's content goes with its view, after the view's dispose.
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    page_ = std::make_shared<PageChannel>([view](const std::string& script) {
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
}

// The messages of the view's pages arrive in order with its load events: what
// comes after the commit is the new page's.
void PageContent::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageContent*>(self)->page_->loadCommitted();
}

bool PageContent::showsPageOfOrigin() {
    const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    if (uri == nullptr) return false;
    if (checkedUri != uri) {
        checkedUri = uri;
        checkedUriIsOfOrigin = isPageOfOrigin(checkedUri, origin_);
    }
    return checkedUriIsOfOrigin;
}

void PageContent::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
    auto* content = static_cast<PageContent*>(self);
    if (!content->showsPageOfOrigin()) return;
    if (std::optional<Dict> body = bridgeMessageBody(webkit_javascript_result_get_js_value(message))) {
        content->onBridgeMessage(*body, content->page_);
    }
}

}  // namespace klv
