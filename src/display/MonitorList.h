#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "display/DisplayLayout.h"

namespace klv {

class OutputNames;

// The attached displays as GDK reports its monitors: the primary monitor
// first, then the others in GDK's order. Each keeps its GDK monitor number
// in `monitorNumbers`, at the same index.
struct MonitorList {
    std::vector<DisplayInfo> displays;
    std::vector<int> monitorNumbers;

    // Each display's id is that of its connector name, as `names` gives it.
    static MonitorList current(OutputNames& names);
    // The index of the display that holds most of `window`, none when the
    // window is not on screen.
    std::optional<std::size_t> displayOf(GtkWindow* window) const;
};

}  // namespace klv
