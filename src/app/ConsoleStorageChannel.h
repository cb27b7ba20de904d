#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace klv {

class ConsoleStorage;

// Carries the console page's local storage to and from the vault's record:
// the user script that seeds the page's storage from the record once per
// launch and reports every change, and the script message handler
// "klvStorage" that takes those reports from pages of the host's origin. It
// is no method of the page's bridge: the page never calls it itself.
class ConsoleStorageChannel {
public:
    ConsoleStorageChannel(ConsoleStorage& storage, std::string origin);
    ~ConsoleStorageChannel();
    ConsoleStorageChannel(const ConsoleStorageChannel&) = delete;
    ConsoleStorageChannel& operator=(const ConsoleStorageChannel&) = delete;

    // `scriptTemplate` (the bundled ConsoleStorage.js) called with this
    // launch's values; for document start in the view given to listen().
    std::string userScript(const std::string& scriptTemplate) const;
    // Takes the reports of the pages `view` shows, while the channel lives.
    void listen(WebKitWebView* view);

private:
    static void onStorageMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* message, gpointer self);

    ConsoleStorage& storage;
    const std::string origin;
    // Marks the page storage this launch has seeded.
    const std::string launchId;
    // Held weakly: the view goes with its window. The manager is held, so
    // the handler can be taken off it whenever the channel goes.
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* manager = nullptr;
};

}  // namespace klv
