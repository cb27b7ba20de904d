#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "bridge/ShellCommands.h"

namespace klv {

class ConsoleWindow;

// The shell's commands on a GTK desktop: the show packages' open and save
// panels (GtkFileChooserNative, which uses the desktop portal inside a
// sandbox or with GTK_USE_PORTAL=1), the update dialog and the host's windows. Dialogs are attached to
// the console window when there is one.
class DesktopShell final : public ShellDesktop {
public:
    struct Parts {
        GtkApplication* application;
        std::string appVersion;
        std::function<ConsoleWindow*()> consoleWindow;
    };

    explicit DesktopShell(Parts parts) : parts(std::move(parts)) {}

    void chooseShowFileToOpen(ChosenFile completion) override;
    void chooseShowFileToSave(const std::string& defaultName, ChosenFile completion) override;
    void showUpdateResult(const Dict& result) override;
    void presentConsole() override;
    void quit() override;

private:
    GtkWindow* parentWindow() const;

    const Parts parts;
};

}  // namespace klv
