#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Dict.h"
#include "display/PageContent.h"

namespace klv {

class WebEngine;

// The console window: one web view showing the console page, the bridge's
// message handler "klvVarar" and the user scripts injected at document start
// (in their order), both only for pages of the host's own `origin`.
class ConsoleWindow {
public:
    struct Callbacks {
        PageContent::MessageHandler onBridgeMessage;
        std::function<void()> onLoadFinished;
        std::function<void()> onCloseRequested;
    };
    using EvaluationResult = std::function<void(std::optional<Dict> result, std::optional<std::string> error)>;

    ConsoleWindow(GtkApplication* application, const WebEngine& engine, const std::string& origin,
                  const std::vector<std::string>& userScripts, Callbacks callbacks);
    ~ConsoleWindow();
    ConsoleWindow(const ConsoleWindow&) = delete;
    ConsoleWindow& operator=(const ConsoleWindow&) = delete;

    void load(const std::string& url);
    // The page's answer to `script`, or why there is none.
    void evaluate(const std::string& script, EvaluationResult completion);
    void present();
    void setSubtitle(const std::string& subtitle);

    GtkWindow* window() const { return GTK_WINDOW(window_); }
    WebKitWebView* webView() const { return webView_; }
    // The way into the console's page, for statements and answers.
    const std::shared_ptr<PageChannel>& page() const { return content.page(); }

private:
    // The first size: as large as the console likes, within the monitor it
    // opens on (the primary one). Before the window is first shown.
    void fitToFirstMonitor();
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self);
    static gboolean onDeleteEvent(GtkWidget* window, GdkEvent* event, gpointer self);

    const Callbacks callbacks;
    GtkWidget* window_ = nullptr;
    GtkWidget* headerBar = nullptr;
    PageContent content;
    WebKitWebView* webView_ = nullptr;
    bool loadFailed = false;
};

}  // namespace klv
