/*
 * Gives tests changes to the environment and a temporary directory that destructors undo, plain
 * file access, and a wait that keeps GLib running. waitFor alternates between its predicate and
 * the main context, so callbacks the predicate depends on can run on the waiting thread.
 */
#include "support/TestSupport.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace klv::test {

bool requireAll() {
    const char* value = std::getenv("KLV_REQUIRE_ALL");
    // "0" counts as unset, but other text, even "false", asks for every test.
    return value != nullptr && std::string(value) != "" && std::string(value) != "0";
}

// Keeps the name pointer itself, so that string must outlive the object. The old value is copied,
// since setenv may invalidate what getenv returned.
ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) previous = old;
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous) {
        ::setenv(name, previous->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "klv-test-XXXXXX").string();
    char* created = ::mkdtemp(pattern.data());
    if (created == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = created;
}

TemporaryDirectory::~TemporaryDirectory() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    // The main context runs every couple of milliseconds, the predicate only
    // every 20: many predicates read /proc, ask the X server or send a request.
    constexpr auto predicateInterval = std::chrono::milliseconds(20);
    const auto deadline = Clock::now() + timeout;
    while (!predicate()) {
        if (Clock::now() > deadline) return false;
        // Capping at the deadline gives the predicate a last check there: with a 50 ms timeout it
        // is asked at about 0, 20, 40 and 50 ms.
        const auto nextCheck = std::min(Clock::now() + predicateInterval, deadline);
        while (Clock::now() < nextCheck) {
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace klv::test
