// Frame pacing on stage: the projector's animation frames while the real host
// runs a show, against the same projector page alone in plain WebKitGTK.
//
// The host runs the bundled console on a screen of 1600 x 900 (Xvfb of the
// benchmark's own), where the projector opens windowed at 1280 x 720; a
// driver script added to the console page closes the first start's tour,
// connects MIDI, opens the projector and picks the scene the projector page
// shows of itself. The lighting output is on (Art-Net to a node on 127.0.0.1
// that counts the frames) and a JACK source plays 50 notes a second into the
// host (KLV_VARAR_MIDI=jack). The baseline is bare-webview
// showing the projector page alone in a window of 1280 x 720 on the same
// screen. A probe added to the projector page notes every animation frame for
// 20 s after a warm-up of 4 s and posts the times to the benchmark. One run
// of each side, not counted, fills the caches; then pairs of runs, one side
// after the other. Both watch their main loop (KLV_VARAR_LOOP_STALLS).
//
// Each run gives the frame rate, the median and 99th-percentile interval
// between frames, the frames later than 25 ms and the main loop's longest
// stall during the 20 s. Goals: the host's frame rate at least 0.95 times
// the baseline's and its 99th percentile at most 1.1 times, on the median of
// the pairs; the host's longest stall in every run under 8 ms.
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "common/Dict.h"
#include "support/BenchReport.h"
#include "support/DeviceDaemons.h"
#include "support/HostProcess.h"
#include "support/JackTestSource.h"
#include "support/PageRounds.h"
#include "support/PrivateDisplay.h"
#include "support/TestSupport.h"

namespace klv::bench {
namespace {

using namespace std::chrono_literals;

constexpr test::ScreenSize screenSize{1600, 900};
constexpr int projectorWidth = 1280;
constexpr int projectorHeight = 720;
constexpr auto warmUp = 4s;
constexpr auto recorded = 20s;
// From the launch to the probe's report: the start, the warm-up, the record.
constexpr auto runTimeout = warmUp + recorded + 60s;
constexpr double lateIntervalMs = 25;
constexpr auto notePeriod = 20ms;
constexpr std::uint16_t artNetPort = 6454;
constexpr double minFrameRateRatio = 0.95;
constexpr double maxP99Ratio = 1.1;
constexpr double maxStallSeconds = 8e-3;
const std::filesystem::path bundledWebRoot = KLV_SOURCE_DIR "/web";
const std::filesystem::path probeFiles = KLV_BENCH_WEBROOTS "/frame-pacing";

// What one run of a side gives.
struct RunFigures {
    double framesPerSecond = 0;
    double medianIntervalMs = 0;
    double p99IntervalMs = 0;
    int lateFrames = 0;
    double longestStallMs = 0;
};

// The show's peers on one GLib thread of their own: the probe's sink (HTTP
// on 127.0.0.1, libsoup) and the lighting node (UDP on 127.0.0.1:6454),
// which counts the Art-Net frames it receives.
class StagePeers {
public:
    StagePeers() : thread([this] { run(); }) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return started; });
    }
    ~StagePeers() {
        g_main_loop_quit(loop);
        thread.join();
    }
    StagePeers(const StagePeers&) = delete;
    StagePeers& operator=(const StagePeers&) = delete;

    // Empty when the sink or the node could not listen.
    const std::string& failure() const { return failure_; }
    std::uint16_t sinkPort() const { return sinkPort_; }

    // Forgets the last report and the frames counted so far.
    void reset() {
        std::lock_guard lock(mutex);
        report.reset();
        artNetFrames_ = 0;
    }
    std::optional<Dict> awaitReport(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, timeout, [this] { return report.has_value(); });
        return report;
    }
    int artNetFrames() const { return artNetFrames_.load(); }

