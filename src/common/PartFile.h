#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace klv {

// A downloaded file while it arrives: a temporary beside its target, written
// chunk by chunk in GIO's thread pool so that the main loop never waits for
// the disk, then flushed and renamed over the target once whole. Until then
// the target stays as it was; a PartFile dropped before that removes its
// temporary, also when a step is still running (the step keeps the file open
// until it ends).
class PartFile {
public:
    // Gets 0, or the errno value of the step that failed; on the main loop.
    using Done = std::function<void(int error)>;

    explicit PartFile(std::filesystem::path target);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Appends `bytes`, creating the temporary with the first chunk. One step
    // runs at a time: the next starts after `done`.
    void append(GBytes* bytes, Done done);
    // Flushes the temporary to disk and renames it over the target.
    void commit(Done done);

private:
    struct State;
    struct Step;

    void run(GBytes* bytes, Done done);

    std::shared_ptr<State> state;
};

}  // namespace klv
