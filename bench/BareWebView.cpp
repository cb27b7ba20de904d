// The baseline program of the web view benchmarks: plain WebKitGTK with the
// host's page-side scripts and nothing of the host itself.
//
//   bare-webview startup ROOT
//     Serves ROOT on 127.0.0.1, loads "/visuals.html?notour=1" in a hidden
//     window, runs the host's readiness probe after the load every 0.15 s and
//     exits with status 0 as soon as the page's globals are set (1 after the
//     41st probe).
//   bare-webview bridge ROOT REPLY
//     Serves ROOT and shows "/visuals.html"; the message handler "klvVarar"
//     answers each request at once with the resolve statement for the result
//     literal REPLY. Each state the page pushes is printed as one line; each
//     line "round N" on standard input reaches the page as the remote action
//     "round:N", as the host hands on a stage remote's action.
//   bare-webview midi ROOT
//     Serves ROOT and shows "/visuals.html" with the page's Web MIDI inputs
//     the JACK MIDI sources present at start (server from the environment),
//     read by a JACK client of its own; each message received reaches the
//     page through the host's page-side script as the host hands it on.
//     States and rounds as in bridge mode.
//   bare-webview page ROOT PATH WIDTH HEIGHT
//     Serves ROOT and shows PATH alone in a window of WIDTH x HEIGHT, with
//     none of the host's scripts, as the projector page is shown.
// With KLV_VARAR_LOOP_STALLS set, every mode watches its main loop as the
// host does.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/BridgeMethods.h"
#include "bridge/PageScripts.h"
#include "common/Dict.h"
#include "common/MainLoopWatch.h"
#include "support/LoopbackFileServer.h"

namespace {

constexpr guint probeIntervalMs = 150;
constexpr int lastProbeAttempt = 40;

struct BarePage {
    WebKitWebView* view = nullptr;
    bool startup = false;
    std::string probe;
    std::string reply;
};

struct ProbeAttempt {
    BarePage* page;
    int attempt;
};

std::string resourceText(const char* path) {
    GBytes* bytes = g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data, size);
    g_bytes_unref(bytes);
    return text;
}

// The host's page-side script with the host's bridge object, every method of
// which the bare handler answers.
std::string userScript(const std::vector<std::string>& midiInputNames) {
    std::vector<std::string> methods;
    for (const klv::BridgeMethodSpec& spec : klv::bridgeMethodSpecs()) methods.emplace_back(spec.name);
    return klv::consoleUserScript(resourceText("/io/klvvarar/Bench/ConsoleUserScript.js"), "2.4.0", methods,
                                  midiInputNames);
}

// A JACK client with one MIDI input connected to every source present at
// start; the process thread queues each event and wakes the main loop, which
// hands the events to the page as the host does.
class MidiInput {
public:
    explicit MidiInput(WebKitWebView** view) : view(view) {
        client = jack_client_open("bare-webview", JackNoStartServer, nullptr);
        if (client == nullptr) return;
        port = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        wakeEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        jack_set_process_callback(client, onProcess, this);
        if (port == nullptr || wakeEvent < 0 || jack_activate(client) != 0) return;
        g_unix_fd_add(wakeEvent, G_IO_IN, onWake, this);
        const char** sources = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        for (const char** name = sources; sources != nullptr && *name != nullptr; ++name) {
            if (jack_connect(client, *name, jack_port_name(port)) == 0) names.emplace_back(*name);
        }
        if (sources != nullptr) jack_free(sources);
    }