private:
    void run() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop = g_main_loop_new(context, FALSE);
        SoupServer* server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server, "/frames", onFrames, this, nullptr);
        GError* error = nullptr;
        if (soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            GSList* uris = soup_server_get_uris(server);
            sinkPort_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        } else {
            failure_ = std::string("the probe's sink cannot listen: ") + error->message;
            g_clear_error(&error);
        }
        GSocket* node = openNode();
        GSource* nodeSource = nullptr;
        if (node != nullptr) {
            nodeSource = g_socket_create_source(node, G_IO_IN, nullptr);
            g_source_set_callback(nodeSource, G_SOURCE_FUNC(onDatagrams), this, nullptr);
            g_source_attach(nodeSource, context);
        }
        {
            std::lock_guard lock(mutex);
            started = true;
        }
        changed.notify_all();
        g_main_loop_run(loop);
        if (nodeSource != nullptr) {
            g_source_destroy(nodeSource);
            g_source_unref(nodeSource);
        }
        if (node != nullptr) g_object_unref(node);
        g_object_unref(server);
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    GSocket* openNode() {
        GError* error = nullptr;
        GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, &error);
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, artNetPort);
        if (socket != nullptr && g_socket_bind(socket, address, TRUE, &error)) {
            g_socket_set_blocking(socket, FALSE);
        } else {
            failure_ = std::string("the lighting node cannot listen on 127.0.0.1:6454: ") +
                       (error != nullptr ? error->message : "no socket");
            g_clear_error(&error);
            g_clear_object(&socket);
        }
        g_object_unref(address);
        g_object_unref(loopback);
        return socket;
    }

    static gboolean onDatagrams(GSocket* socket, GIOCondition, gpointer self) {
        static_cast<StagePeers*>(self)->receiveFrames(socket);
        return G_SOURCE_CONTINUE;
    }

    void receiveFrames(GSocket* socket) {
        static constexpr char header[] = "Art-Net";
        char datagram[1024];
        gssize size = 0;
        while ((size = g_socket_receive(socket, datagram, sizeof datagram, nullptr, nullptr)) > 0) {
            // An ArtDmx packet: the header, then the op code 0x5000 (little endian).
            if (size > 10 && std::equal(header, header + sizeof header, datagram) && datagram[8] == 0x00 &&
                datagram[9] == 0x50) {
                ++artNetFrames_;
            }
        }
    }

    static void onFrames(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
        auto& peers = *static_cast<StagePeers*>(self);
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        GBytes* bytes = soup_message_body_flatten(body);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        Dict parsed = Dict::parse(std::string(data, size), nullptr, false);
        g_bytes_unref(bytes);
        soup_server_message_set_status(message, SOUP_STATUS_NO_CONTENT, nullptr);
        {
            std::lock_guard lock(peers.mutex);
            peers.report = std::move(parsed);
        }
        peers.changed.notify_all();
    }

    GMainLoop* loop = nullptr;
    std::string failure_;
    std::uint16_t sinkPort_ = 0;
    std::atomic<int> artNetFrames_{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    std::optional<Dict> report;
    std::thread thread;
};

// A JACK source playing a note-on and, half a period later, its note-off,
// 50 notes a second, from construction on: keys from C4 up, above the pads
// that the console's default mapping gives scenes and actions, so that both
// sides keep drawing the same scene.
class NotePlayer {
public:
    NotePlayer()
        : source({.clientName = "StageKeys"}), player([this](std::stop_token stop) {
              auto due = std::chrono::steady_clock::now();
              for (int note = 0; !stop.stop_requested(); ++note) {
                  const auto pitch = static_cast<std::uint8_t>(60 + note % 24);
                  source.send({{0x90, pitch, 100}});
                  std::this_thread::sleep_until(due + notePeriod / 2);
                  source.send({{0x80, pitch, 0}});
                  due += notePeriod;
                  std::this_thread::sleep_until(due);
              }
          }) {}

    bool isOpen() const { return source.isOpen(); }

private:
    test::JackTestSource source;
    std::jthread player;
};

