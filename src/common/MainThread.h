#pragma once

#include <chrono>
#include <functional>

namespace klv {

// Posts work to the main thread: the default GLib main context, which GTK runs.
// The task always runs on a later turn of the loop, never inside this call,
// even when called from the main thread itself. An exception the task throws
// is logged and goes no further.
void postToMainThread(std::function<void()> task);

// Like postToMainThread, after at least `delay`.
void postToMainThreadAfter(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace klv
