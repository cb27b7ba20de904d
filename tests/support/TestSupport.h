#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Skips a test whose tool, privilege, daemon or display is missing here, or
// fails it when the run must cover every test (KLV_REQUIRE_ALL=1, as in CI).
// The reason goes into the test's output either way, where the test runner's
// summary finds it. For GoogleTest code only: this header links no GoogleTest.
#define KLV_SKIP_OR_FAIL(reason)                                           \
    do {                                                                   \
        if (::klv::test::requireAll()) {                                   \
            GTEST_FAIL() << "KLV_REQUIRE_ALL is set, cannot skip: " << reason; \
        } else {                                                           \
            GTEST_SKIP() << reason;                                        \
        }                                                                  \
    } while (false)

namespace klv::test {

// Whether KLV_REQUIRE_ALL asks for every test to run rather than skip.
bool requireAll();

// A fresh directory under the system temporary directory, removed at the end.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Iterates the default GLib main context until `predicate` holds or the time
// runs out; returns whether it held. The predicate is asked about every 20 ms.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Sets an environment variable (unsets it for a null value) for one test
// and restores it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);

}  // namespace klv::test