// The web root both sides serve: the bundled one, linked file by file, with
// the probe added to the projector page and the driver to the console page.
// `sinkPort` is where the probe posts its report.
std::filesystem::path stageWebRoot(const std::filesystem::path& directory, std::uint16_t sinkPort) {
    const std::filesystem::path root = directory / "web";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bundledWebRoot)) {
        const std::filesystem::path target = root / std::filesystem::relative(entry.path(), bundledWebRoot);
        if (entry.is_directory()) {
            std::filesystem::create_directories(target);
        } else {
            std::filesystem::create_symlink(entry.path(), target);
        }
    }
    const auto addScripts = [&root](const std::string& page, const std::string& scripts) {
        std::string text = test::readFile(bundledWebRoot / page);
        text.replace(text.find("</head>"), 0, scripts);
        std::filesystem::remove(root / page);
        test::writeFile(root / page, text);
    };
    std::filesystem::create_directories(root / "frame-pacing");
    for (const char* name : {"frame-probe.js", "console-driver.js"}) {
        std::filesystem::create_symlink(probeFiles / name, root / "frame-pacing" / name);
    }
    test::writeFile(root / "frame-pacing/probe-settings.js",
                    "window.KLV_FRAME_PROBE = {sink: 'http://127.0.0.1:" + std::to_string(sinkPort) +
                        "/frames', warmUpMs: " + std::to_string(std::chrono::milliseconds(warmUp).count()) +
                        ", recordMs: " + std::to_string(std::chrono::milliseconds(recorded).count()) + "};\n");
    addScripts("visuals/screen.html", "<script src=\"/frame-pacing/probe-settings.js\"></script>\n"
                                      "<script src=\"/frame-pacing/frame-probe.js\"></script>\n");
    addScripts("visuals.html", "<script src=\"/frame-pacing/console-driver.js\"></script>\n");
    return root;
}

// The longest stall of the main loop in the seconds of [from, to] (ms since
// the epoch), from the watch's lines; nothing when no whole second lies there.
std::optional<double> longestStallMs(const std::filesystem::path& report, double from, double to) {
    std::istringstream lines(test::readFile(report));
    std::optional<double> longest;
    for (std::string line; std::getline(lines, line);) {
        const Dict second = Dict::parse(line, nullptr, false);
        if (!second.is_object() || !second.value("at", Dict()).is_number()) continue;
        const double endsAt = second["at"].get<double>();
        if (endsAt - 1000 < from || endsAt > to) continue;
        longest = std::max(longest.value_or(0), second.value("longestStallMs", 0.0));
    }
    return longest;
}

std::optional<RunFigures> figuresOf(const Dict& report, const std::filesystem::path& stalls, const char* who) {
    const Dict times = report.value("times", Dict::array());
    if (!times.is_array() || times.size() < 100) {
        std::printf("the %s probe noted %zu frames\n", who, times.is_array() ? times.size() : 0);
        return std::nullopt;
    }
    if (report.value("width", 0) != projectorWidth || report.value("height", 0) != projectorHeight) {
        std::printf("the %s projector page was %d x %d, not %d x %d\n", who, report.value("width", 0),
                    report.value("height", 0), projectorWidth, projectorHeight);
        return std::nullopt;
    }
    std::vector<double> intervals;
    for (std::size_t at = 1; at < times.size(); ++at) {
        intervals.push_back(times[at].get<double>() - times[at - 1].get<double>());
    }
    RunFigures figures;
    const double spanMs = times.back().get<double>() - times.front().get<double>();
    figures.framesPerSecond = static_cast<double>(intervals.size()) / spanMs * 1e3;
    figures.medianIntervalMs = percentile(intervals, 0.5);
    figures.p99IntervalMs = percentile(intervals, 0.99);
    figures.lateFrames = static_cast<int>(std::count_if(intervals.begin(), intervals.end(),
                                                        [](double interval) { return interval > lateIntervalMs; }));
    const std::optional<double> stall =
        longestStallMs(stalls, report.value("startedAt", 0.0), report.value("endedAt", 0.0));
    if (!stall) {
        std::printf("the %s main loop watch wrote no second of the probe's 20 s\n", who);
        return std::nullopt;
    }
    figures.longestStallMs = *stall;
    // The drawing path and the page's status line show that both sides drew the same scene.
    std::printf("%s (%s, %s): %.1f frames/s, median %.1f ms, p99 %.1f ms, %d frames later than 25 ms, "
                "longest stall %.2f ms\n",
                who, report.value("mode", "?").c_str(), report.value("status", "?").c_str(),
                figures.framesPerSecond, figures.medianIntervalMs, figures.p99IntervalMs, figures.lateFrames,
                figures.longestStallMs);
    std::fflush(stdout);
    return figures;
}

