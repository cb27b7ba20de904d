/*
 * Looks up controls of a running process through the AT-SPI accessibility tree. Both queries find
 * the process's application object on the desktop, clear its cache and walk the tree depth first,
 * with one visit counter per query that cuts off the walk. One walk stops at the first shown match
 * that has an area and gives its centre; the other gathers the text of matching subtrees. An
 * object that vanishes during the walk reads as absent, so an empty result may be temporary.
 */
#include "support/AccessibleControls.h"

#include <atspi/atspi.h>

#include <memory>
#include <mutex>

namespace klv::test {
namespace {

// Gives back the reference that a tree call handed over; unique_ptr skips the deleter for null, so
// no check is needed here.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Accessible = std::unique_ptr<AtspiAccessible, ObjectUnref>;

// A console page has a few hundred accessible objects; the bound keeps a
// runaway tree from stalling a test.
constexpr int maxVisitedObjects = 5000;

// The names cross over: alert becomes NOTIFICATION, while messageDialog becomes ALERT. The switch
// has no default, which lets the compiler warn about a role left out.
AtspiRole atspiRole(ControlRole role) {
    switch (role) {
        case ControlRole::button:
            return ATSPI_ROLE_PUSH_BUTTON;
        case ControlRole::toggleButton:
            return ATSPI_ROLE_TOGGLE_BUTTON;
        case ControlRole::entry:
            return ATSPI_ROLE_ENTRY;
        case ControlRole::alert:
            // The web engine shows an element of role "alert" as a notification.
            return ATSPI_ROLE_NOTIFICATION;
        case ControlRole::tab:
            return ATSPI_ROLE_PAGE_TAB;
        case ControlRole::page:
            return ATSPI_ROLE_DOCUMENT_WEB;
        case ControlRole::label:
            return ATSPI_ROLE_LABEL;
        case ControlRole::messageDialog:
            return ATSPI_ROLE_ALERT;
    }
    return ATSPI_ROLE_INVALID;
}

// Calls into the tree may fail while the page changes; a failure counts as
// "not there", and the caller asks again.
template <typename Call>
auto withoutError(Call call) {
    // The error is freed and dropped; what remains is the call's own failure value, such as a null
    // pointer, or a child count that makes the loops run zero times.
    GError* error = nullptr;
    auto result = call(&error);
    if (error != nullptr) g_error_free(error);
    return result;
}

bool isShowing(AtspiAccessible* object) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    if (states == nullptr) return false;
    const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    g_object_unref(states);
    return showing;
}

std::optional<ScreenPoint> centreOf(AtspiAccessible* object) {
    AtspiComponent* component = atspi_accessible_get_component_iface(object);
    if (component == nullptr) return std::nullopt;
    AtspiRect* rect = withoutError(
        [&](GError** error) { return atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, error); });
    g_object_unref(component);
    if (rect == nullptr) return std::nullopt;
    std::optional<ScreenPoint> centre;
    // An object without an area has no point to click, so it yields nothing. Halves round down: x
    // 100 and width 25 give 112.
    if (rect->width > 0 && rect->height > 0) centre = ScreenPoint{rect->x + rect->width / 2, rect->y + rect->height / 2};
    g_free(rect);
    return centre;
}

bool hasName(AtspiAccessible* object, std::string_view name) {
    gchar* text = withoutError([&](GError** error) { return atspi_accessible_get_name(object, error); });
    // An exact, case-sensitive comparison; a name that couldn't be read matches nothing, not even
    // an empty name.
    const bool same = text != nullptr && name == text;
    g_free(text);
    return same;
}

std::optional<ScreenPoint> findBelow(AtspiAccessible* object, AtspiRole role, std::string_view name, int& visited) {
    // The counter is shared by all branches, so the bound applies to the whole walk: object 5000
    // is still examined, object 5001 is not.
    if (++visited > maxVisitedObjects) return std::nullopt;
    if (withoutError([&](GError** error) { return atspi_accessible_get_role(object, error); }) == role &&
        hasName(object, name) && isShowing(object)) {
        // A match without an area doesn't end the search; its children and later siblings are
        // still tried.
        if (auto centre = centreOf(object)) return centre;
    }
    const int children = withoutError([&](GError** error) { return atspi_accessible_get_child_count(object, error); });
    for (int index = 0; index < children; ++index) {
        Accessible child(
            withoutError([&](GError** error) { return atspi_accessible_get_child_at_index(object, index, error); }));
        // The page may have lost this child since the count was taken; the others are still worth
        // visiting.
        if (!child) continue;
        if (auto centre = findBelow(child.get(), role, name, visited)) return centre;
    }
    return std::nullopt;
}

