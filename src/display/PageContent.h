#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/PageChannel.h"
#include "common/Dict.h"

namespace klv {

// The JSON value of a script result or a posted message, when it is JSON.
std::optional<Dict> dictOfJavascriptValue(JSCValue* value);

// What the host adds to the pages of one web view: user scripts at document
// start in the top frame, and optionally the bridge's message handler
// "klvVarar". Both are held to the host's own origin: the scripts are only
// injected into its pages, and a message is only handed on while the view
// shows one of its pages, checked for every message, so a page of any other
// origin that the view is led to cannot reach the bridge. Each message goes
// out with the view's page channel, which takes the answer back to the page
// load that sent it.
class PageContent {
public:
    using MessageHandler = std::function<void(const Dict& body, const std::shared_ptr<PageChannel>& from)>;

    // No handler: the view's pages get no bridge.
    PageContent(std::string origin, const std::vector<std::string>& userScripts, MessageHandler onBridgeMessage);
    ~PageContent();
    PageContent(const PageContent&) = delete;
    PageContent& operator=(const PageContent&) = delete;

    WebKitUserContentManager* manager() const { return manager_; }
    const std::string& origin() const { return origin_; }
    // The view whose page must be of the origin; set once it is made.
    void watch(WebKitWebView* view);
    // The way into the view's page; set by watch().
    const std::shared_ptr<PageChannel>& page() const { return page_; }

private:
    static void onScriptMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* message, gpointer self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    bool showsPageOfOrigin();

    const std::string origin_;
    const MessageHandler onBridgeMessage;
    WebKitUserContentManager* manager_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::shared_ptr<PageChannel> page_;
    // The verdict on the last address the view showed: a page posts many
    // messages from one address, and parsing it for each would cost more
    // than answering some of them.
    std::string checkedUri;
    bool checkedUriIsOfOrigin = false;
};

}  // namespace klv
