/*
 * Carries out the shell's requests to the desktop: file choosers, the update result, bringing up
 * the console and quitting. Both choosers go through runChooser, which returns at once, and
 * onResponse later hands the chosen path to the completion. Dialogs take the console window as
 * parent if there is one.
 */
#include "app/DesktopShell.h"

#include <memory>

#include "app/ConsoleWindow.h"
#include "app/UpdateDialog.h"

namespace klv {
namespace {

// Holds what the answer needs between runChooser and onResponse, which deletes it.
struct PendingChoice {
    GtkFileChooserNative* chooser;
    ShellDesktop::ChosenFile completion;
};

// The chooser keeps itself alive until it answers; the answer releases it.
void onResponse(GtkNativeDialog*, gint response, gpointer data) {
    std::unique_ptr<PendingChoice> pending(static_cast<PendingChoice*>(data));
    std::optional<std::filesystem::path> chosen;
    // Any other response, such as cancelling, leaves `chosen` empty, and so does an accepted
    // choice without a local path. The completion runs in each case, so the caller always learns
    // the outcome of a response.
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pending->chooser))) {
            chosen = std::filesystem::path(path);
            g_free(path);
        }
    }
    g_object_unref(pending->chooser);
    pending->completion(std::move(chosen));
}

// Takes over the caller's reference to the chooser, which onResponse releases.
void runChooser(GtkFileChooserNative* chooser, ShellDesktop::ChosenFile completion) {
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // The answer is read as a file name, which only local files have.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    auto* pending = new PendingChoice{chooser, std::move(completion)};
    g_signal_connect(chooser, "response", G_CALLBACK(onResponse), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void DesktopShell::chooseShowFileToOpen(ChosenFile completion) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new("Open Show Package", parentWindow(),
                                                                GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
    runChooser(chooser, std::move(completion));
}

void DesktopShell::chooseShowFileToSave(const std::string& defaultName, ChosenFile completion) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new("Export Show Package", parentWindow(),
                                                                GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), defaultName.c_str());
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
    // GTK asks before an existing file is chosen, so the completion may receive a path that
    // already exists.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    runChooser(chooser, std::move(completion));
}

void DesktopShell::showUpdateResult(const Dict& result) {
    // The namespace is needed: the bare name would find this method instead of the free function.
    klv::showUpdateResult(parentWindow(), parts.appVersion, result);
}

void DesktopShell::presentConsole() {
    if (ConsoleWindow* console = parts.consoleWindow()) console->present();
}

// Ends the main loop without sending the windows a delete-event, so the console's close callback
// is not asked.
void DesktopShell::quit() { g_application_quit(G_APPLICATION(parts.application)); }

// Looked up anew for each dialog; null gives a dialog without a parent.
GtkWindow* DesktopShell::parentWindow() const {
    ConsoleWindow* console = parts.consoleWindow();
    return console != nullptr ? console->window() : nullptr;
}

}  // namespace klv
