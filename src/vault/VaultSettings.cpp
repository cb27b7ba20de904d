/*
 * Keeps the settings in memory and mirrors them to one JSON file through a background thread. A
 * setter changes its field, then calls saveSettings, which serializes the whole state under
 * saveMutex and leaves the text in pendingText; writeLoop takes that text and writes it with no
 * lock held. Where both locks are needed, saveMutex is taken before writerMutex, and new code must
 * keep that order.
 */
#include "vault/VaultSettings.h"

#include <glib.h>

#include <chrono>

#include "common/Files.h"
#include "common/LenientValues.h"

namespace klv {

// The writer thread is already running here but sleeps until pendingText is set, and loading sets
// none. An identifier made below therefore reaches the file only with the first assignment.
VaultSettings::VaultSettings(std::filesystem::path settingsPath)
    : settingsPath_(std::move(settingsPath)), writer([this] { writeLoop(); }) {
    applySettingsFile();
    if (sacnCid_.empty()) {
        gchar* made = g_uuid_string_random();
        sacnCid_ = made;
        g_free(made);
    }
}

VaultSettings::~VaultSettings() {
    {
        // Set under the mutex so the writer can't miss it between testing its condition and going
        // to sleep.
        std::lock_guard lock(writerMutex);
        stopping = true;
    }
    writerWake.notify_one();
    writer.join();
}

// Must not be called from a whenWritten callback: those run on the writer thread while `writing`
// is still true, so the wait would never end.
void VaultSettings::waitUntilWritten() {
    std::unique_lock lock(writerMutex);
    written.wait(lock, [this] { return !pendingText && !writing; });
}

// Waits for the newest text: with A being written and B pending, `done` runs after B. If C
// replaces B before the writer takes it, `done` reports on C, which includes B's assignments.
void VaultSettings::whenWritten(std::function<void(std::string writeFailure)> done) {
    std::unique_lock lock(writerMutex);
    if (pendingText) {
        waitingForPending.push_back(std::move(done));
    } else if (writing) {
        waitingForCurrent.push_back(std::move(done));
    } else {
        std::string failure = lastWriteFailure;
        lock.unlock();
        done(std::move(failure));
    }
}

void VaultSettings::writeLoop() {
    std::unique_lock lock(writerMutex);
    while (true) {
        writerWake.wait(lock, [this] { return pendingText || stopping; });
        // Stopping still writes what is pending first.
        if (!pendingText) return;
        const std::string text = std::move(*pendingText);
        pendingText.reset();
        // waitingForCurrent is empty here, since the loop below drained it before the previous
        // write ended, so the move loses no waiter.
        waitingForCurrent = std::move(waitingForPending);
        waitingForPending.clear();
        writing = true;
        // Released for the slow disk write, so setters can queue newer text meanwhile.
        lock.unlock();
        std::error_code error;
        const std::string failure = writeFileAtomically(settingsPath_, text, &error) ? "" : error.message();
        lock.lock();
        lastWriteFailure = failure;
        // Waiters are told before the write counts as done, so that
        // waitUntilWritten returns only once they know; one that asks while
        // they are told is told too.
        while (!waitingForCurrent.empty()) {
            std::vector<std::function<void(std::string)>> done = std::move(waitingForCurrent);
            waitingForCurrent.clear();
            // Callbacks run unlocked because they may call whenWritten or a setter, both of which
            // take writerMutex.
            lock.unlock();
            for (const auto& waiter : done) waiter(failure);
            lock.lock();
        }
        writing = false;
        written.notify_all();
    }
}

void VaultSettings::setOfflineMode(bool enabled) {
    _offlineMode = enabled;
    saveSettings();
}

std::optional<std::uint32_t> VaultSettings::preferredDisplayId() const {
    std::uint32_t stored = _preferredDisplayId.load();
    if (stored == 0) return std::nullopt;
    return stored;
}

void VaultSettings::setPreferredDisplayId(std::optional<std::uint32_t> displayId) {
    // Passing 0 is the same as passing none; preferredDisplayId() then returns nothing.
    _preferredDisplayId = displayId.value_or(0);
    saveSettings();
}

void VaultSettings::setLanRemoteEnabled(bool enabled) {
    _lanRemoteEnabled = enabled;
    saveSettings();
}

ArtNetConfig VaultSettings::artNetConfig() const {
    std::lock_guard lock(saveMutex);
    return artNetConfig_;
}

void VaultSettings::setArtNetConfig(const ArtNetConfig& config) {
    {
        std::lock_guard lock(saveMutex);
        artNetConfig_ = config;
    }
    // Called after the block has released saveMutex, because saveSettings locks it again and the
    // mutex is not recursive.
    saveSettings();
}

SacnConfig VaultSettings::sacnConfig() const {
    std::lock_guard lock(saveMutex);
    return sacnConfig_;
}

void VaultSettings::setSacnConfig(const SacnConfig& config) {
    {
        std::lock_guard lock(saveMutex);
        sacnConfig_ = config;
    }
    saveSettings();
}

OscConfig VaultSettings::oscConfig() const {
    std::lock_guard lock(saveMutex);
    return oscConfig_;
}

void VaultSettings::setOscConfig(const OscConfig& config) {
    {
        std::lock_guard lock(saveMutex);
        oscConfig_ = config;
    }
    saveSettings();
}

void VaultSettings::applySettingsFile() {
    std::optional<std::string> text = readWholeFile(settingsPath_);
    if (!text) return;
    Dict settings = Dict::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!settings.is_object()) return;