class FramePacingBench {
public:
    bool start() {
        if (display.name().empty()) {
            std::printf("no X server (Xvfb) of the benchmark's own could be started\n");
            return false;
        }
        if (!peers.failure().empty()) {
            std::printf("%s\n", peers.failure().c_str());
            return false;
        }
        if (!jack.isRunning() || !notes.isOpen()) {
            std::printf("no JACK server (jackd -d dummy) or source client could be started\n");
            return false;
        }
        webRoot = stageWebRoot(scratch.path(), peers.sinkPort());
        hostBinary = test::HostProcess::installWithWebRoot(scratch.path() / "host", webRoot);
        test::writeFile(scratch.path() / "vault/settings.json",
                        R"({"artNetConfig":{"enabled":true,"host":"127.0.0.1","universe":0}})");
        return true;
    }

    std::optional<RunFigures> run(Side side) {
        const bool host = side == Side::host;
        const char* who = host ? "host's" : "bare";
        const std::filesystem::path stalls = scratch.path() / "stalls.jsonl";
        std::filesystem::remove(stalls);
        std::map<std::string, std::string> environment =
            test::HostProcess::aloneEnvironment(scratch.path() / "home", scratch.path() / "vault");
        environment.merge(jack.environment());
        environment.insert({{"DISPLAY", display.name()},
                            {"KLV_VARAR_MIDI", "jack"},
                            {"KLV_VARAR_LOOP_STALLS", stalls.string()}});
        peers.reset();
        std::vector<std::string> command =
            host ? std::vector<std::string>{hostBinary.string()}
                 : std::vector<std::string>{KLV_BARE_WEBVIEW, "page", webRoot.string(), "/visuals/screen.html",
                                            std::to_string(projectorWidth), std::to_string(projectorHeight)};
        test::HostProcess program(std::move(command), environment, {}, test::ErrorStream::captured);
        const std::optional<Dict> report = peers.awaitReport(runTimeout);
        const int frames = peers.artNetFrames();
        program.stop(SIGTERM, 10s);
        if (!report) {
            std::printf("the %s projector page sent no report\n%s", who, program.errors().c_str());
            return std::nullopt;
        }
        if (host && (!report->value("following", false) || frames == 0)) {
            std::printf("the host's projector %s the console; %d lighting frames reached the node\n%s",
                        report->value("following", false) ? "followed" : "did not follow", frames,
                        program.errors().c_str());
            return std::nullopt;
        }
        return figuresOf(*report, stalls, who);
    }

private:
    const test::TemporaryDirectory scratch;
    const test::PrivateDisplay display{screenSize};
    StagePeers peers;
    const test::JackServer jack;
    NotePlayer notes;
    std::filesystem::path webRoot;
    std::filesystem::path hostBinary;
};

bool runBench(const BenchOptions& options) {
    FramePacingBench bench;
    if (!bench.start()) return false;
    Comparison frameRate{.name = "ProjectorFrameRate", .baseline = "BareFrameRate", .unit = Unit::perSecond,
                         .minRatio = minFrameRateRatio};
    Comparison median{.name = "ProjectorMedianInterval", .baseline = "BareMedianInterval"};
    Comparison p99{.name = "ProjectorP99Interval", .baseline = "BareP99Interval", .maxRatio = maxP99Ratio};
    Comparison late{.name = "ProjectorFramesLaterThan25ms", .baseline = "BareFramesLaterThan25ms",
                    .unit = Unit::count};
    Comparison stall{.name = "MainLoopLongestStall", .baseline = "BareMainLoopLongestStall",
                     .maxHostWorst = maxStallSeconds};
    // The caches (the web engine's, the shader compiler's) fill in a first
    // run of each side, which is not counted.
    if (!bench.run(Side::host) || !bench.run(Side::baseline)) return false;
    const bool ran = runPairs(options.pairs, [&](Side side, int) {
        const std::optional<RunFigures> figures = bench.run(side);
        if (!figures) return false;
        frameRate.add(side, figures->framesPerSecond);
        median.add(side, figures->medianIntervalMs / 1e3);
        p99.add(side, figures->p99IntervalMs / 1e3);
        late.add(side, figures->lateFrames);
        stall.add(side, figures->longestStallMs / 1e3);
        return true;
    });
    return ran && writeReport({frameRate, median, p99, late, stall}, options);
}

}  // namespace
}  // namespace klv::bench

int main(int argc, char** argv) { return klv::bench::pageBenchmarkMain(argc, argv, klv::bench::runBench); }
