#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace klv {

// The open and save panels for show packages: GtkFileChooserNative (the
// desktop portal where there is one), modal on `parent` when given. One file,
// no type filter. The completion runs once, on the main thread, with the
// chosen path or nothing on cancel.
using ChosenFile = std::function<void(std::optional<std::filesystem::path> path)>;

void chooseShowFileToOpen(GtkWindow* parent, ChosenFile completion);
// The name field starts with `defaultName`; the user may create folders.
void chooseShowFileToSave(GtkWindow* parent, const std::string& defaultName, ChosenFile completion);

}  // namespace klv
