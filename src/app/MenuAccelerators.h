#pragma once

#include <gtk/gtk.h>

namespace klv {

// Sets `bar` as the application's menu bar and binds to each action every
// key that its items show (their "accel" attributes), in menu order.
void setMenuBarWithAccelerators(GtkApplication* application, GMenuModel* bar);

// Whether `event` is the key of one of the application's actions.
bool isKeyEquivalent(GtkApplication* application, const GdkEventKey* event);

// Takes Ctrl+/ out of GTK's text bindings, for the tour's key.
void releaseTourKeyFromTextBindings();

}  // namespace klv
