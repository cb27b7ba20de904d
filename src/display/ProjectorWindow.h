#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/DisplayLayout.h"
#include "display/PageContent.h"

namespace klv {

// Adds a window of the host to the running application, so that its menu
// keys work there and the Window menu lists it.
void joinApplication(GtkWindow* window);

// Where and how the projector window is shown.
struct ProjectorPlacement {
    enum class Kind {
        fullscreen,        // borderless, covering the monitor (`frame`); above, on every workspace on X11
        windowed,          // titled, normal level, at `frame`
        windowedCentred,   // titled, normal level, centred where it is
    };
    Kind kind = Kind::windowedCentred;
    DisplayRect frame;
    int monitorNumber = -1;  // GDK's number of the target monitor
};

// The audience-facing window: one web view on the projector page, sharing
// the console's web context, so both pages share their storage.
class ProjectorWindow {
public:
    struct Callbacks {
        std::function<void()> onLoadFinished;
        // The user closed the window; the owner ends it with close().
        std::function<void()> onCloseRequested;
    };

    ProjectorWindow(WebKitWebContext* context, WebKitSettings* settings, const std::string& origin,
                    const ProjectorPlacement& initial, Callbacks callbacks);
    ~ProjectorWindow();
    ProjectorWindow(const ProjectorWindow&) = delete;
    ProjectorWindow& operator=(const ProjectorWindow&) = delete;

    void place(const ProjectorPlacement& placement);
    void load(const std::string& url);
    // Full screen comes forward without taking the focus; windowed, it does.
    void present(bool fullscreen);
    void evaluate(const std::string& script);
    // Takes the window off the screen and empties its page, which stops its
    // media, at once: destroying it waits for a later turn, which never comes
    // when the application is quitting.
    void withdraw();

    GtkWindow* window() const { return GTK_WINDOW(window_); }
    WebKitWebView* webView() const { return webView_; }

private:
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean onDeleteEvent(GtkWidget* window, GdkEvent* event, gpointer self);

    const Callbacks callbacks;
    PageContent content;
    GtkWidget* window_ = nullptr;
    WebKitWebView* webView_ = nullptr;
};

}  // namespace klv