    const std::vector<std::string>& sourceNames() const { return names; }

private:
    static int onProcess(jack_nframes_t frames, void* self) {
        auto& input = *static_cast<MidiInput*>(self);
        void* buffer = jack_port_get_buffer(input.port, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        if (count == 0) return 0;
        {
            std::lock_guard lock(input.queueLock);
            for (jack_nframes_t index = 0; index < count; ++index) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, buffer, index) == 0) {
                    input.queue.emplace_back(event.buffer, event.buffer + event.size);
                }
            }
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(input.wakeEvent, &one, sizeof one);
        return 0;
    }

    static gboolean onWake(gint fd, GIOCondition, gpointer self) {
        auto& input = *static_cast<MidiInput*>(self);
        std::uint64_t wakes = 0;
        [[maybe_unused]] const ssize_t read = ::read(fd, &wakes, sizeof wakes);
        std::vector<std::vector<std::uint8_t>> messages;
        {
            std::lock_guard lock(input.queueLock);
            messages.swap(input.queue);
        }
        for (const std::vector<std::uint8_t>& bytes : messages) {
            std::string statement = "window.__klvMidiReceive && window.__klvMidiReceive([";
            for (std::size_t at = 0; at < bytes.size(); ++at) {
                if (at > 0) statement += ',';
                statement += std::to_string(bytes[at]);
            }
            statement += "]);";
            webkit_web_view_evaluate_javascript(*input.view, statement.c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        }
        return G_SOURCE_CONTINUE;
    }

    WebKitWebView** view;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    int wakeEvent = -1;
    std::vector<std::string> names;
    std::mutex queueLock;
    std::vector<std::vector<std::uint8_t>> queue;
};

[[noreturn]] void finish(const std::string& line, int status) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    ::_exit(status);
}

bool booleanMember(JSCValue* object, const char* name) {
    if (object == nullptr || !jsc_value_is_object(object)) return false;
    JSCValue* member = jsc_value_object_get_property(object, name);
    const bool set = jsc_value_is_boolean(member) && jsc_value_to_boolean(member);
    g_object_unref(member);
    return set;
}

void runProbe(BarePage* page, int attempt);

void onProbeResult(GObject* view, GAsyncResult* result, gpointer data) {
    auto* probe = static_cast<ProbeAttempt*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    const bool ready = booleanMember(value, "ready");
    if (value != nullptr) g_object_unref(value);
    if (ready) finish("{\"ready\":true}", 0);
    if (probe->attempt >= lastProbeAttempt) finish("{\"ready\":false}", 1);
    g_timeout_add(
        probeIntervalMs,
        +[](gpointer data) {
            auto* probe = static_cast<ProbeAttempt*>(data);
            runProbe(probe->page, probe->attempt + 1);
            delete probe;
            return G_SOURCE_REMOVE;
        },
        probe);
}

void runProbe(BarePage* page, int attempt) {
    webkit_web_view_evaluate_javascript(page->view, page->probe.c_str(), -1, nullptr, nullptr, nullptr, onProbeResult,
                                        new ProbeAttempt{page, attempt});
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* page = static_cast<BarePage*>(data);
    if (event == WEBKIT_LOAD_FINISHED && page->startup) runProbe(page, 0);
}

// Answers every request at once without looking at the method, the least a
// handler can do: the id is read where the page's bridge writes it, at the
// start of the message's JSON text. Of the fire-and-forget messages only the
// page's reports are read. While timing a start-up nothing is answered:
// answering the page's first calls is part of the host's own work.
void onBridgeMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
    auto* page = static_cast<BarePage*>(data);
    JSCValue* body = webkit_javascript_result_get_js_value(message);
    if (page->startup || !jsc_value_is_string(body)) return;
    g_autofree char* text = jsc_value_to_string(body);
    long long number = 0;
    if (std::sscanf(text, "{\"id\":%lld", &number) == 1 && number >= 1) {
        const std::string statement = "window.__klvBridgeResolve && window.__klvBridgeResolve(" +
                                      std::to_string(number) + ", " + page->reply + ", null);";
        webkit_web_view_evaluate_javascript(page->view, statement.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        return;
    }
    const klv::Dict request = klv::Dict::parse(text, nullptr, false);
    if (!request.is_object() || request.value("method", "") != "pushRemoteState") return;
    const klv::Dict params = request.value("params", klv::Dict::object());
    std::printf("%s\n", params.is_object() && params.contains("state") ? params["state"].dump().c_str() : "null");
    std::fflush(stdout);
}

