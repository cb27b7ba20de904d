#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/Dict.h"

namespace klv {

// What the console's pages keep in the web engine's local storage (the
// working show, the MIDI mappings, the tour flag), recorded in the vault. The
// engine keeps that storage per origin, and the origin names the loopback
// port: kept here, it follows the vault to any port of the range, and a
// copied vault carries it.
//
// The record is read once, at construction. Pages report their changes as
// messages, which are untrusted input: a change that does not fit the limits
// is refused and the record keeps what it had. A writer thread of its own
// puts the newest record on disk atomically, so the changes that come while
// it writes cost one more write, not one each. Destruction waits until the
// last change is written.
class ConsoleStorage {
public:
    using Items = std::map<std::string, std::string>;

    struct Limits {
        std::size_t maxItems = 4096;
        // Keys and values in UTF-8. The engine allows an origin 5 MB of
        // UTF-16, up to 7.5 MB in UTF-8: whatever a page can store fits.
        std::size_t maxBytes = 8 * 1024 * 1024;
    };

    explicit ConsoleStorage(std::filesystem::path path);
    ConsoleStorage(std::filesystem::path path, Limits limits);
    ~ConsoleStorage();
    ConsoleStorage(const ConsoleStorage&) = delete;
    ConsoleStorage& operator=(const ConsoleStorage&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The record the file held at launch; nothing when there was no file or
    // one that is no record, so the pages' own storage stands as it is.
    const std::optional<Items>& launchItems() const { return launchItems_; }
    Items items() const;

    // One change a page reports, as JSON:
    //   {"op":"set","key":K,"value":V}   {"op":"remove","key":K}   {"op":"clear"}
    //   {"op":"snapshot","items":[[K,V],...]}  (the whole storage, replacing the record)
    // Keys and values are strings; anything else is ignored.
    void apply(const Dict& change);

private:
    // The caller holds mutex.
    bool setUnlocked(const std::string& key, const std::string& value);
    void writeLoop();

    const std::filesystem::path path_;
    const Limits limits;
    std::optional<Items> launchItems_;

    mutable std::mutex mutex;
    std::condition_variable wake;
    Items items_;            // guarded by mutex
    std::size_t bytes = 0;   // of every key and value in items_; guarded by mutex
    bool dirty = false;      // guarded by mutex
    bool stopping = false;   // guarded by mutex
    // Last, so it starts once everything it uses exists.
    std::thread writer;
};

}  // namespace klv