// Every text and name in the object's subtree, joined: enough to tell one
// message from another.
std::string textOf(AtspiAccessible* object, int& visited) {
    if (++visited > maxVisitedObjects) return {};
    std::string result;
    // Takes ownership of the piece and frees it even when it is skipped. U+FFFC stands for an
    // embedded object, so a text of nothing else says nothing.
    auto add = [&](gchar* piece) {
        if (piece != nullptr && piece[0] != '\0' && std::string_view(piece) != "\uFFFC") {
            if (!result.empty()) result += " ";
            result += piece;
        }
        g_free(piece);
    };
    if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
        add(withoutError([&](GError** error) { return atspi_text_get_text(text, 0, -1, error); }));
        g_object_unref(text);
    }
    // Added after the text even when both are equal: an object with text and name "Saved" gives
    // "Saved Saved".
    add(withoutError([&](GError** error) { return atspi_accessible_get_name(object, error); }));
    const int children = withoutError([&](GError** error) { return atspi_accessible_get_child_count(object, error); });
    for (int index = 0; index < children; ++index) {
        Accessible child(
            withoutError([&](GError** error) { return atspi_accessible_get_child_at_index(object, index, error); }));
        if (!child) continue;
        const std::string below = textOf(child.get(), visited);
        if (below.empty()) continue;
        if (!result.empty()) result += " ";
        result += below;
    }
    return result;
}

void collectTexts(AtspiAccessible* object, AtspiRole role, std::vector<std::string>& texts, int& visited) {
    if (++visited > maxVisitedObjects) return;
    if (withoutError([&](GError** error) { return atspi_accessible_get_role(object, error); }) == role &&
        isShowing(object)) {
        // The whole subtree goes into one entry, and the return keeps a nested object of the same
        // role from being listed a second time.
        texts.push_back(textOf(object, visited));
        return;
    }
    const int children = withoutError([&](GError** error) { return atspi_accessible_get_child_count(object, error); });
    for (int index = 0; index < children; ++index) {
        Accessible child(
            withoutError([&](GError** error) { return atspi_accessible_get_child_at_index(object, index, error); }));
        if (child) collectTexts(child.get(), role, texts, visited);
    }
}

}  // namespace

AccessibleControls::AccessibleControls(pid_t pid) : pid(pid) {
    static std::once_flag connected;
    // AT-SPI is initialised once for the test process, however many instances are made; the
    // watched process is looked up later, by the queries.
    std::call_once(connected, [] { atspi_init(); });
}

namespace {

// The process's application object, its cache cleared; none when the process
// has no accessibility tree (yet).
Accessible applicationOf(pid_t pid) {
    Accessible desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    const int applications =
        withoutError([&](GError** error) { return atspi_accessible_get_child_count(desktop.get(), error); });
    for (int index = 0; index < applications; ++index) {
        Accessible application(withoutError(
            [&](GError** error) { return atspi_accessible_get_child_at_index(desktop.get(), index, error); }));
        // An application that can't be read is passed over like one with another process id, so
        // one failing program doesn't hide the rest.
        if (!application ||
            withoutError([&](GError** error) { return atspi_accessible_get_process_id(application.get(), error); }) !=
                static_cast<guint>(pid)) {
            continue;
        }
        // The page changes under the test: nothing read earlier may be reused.
        atspi_accessible_clear_cache(application.get());
        return application;
    }
    return nullptr;
}

}  // namespace

std::optional<ScreenPoint> AccessibleControls::find(ControlRole role, std::string_view name) const {
    Accessible found = applicationOf(pid);
    if (!found) return std::nullopt;
    int visited = 0;
    return findBelow(found.get(), atspiRole(role), name, visited);
}

std::vector<std::string> AccessibleControls::shownTexts(ControlRole role) const {
    std::vector<std::string> texts;
    Accessible found = applicationOf(pid);
    // No application and no matching object both give an empty list; the caller can't tell them
    // apart.
    if (!found) return texts;
    int visited = 0;
    collectTexts(found.get(), atspiRole(role), texts, visited);
    return texts;
}

}  // namespace klv::test
