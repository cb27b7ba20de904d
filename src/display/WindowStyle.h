#pragma once

#include <gtk/gtk.h>

namespace klv {

// Gives `window` the style class `styleClass` and a style sheet of its own,
// `css`, which outranks the theme (for example the colour shown behind a web
// view while it loads).
void styleWindow(GtkWidget* window, const char* styleClass, const char* css);

}  // namespace klv
