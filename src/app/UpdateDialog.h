#pragma once

#include <gtk/gtk.h>

#include <string>

#include "common/Dict.h"

namespace klv {

// Shows the outcome of an update check in a modal alert on `parent`: the
// offer to download when "updateAvailable" is true, else the version and
// the check's message. "Download Update" opens "dmgUrl" in the default
// handler when it is an http or https address.
void showUpdateResult(GtkWindow* parent, const std::string& appVersion, const Dict& result);

}  // namespace klv