gboolean onCommand(GIOChannel* input, GIOCondition, gpointer data) {
    auto* page = static_cast<BarePage*>(data);
    g_autofree char* line = nullptr;
    if (g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    int round = 0;
    if (std::sscanf(line, "round %d", &round) == 1) {
        const std::string script =
            "window.__klvRemoteAction && window.__klvRemoteAction('round:" + std::to_string(round) + "');";
        webkit_web_view_evaluate_javascript(page->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    }
    return G_SOURCE_CONTINUE;
}

// The settings of the host's web views.
WebKitSettings* hostViewSettings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_webgl(settings, TRUE);
    return settings;
}

// In a view of the host's settings and an in-memory store, without its scripts.
int showPageAlone(std::uint16_t port, const char* path, int width, int height) {
    WebKitWebContext* context =
        webkit_web_context_new_with_website_data_manager(webkit_website_data_manager_new_ephemeral());
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", hostViewSettings(), nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(window));
    webkit_web_view_load_uri(view, ("http://127.0.0.1:" + std::to_string(port) + path).c_str());
    gtk_main();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool startup = argc == 3 && std::strcmp(argv[1], "startup") == 0;
    const bool midi = argc == 3 && std::strcmp(argv[1], "midi") == 0;
    const bool bridge = (argc == 4 && std::strcmp(argv[1], "bridge") == 0) || midi;
    const bool pageAlone = argc == 6 && std::strcmp(argv[1], "page") == 0;
    if (!startup && !bridge && !pageAlone) {
        std::fprintf(stderr, "usage: %s startup ROOT | bridge ROOT REPLY | midi ROOT | page ROOT PATH WIDTH HEIGHT\n",
                     argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    klv::bench::LoopbackFileServer server(argv[2]);
    const std::uint16_t port = server.start();
    if (port == 0) return 1;
    std::unique_ptr<klv::MainLoopWatch> loopWatch;
    if (const char* report = g_getenv("KLV_VARAR_LOOP_STALLS"); report != nullptr && *report != '\0') {
        loopWatch = std::make_unique<klv::MainLoopWatch>(report);
    }
    if (pageAlone) return showPageAlone(port, argv[3], std::atoi(argv[4]), std::atoi(argv[5]));

    BarePage page;
    page.startup = startup;
    page.probe = resourceText("/io/klvvarar/Bench/SelfTestProbe.js");
    page.reply = midi ? "null" : bridge ? argv[3] : "";
    std::unique_ptr<MidiInput> midiInput;
    if (midi) midiInput = std::make_unique<MidiInput>(&page.view);

    // The same engine set-up as the host's views: an in-memory store and the
    // host's view settings.
    WebKitWebsiteDataManager* store = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(store);
    WebKitSettings* settings = hostViewSettings();

    WebKitUserContentManager* contentManager = webkit_user_content_manager_new();
    g_signal_connect(contentManager, "script-message-received::klvVarar", G_CALLBACK(onBridgeMessage), &page);
    webkit_user_content_manager_register_script_message_handler(contentManager, "klvVarar");
    const std::string script = userScript(midiInput ? midiInput->sourceNames() : std::vector<std::string>{});
    WebKitUserScript* userScriptHandle =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager, userScriptHandle);
    webkit_user_script_unref(userScriptHandle);

    page.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             contentManager, "settings", settings, nullptr));
    g_signal_connect(page.view, "load-changed", G_CALLBACK(onLoadChanged), &page);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1380, 860);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(page.view));
    gtk_widget_show(GTK_WIDGET(page.view));
    if (bridge) {
        gtk_window_present(GTK_WINDOW(window));
        GIOChannel* commands = g_io_channel_unix_new(STDIN_FILENO);
        g_io_add_watch(commands, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onCommand, &page);
        g_io_channel_unref(commands);
    }

    const std::string url =
        "http://127.0.0.1:" + std::to_string(port) + (startup ? "/visuals.html?notour=1" : "/visuals.html");
    webkit_web_view_load_uri(page.view, url.c_str());
    gtk_main();
    return 0;
}
