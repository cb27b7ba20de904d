/*
 * Runs one real host against a page that posts malformed messages and then saves on a failing
 * disk, and compares what the page reports with tables of expected outcomes. startHost launches
 * the host, startPhase asks for a disk round, and phase polls the host's remote state until the
 * outcomes of that round appear; the input round needs no request. holds matches outcomes loosely,
 * while savedFiles compares the vault on disk before and after a refused round. The disk rounds
 * build on each other, full, read-only, then writable, so their order matters.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "common/Dict.h"
#include "support/HostProcess.h"
#include "support/RawClient.h"
#include "support/TestSupport.h"
#include "vault/ServiceFixtures.h"

namespace klv {
namespace {

using namespace std::chrono_literals;

// Whether `actual` holds everything `expected` does: objects key by key (other
// keys allowed), anything else equal.
bool holds(const Dict& actual, const Dict& expected) {
    // Arrays land here too and are compared whole: an extra element fails the match, while an
    // extra object key does not.
    if (!expected.is_object()) return actual == expected;
    if (!actual.is_object()) return false;
    for (const auto& [key, value] : expected.items()) {
        // `actual` is const, so indexing cannot add a missing key; contains has to come first.
        if (!actual.contains(key) || !holds(actual[key], value)) return false;
    }
    return true;
}

// `name` is the key under which the page reports the case, so it must match the page's text
// exactly; it also labels a failure.
struct Expectation {
    const char* name;
    Dict outcome;  // what the page saw, at least
};

const Dict dropped{{"dropped", true}, {"hostAnswered", true}};
const Dict rigStatus{{"ok", {{"version", "2.4.0"}}}};
// A refusal is still a reply: the outer "ok" carries the method's result, and the "ok" inside it
// says that the request itself failed. A call that fails as a whole has "error" in place of the
// outer "ok".
const Dict showRefused{{"ok", {{"ok", false}, {"slug", ""}}}};
const Dict clipRefused{{"ok", {{"ok", false}, {"filename", ""}, {"url", ""}}}};
const Dict noPackage{{"ok", {{"ok", false}, {"packageJson", ""}}}};

// Among the wrong types only the number 1 is expected to switch offline mode on; the string
// "true", an object, 0 and null all leave it off.
Dict offline(bool on) { return {{"ok", {{"offlineMode", on}}}}; }
// An unusable displayId is expected to become 0, but the decimal string is read as 12, and a plain
// `id` is accepted in its place, giving 7.
Dict preferred(int id) { return {{"ok", {{"ok", true}, {"preferredDisplayId", id}}}}; }

// Each malformed or hostile message the page posts, and what the page must
// see: no reply for a malformed message (and the host answers the next one),
// the specified default for a parameter of the wrong type, or a refusal.
const Expectation inputCases[] = {
    {"not an object: number", dropped},
    {"not an object: string", dropped},
    {"not an object: null", dropped},
    {"not an object: array", dropped},
    {"id missing", dropped},
    {"id a string of digits", dropped},
    {"id a fraction", dropped},
    {"id null", dropped},
    {"id true", dropped},
    {"id an object", dropped},
    {"id negative", dropped},
    {"method missing", dropped},
    {"method a number", dropped},
    {"method an array", dropped},
    {"params missing", rigStatus},
    {"params a string", rigStatus},
    {"params an array", rigStatus},
    {"params null", rigStatus},
    {"params a string for a save", showRefused},
    {"listVaultShows skips unreadable files", {{"ok", {{"packages", Dict::array({{{"id", "Kept"}, {"round", "seed"}}})}}}}},
    {"jsonString a number", showRefused},
    {"jsonString an object", showRefused},
    {"jsonString an array", showRefused},
    {"jsonString null", showRefused},
    {"jsonString true", showRefused},
    {"jsonString missing", showRefused},
    {"jsonString not JSON", showRefused},
    {"jsonString a JSON array", showRefused},
    {"jsonString empty", showRefused},
    {"jsonString 10 MB of text", showRefused},
    {"jsonString with a lone surrogate", {{"ok", {{"ok", true}, {"slug", "lone-half"}}}}},
    {"jsonString nested 100000 deep", showRefused},
    {"listVaultShows after the deep show", {{"ids", {"Kept", "Lone \xef\xbf\xbd Half"}}}},
    {"pullCloudShow id a number", noPackage},
    {"pullCloudShow id an object", noPackage},
    {"pullCloudShow id of 1 MB", noPackage},
    {"offlineMode the string true", offline(false)},
    {"offlineMode 1", offline(true)},
    {"offlineMode an object", offline(false)},
    {"offlineMode 0", offline(false)},
    {"offlineMode null", offline(false)},
    {"enabled the string true", {{"ok", {{"enabled", false}}}}},
    {"enabled 2", {{"ok", {{"enabled", false}}}}},
    {"displayId not a number", preferred(0)},
    {"displayId an object", preferred(0)},
    {"displayId true", preferred(0)},
    {"displayId a decimal string", preferred(12)},
    {"id instead of displayId", preferred(7)},
    {"displayId 0", preferred(0)},
    {"Art-Net config of wrong types", {{"ok", {{"enabled", false}, {"mode", "wash4"}}}}},
    {"Art-Net frame of wrong types", {{"ok", {{"ok", true}}}}},
    {"remote state a number", {{"ok", {{"ok", true}}}}},
    {"clip of wrong types", clipRefused},
    {"clip of padding only", clipRefused},
    {"clip of no Base64 characters", clipRefused},
    {"clip named outside Media", {{"ok", {{"ok", true}, {"filename", "escape.webm"}, {"url", "/__klv_media/escape.webm"}}}}},
    {"unknown method with quotes and separators", {{"error", "Unknown method: no</script>\u2028\"'"}}},
    {"unknown method of 1 MB",
     {{"error", {{"length", 16 + (1 << 20)}, {"start", "Unknown method: " + std::string(24, 'x')}}}}},
    {"params of 10 MB", rigStatus},
    {"params of 100000 keys", rigStatus},
    // The web engine may lose a message nested that deep; the page's bridge
    // refuses it before it is posted.
    {"bridge call nested 100000 deep", {{"error", "Bridge message nested too deeply"}}},
    {"params nested 1000 deep", rigStatus},
    {"remote state nested 1000 deep", {{"ok", {{"ok", true}}}}},
    {"host still answers", rigStatus},
};

// What each save of a round shows when the disk refuses it with `reason`.
std::vector<Expectation> refusedSaves(const std::string& reason) {
    // Besides the error text, the outcomes pin the values a refused save must fall back to:
    // switches still off, an empty slug or file name, and 0 of 1 songs cached. `reason` has to be
    // the system's own wording for the disk error, since it is compared as text.
    return {
        {"settings", {{"ok", {{"offlineMode", false}, {"error", "The settings could not be saved: " + reason}}}}},
        {"preferred display",
         {{"ok", {{"ok", true}, {"preferredDisplayId", 0}, {"error", "The settings could not be saved: " + reason}}}}},
        {"Art-Net config", {{"ok", {{"enabled", false}, {"error", "The settings could not be saved: " + reason}}}}},
        {"LAN remote off", {{"ok", {{"enabled", false}, {"error", "The settings could not be saved: " + reason}}}}},
        {"sync",
         {{"ok",
           {{"synced", false},
            {"cached", 0},
            {"total", 1},
            {"error", "Could not store fault-line.mp3 in the vault: " + reason}}}}},
        {"show", {{"ok", {{"ok", false}, {"slug", ""}, {"error", "The vault could not store the show: " + reason}}}}},
        {"clip",
         {{"ok",
           {{"ok", false}, {"filename", ""}, {"url", ""}, {"error", "The vault could not store the clip: " + reason}}}}},
        {"host still answers", rigStatus},
    };
}

// The real host on a page that posts malformed and hostile bridge messages,
// then saves a show, a clip and the settings and syncs a song while the test
// fills its vault's disk, makes it read-only and writable again. One host
// serves every case. Its vault is a small tmpfs of its own, mounted in a
// private mount namespace, so that the disk can be filled and frozen even for
// root, whom file permissions do not stop.
class BadInputHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        binary = test::HostProcess::installWithWebRoot(sandbox.path(), KLV_TEST_WEBROOTS "/bad-input");
        test::writeFile(seed() / "settings.json", seedSettings);
        test::writeFile(seed() / "Shows" / "kept.klvshow", seedShow);
        // Cut off in the middle of the JSON. Together with the directory named like a show below,
        // it is what the listing has to skip, leaving "Kept" as the only package.
        test::writeFile(seed() / "Shows" / "broken.klvshow", "{\"id\": \"Broken\", ");
        std::filesystem::create_directories(seed() / "Shows" / "folder.klvshow");
        test::writeFile(seed() / "Media" / "kept.webm", seedClip);
        // The song is not seeded, only its directory, which savedFiles iterates over and which
        // therefore has to exist.
        std::filesystem::create_directories(seed() / "Audio");
        test::writeFile(sandbox.path() / "service" / "music" / "fault-line.mp3", std::string(64 << 10, 'm'));
        // The mount point has to exist before the probe or the host's shell mounts on it.
        std::filesystem::create_directories(vault());

        service = std::make_unique<test::ServiceStub>(
            test::ServiceStub::Options{.root = sandbox.path() / "service", .servedInPlace = true});
        serviceBase = service->base();
    }

    void TearDown() override {
        // The host is stopped before the service it was given as its base goes away. It is null
        // when the test ended before startHost created it.
        if (host) host->stop(SIGTERM, 20s);
        service.reset();
    }

    std::filesystem::path seed() const { return sandbox.path() / "seed"; }
    std::filesystem::path vault() const { return sandbox.path() / "vault"; }
    // The vault as the host sees it, through its mount namespace.
    std::filesystem::path hostVault() const {
        // Joined as strings on purpose: the vault path is absolute, and the path operator "/"
        // would drop everything to the left of it.
        return "/proc/" + std::to_string(host->pid()) + "/root" + vault().string();
    }

    // Whether this test may mount in a mount namespace of its own.
    std::string mountNamespaceRefusal() {
        // The result is the reason for the refusal, or empty when mounting works. The probe's
        // tmpfs lives in the probe's own namespace and disappears with it, so the vault directory
        // is left as it was.
        test::HostProcess probe({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/mount", "-t", "tmpfs",
                                 "klv-probe", vault().string()},
                                {}, {}, test::ErrorStream::captured);
        const std::optional<int> status = probe.waitForExit(30s);
        // A probe that has not ended within 30 s yields no status, which never equals 0, so it
        // counts as a refusal too.
        if (status == 0) return "";
        return "no private mount namespace with a tmpfs (unshare -m needs CAP_SYS_ADMIN): " + probe.errors();
    }

    // Starts the host; with `ownDisk`, on a 16 MiB tmpfs filled from seed().
    void startHost(bool ownDisk) {
        std::vector<std::string> command{binary.string()};
        if (ownDisk) {
            // After -c the shell takes the arguments as $0, $1 and $2: vault, seed and binary.
            // Both unshare and the final exec replace the running process instead of starting a
            // child, so the pid HostProcess knows is the host's own, which hostVault and
            // remountVault rely on. The && chain keeps the host from starting on a vault that was
            // not mounted or filled.
            command = {"/usr/bin/unshare", "-m",  "--propagation", "private", "/bin/sh", "-c",
                       "mount -t tmpfs -o size=16m klv-vault \"$0\" && cp -a \"$1/.\" \"$0/\" && exec \"$2\"",
                       vault().string(), seed().string(), binary.string()};
        } else {
            // Without a disk of its own the host gets the same files in the plain directory,
            // enough for the input cases.
            std::filesystem::copy(seed(), vault(), std::filesystem::copy_options::recursive);
        }
        host = std::make_unique<test::HostProcess>(
            command, std::map<std::string, std::string>{{"KLV_VARAR_VAULT_DIR", vault().string()},
                                                        {"KLV_VARAR_SERVICE_BASE", serviceBase},
                                                        {"XDG_DATA_HOME", (sandbox.path() / "data").string()},
                                                        {"XDG_CACHE_HOME", (sandbox.path() / "cache").string()},
                                                        {"ASAN_OPTIONS", "detect_leaks=0"}});
        // A timeout is not reported here: `port` then stays 0, and the test checks it right after
        // this call.
        test::waitFor([&] { return (port = test::healthyLoopbackPort(host->listeningPorts())) != 0; }, 60s);
    }

    // The page's outcomes of one phase, once it has published them.
    Dict phase(const std::string& name) {
        Dict report;
        test::waitFor(
            [&] {
                report = test::loopbackRemoteState(port);
                // A "failure" from the page ends the wait early instead of using up the 120 s.
                // While "phases" is still missing, indexing the non-const report adds a null
                // there, which contains no name.
                return report.is_object() && (report.contains("failure") || report["phases"].contains(name));
            },
            120s);
        // The wait can also end by a failure or a timeout, so the report is examined again before
        // it is used.
        const bool published = report.is_object() && report["phases"].is_object() && report["phases"].contains(name);
        EXPECT_TRUE(published) << report.dump();
        // The empty object lets the caller go on; expectOutcomes then fails on its first name, as
        // none is present.
        return published ? report["phases"][name] : Dict::object();
    }

    void startPhase(const std::string& name) {
        // For the round "full" the body is {"action":"full"}, 17 bytes, and Content-Length is
        // computed from it so that it fits the other names as well.
        const std::string body = Dict{{"action", name}}.dump();
        const std::string answer = test::exchange(
            port, "POST /__klv_remote_act HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        // A 200 tells only that the host took the request. The round's saves are finished once
        // phase finds its outcomes.
        ASSERT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
    }

    static void expectOutcomes(const Dict& outcomes, const std::vector<Expectation>& expectations) {
        for (const Expectation& expected : expectations) {
            SCOPED_TRACE(expected.name);
            // A missing name is fatal and leaves this function, since there is nothing to compare;
            // a wrong outcome below is not, so the remaining cases are still checked.
            ASSERT_TRUE(outcomes.contains(expected.name)) << outcomes.dump();
            EXPECT_TRUE(holds(outcomes[expected.name], expected.outcome))
                << "saw " << outcomes[expected.name].dump() << "\nwanted at least " << expected.outcome.dump();
        }
    }

    // The files saved before the round, and any temporary file left over.
    std::map<std::string, std::string> savedFiles() const {
        std::map<std::string, std::string> files;
        for (const char* name : {"settings.json", "Shows/kept.klvshow", "Media/kept.webm", "Audio/fault-line.mp3"}) {
            // An absent file is recorded as "(none)" instead of being left out, so a file that
            // appears or vanishes during a round shows up as a changed value.
            files[name] = std::filesystem::exists(hostVault() / name) ? test::readFile(hostVault() / name) : "(none)";
        }
        // The empty name stands for the vault's root, where settings.json lies.
        for (const char* directory : {"", "Shows", "Media", "Audio"}) {
            for (const auto& entry : std::filesystem::directory_iterator(hostVault() / directory)) {
                const std::string name = entry.path().filename().string();
                // The prefix keeps these keys apart from the four names above. The filler file
                // matches neither group, so filling the disk does not itself change the result.
                if (name.find(".tmp-") != std::string::npos) files["temporary " + name] = "left behind";
            }
        }
        return files;
    }

    // Writes into the vault's tmpfs until not one more byte fits.
    void fillDisk() {
        // Opened through the host's mount namespace; the same path under vault() would lead to the
        // directory beneath the mount, on another disk.
        const int fd = ::open((hostVault() / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string chunk(1 << 20, 'f');
        // The size halves from 1 MiB down to a single byte, so ever smaller gaps are used up.
        for (std::size_t size = chunk.size(); size > 0; size /= 2) {
            // A short write ends the inner loop just as an error does, and the next smaller size
            // carries on from there.
            while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
            }
        }
        // errno belongs to the last one-byte write, which cannot be short and so must have failed
        // outright. It is read before close, which could overwrite it.
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    void remountVault(const std::string& options) {
        // The tmpfs is mounted only in the host's namespace, so mount has to run inside it. Linux
        // refuses to turn a file system read-only while a file on it is open for writing, which is
        // why fillDisk closes its file first.
        test::HostProcess mount({"/usr/bin/nsenter", "-t", std::to_string(host->pid()), "-m", "/bin/mount", "-o",
                                 "remount," + options, vault().string()},
                                {}, {}, test::ErrorStream::captured);
        ASSERT_EQ(mount.waitForExit(30s), 0) << mount.errors();
    }

    static constexpr const char* seedSettings =
        "{\n  \"offlineMode\": false,\n  \"lanRemoteEnabled\": false,\n  \"preferredDisplayId\": 0\n}\n";
    // "round" tells which save wrote the file: "seed" here, "writable" after the last round.
    static constexpr const char* seedShow = R"({"id":"Kept","round":"seed"})";
    static constexpr const char* seedClip = "clip saved before";

    // Declared first and so destroyed last, after the host and the service that use files in it.
    test::TemporaryDirectory sandbox;
    std::filesystem::path binary;
    std::unique_ptr<test::ServiceStub> service;
    std::string serviceBase;
    std::unique_ptr<test::HostProcess> host;
    std::uint16_t port = 0;
};

TEST_F(BadInputHostTest, MalformedMessagesAndFailingDisksNeitherCrashNorLoseSaves) {
    // Probed before the start, because the answer decides which kind of vault the host is launched
    // on.
    const std::string refusal = mountNamespaceRefusal();
    startHost(refusal.empty());
    ASSERT_NE(port, 0) << host->output();

    expectOutcomes(phase("input"), std::vector<Expectation>(std::begin(inputCases), std::end(inputCases)));
    // With a wait of 0 ms this only asks whether the host has already ended.
    EXPECT_FALSE(host->waitForExit(0ms).has_value()) << "the host is gone";
    // The clip named with a path stays inside Media.
    EXPECT_FALSE(std::filesystem::exists(sandbox.path() / "escape.webm"));
    // The input cases above run on either kind of vault. The rounds below need the private tmpfs:
    // without it, fillDisk would fill the disk that holds the sandbox.
    if (!refusal.empty()) KLV_SKIP_OR_FAIL("the disk rounds: " << refusal);

    // The disk full, then read-only: every save is refused with the reason,
    // and what was saved before stays as it was, with no temporary beside it.
    struct Round {
        const char* name;
        const char* reason;
    };
    // Full comes first: the filler has to be written, and later removed, while the vault is still
    // writable.
    for (const Round round : {Round{"full", "No space left on device"}, Round{"readonly", "Read-only file system"}}) {
        SCOPED_TRACE(round.name);
        // Taken before the disk is touched, and anew for the second round.
        const std::map<std::string, std::string> before = savedFiles();
        // The std::string makes this a comparison of text; two char pointers would be compared by
        // address.
        if (round.name == std::string("full")) {
            fillDisk();
        } else {
            // Frees the space, so that the saves now fail for being read-only and not for lack of
            // room. It must precede the remount, after which nothing can be deleted.
            std::filesystem::remove(hostVault() / "filler");
            remountVault("ro");
        }
        startPhase(round.name);
        expectOutcomes(phase(round.name), refusedSaves(round.reason));
        EXPECT_EQ(savedFiles(), before);
        // `before` is read afresh in each round, so by itself it would accept a file damaged
        // earlier; these two checks tie the show and the clip to the seed.
        EXPECT_EQ(test::readFile(hostVault() / "Shows" / "kept.klvshow"), seedShow);
        EXPECT_EQ(test::readFile(hostVault() / "Media" / "kept.webm"), seedClip);
    }

    // Writable again, the same saves go through.
    remountVault("rw");
    // The filler went in the read-only round, so the remount gives back both room and write
    // access.
    startPhase("writable");
    expectOutcomes(phase("writable"),
                   {{"settings", offline(false)},
                    {"preferred display", preferred(0)},
                    {"Art-Net config", {{"ok", {{"enabled", false}}}}},
                    {"LAN remote off", {{"ok", {{"enabled", false}}}}},
                    {"sync", {{"ok", {{"synced", true}, {"cached", 1}, {"total", 1}}}}},
                    {"show", {{"ok", {{"ok", true}, {"slug", "kept"}}}}},
                    {"clip", {{"ok", {{"ok", true}, {"filename", "kept.webm"}}}}},
                    {"host still answers", rigStatus}});
    // These outcomes are already published, so this reads them again without waiting for new
    // saves.
    const Dict outcomes = phase("writable");
    for (const char* name :
         {"settings", "preferred display", "Art-Net config", "LAN remote off", "sync", "show", "clip"}) {
        // holds tolerates additional keys, so an "error" beside the expected values would have
        // passed above; its absence needs a check of its own.
        EXPECT_FALSE(outcomes[name]["ok"].contains("error")) << name;
    }
    EXPECT_EQ(test::readFile(hostVault() / "Shows" / "kept.klvshow"), R"({"id":"Kept","round":"writable"})");
    EXPECT_EQ(test::readFile(hostVault() / "Media" / "kept.webm"), "clip of writable");
    // 64 KiB is the size of the song SetUp put into the service's directory, so a shortened
    // download would show.
    EXPECT_EQ(test::readFile(hostVault() / "Audio" / "fault-line.mp3").size(), 64u << 10);
    // Asks only that the file was rewritten, not for a particular text.
    EXPECT_NE(test::readFile(hostVault() / "settings.json"), seedSettings);
}

}  // namespace
}  // namespace klv