    // The setters below would otherwise queue a rewrite of the file just read, before the
    // remaining fields are loaded. A plain bool is enough: it changes only during construction,
    // and the writer thread never reads it.
    isLoadingSettings = true;
    const Dict* offline = member(settings, "offlineMode");
    setOfflineMode(offline != nullptr && lenientFlag(*offline));
    std::optional<std::uint32_t> displayId;
    if (const Dict* stored = member(settings, "preferredDisplayId")) displayId = uint32FromNumber(*stored);
    setPreferredDisplayId(displayId.value_or(0) != 0 ? displayId : std::nullopt);
    const Dict* lanRemote = member(settings, "lanRemoteEnabled");
    setLanRemoteEnabled(lanRemote != nullptr && lenientFlag(*lanRemote));
    if (const Dict* artNet = member(settings, "artNetConfig"); artNet != nullptr && artNet->is_object()) {
        artNetConfig_ = ArtNetConfig::fromDict(artNet, ArtNetConfig::defaultConfig);
    }
    if (const Dict* sacn = member(settings, "sacnConfig"); sacn != nullptr && sacn->is_object()) {
        sacnConfig_ = SacnConfig::fromDict(sacn, SacnConfig::defaultConfig);
    }
    if (const Dict* cid = member(settings, "sacnCid"); cid != nullptr && cid->is_string()) {
        const std::string text = cid->get<std::string>();
        if (g_uuid_string_is_valid(text.c_str())) sacnCid_ = text;
    }
    oscConfig_ = OscConfig::fromDict(member(settings, "oscConfig"), OscConfig{});
    isLoadingSettings = false;
}

void VaultSettings::saveSettings() {
    if (isLoadingSettings) return;
    std::lock_guard lock(saveMutex);
    // Reads the field directly, as artNetConfig() would lock saveMutex a second time.
    const ArtNetConfig artNetConfig = artNetConfig_;
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    Dict settings{
        {"offlineMode", offlineMode()},
        {"lanRemoteEnabled", lanRemoteEnabled()},
        {"artNetConfig", artNetConfig.toDict()},
        {"oscConfig", oscConfig_.toDict()},
        {"updatedAt", now},
        {"preferredDisplayId", static_cast<std::int64_t>(preferredDisplayId().value_or(0))},
        {"sacnConfig", sacnConfig_.toDict()},
        {"sacnCid", sacnCid_},
    };
    std::string text;
    try {
        text = settings.dump(2);
    } catch (const nlohmann::json::exception&) {
        // Nothing is queued when the state can't be serialized, for instance because a string is
        // not valid UTF-8; the file and any pending text stay as they were.
        return;
    }
    // Handed over while saveMutex is held, so the newest text is the last
    // the writer sees; texts it has not taken yet are superseded.
    {
        std::lock_guard writerLock(writerMutex);
        pendingText = text + "\n";
    }
    writerWake.notify_one();
}

}  // namespace klv
