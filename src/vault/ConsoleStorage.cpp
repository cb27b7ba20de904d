/*
 * Keeps string items in memory and mirrors them to a JSON file from a background thread. Changes
 * are made under the mutex, mark the store dirty and wake the writer, which copies the items and
 * writes with the mutex released, so callers do not wait for the disk. Several changes made during
 * one write are saved together by the next. The byte total is kept in step with the items to
 * enforce the limits.
 */
#include "vault/ConsoleStorage.h"

#include "common/Files.h"
#include "common/JsonLiteral.h"
#include "common/LenientValues.h"

namespace klv {
namespace {

// Null stands both for a missing key and for a value that is not a string.
const std::string* stringMember(const Dict& object, std::string_view key) {
    const Dict* value = member(object, key);
    return value != nullptr ? value->get_ptr<const std::string*>() : nullptr;
}

std::string recordText(const ConsoleStorage::Items& items) {
    const Dict record{{"items", items}};
    // Every text came through the JSON reader, so it is UTF-8 already.
    return record.dump(2, ' ', false, Dict::error_handler_t::replace) + "\n";
}

}  // namespace

ConsoleStorage::ConsoleStorage(std::filesystem::path path) : ConsoleStorage(std::move(path), Limits{}) {}

ConsoleStorage::ConsoleStorage(std::filesystem::path path, Limits limits)
    : path_(std::move(path)), limits(limits), writer([this] { writeLoop(); }) {
    const std::optional<std::string> text = readWholeFile(path_);
    if (!text) return;
    const Dict record = parseBoundedJson(*text);
    const Dict* stored = member(record, "items");
    if (stored == nullptr || !stored->is_object()) return;
    // The writer thread is already running here, hence the lock. Loading goes through setUnlocked
    // so that limits and byte total apply, and leaves dirty unset, so it causes no write.
    std::lock_guard lock(mutex);
    for (const auto& [key, value] : stored->items()) {
        if (value.is_string()) setUnlocked(key, value.get<std::string>());
    }
    launchItems_ = items_;
}

// The flag is set under the mutex so that the writer cannot miss it between its check and its
// sleep. The join waits for a pending write to finish.
ConsoleStorage::~ConsoleStorage() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    writer.join();
}

ConsoleStorage::Items ConsoleStorage::items() const {
    std::lock_guard lock(mutex);
    return items_;
}

// Changes that are unknown, malformed, refused by the limits or aimed at an absent key return
// early and cause no write.
void ConsoleStorage::apply(const Dict& change) {
    const std::string* op = stringMember(change, "op");
    if (op == nullptr) return;
    const std::string* key = stringMember(change, "key");
    std::lock_guard lock(mutex);
    if (*op == "set") {
        const std::string* value = stringMember(change, "value");
        if (key == nullptr || value == nullptr || !setUnlocked(*key, *value)) return;
    } else if (*op == "remove") {
        const auto found = key != nullptr ? items_.find(*key) : items_.end();
        if (found == items_.end()) return;
        bytes -= found->first.size() + found->second.size();
        items_.erase(found);
    } else if (*op == "clear") {
        items_.clear();
        bytes = 0;
    } else if (*op == "snapshot") {
        const Dict* pairs = member(change, "items");
        // Checked before clearing, so a malformed snapshot leaves the present items alone.
        if (pairs == nullptr || !pairs->is_array()) return;
        items_.clear();
        bytes = 0;
        // Pairs rather than an object: a page's object would lose a key
        // named "__proto__". A repeated key keeps its last value.
        for (const Dict& pair : *pairs) {
            if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
                setUnlocked(pair[0].get<std::string>(), pair[1].get<std::string>());
            }
        }
    } else {
        return;
    }
    dirty = true;
    wake.notify_one();
}

// The caller must hold the mutex. An entry costs key plus value bytes, and a replaced one is
// credited first: at 90 of 100 bytes, swapping a 22-byte entry for a 30-byte one gives 98 and
// fits. The item limit stops new keys only, and a refusal keeps the old value.
bool ConsoleStorage::setUnlocked(const std::string& key, const std::string& value) {
    const auto found = items_.find(key);
    const std::size_t replaced = found != items_.end() ? found->first.size() + found->second.size() : 0;
    if (found == items_.end() && items_.size() >= limits.maxItems) return false;
    if (bytes - replaced + key.size() + value.size() > limits.maxBytes) return false;
    bytes = bytes - replaced + key.size() + value.size();
    items_.insert_or_assign(key, value);
    return true;
}

void ConsoleStorage::writeLoop() {
    std::unique_lock lock(mutex);
    while (true) {
        wake.wait(lock, [this] { return dirty || stopping; });
        // Stopping still writes what is pending first.
        if (!dirty) return;
        // Copying and clearing dirty under the same lock means a change made during the write sets
        // dirty again and gets another round.
        const Items snapshot = items_;
        dirty = false;
        lock.unlock();
        // A failed write leaves the last record in place; the next change tries again.
        writeFileAtomically(path_, recordText(snapshot));
        lock.lock();
    }
}

}  // namespace klv
