#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "vault/VararVault.h"

namespace klv::test {

// A certificate authority made for the test and a server certificate it
// issued for the address 127.0.0.1, made with openssl.
struct TestCertificate {
    explicit TestCertificate(const std::filesystem::path& directory);
    // The authority's certificate, the file a client trusts.
    std::filesystem::path authority;
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// The product web service played by a real HTTP server process
// (tests/vault/service_stub.py) on 127.0.0.1, serving a copy of a web root.
class ServiceStub {
public:
    struct Options {
        std::filesystem::path root;
        // "PATH=CODE": that path is answered with the status and no body.
        std::vector<std::string> statuses = {};
        // "PATH=delay:SECONDS", "PATH=stall", "PATH=cut", "PATH=endless" or
        // "PATH=redirect:LOCATION" (see service_stub.py).
        std::vector<std::string> behaviours = {};
        // Serve HTTPS with this certificate.
        const TestCertificate* tls = nullptr;
        // Serve `root` as it is at each request, instead of a copy made at start.
        bool servedInPlace = false;
    };

    explicit ServiceStub(Options options);
    ~ServiceStub();
    ServiceStub(const ServiceStub&) = delete;
    ServiceStub& operator=(const ServiceStub&) = delete;

    // "http://127.0.0.1:PORT/" (or https), a base the vault joins paths to.
    const std::string& base() const { return base_; }
    // The paths requested so far, in the order the server saw them.
    std::vector<std::string> requestedPaths() const;
    // The User-Agent header of every request so far.
    std::vector<std::string> userAgents() const;

private:
    std::vector<std::pair<std::string, std::string>> requests() const;

    TemporaryDirectory sandbox;
    pid_t pid = -1;
    std::string base_;
};

// A listener on 127.0.0.1 that never accepts: connections complete in the
// kernel's backlog and their requests never get an answer.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

private:
    int port = 0;
    int fd = -1;
};

// A listener on 127.0.0.1 that accepts connections and holds them open
// without answering until told to drop one, counting how many it holds.
class HoldingListener {
public:
    HoldingListener();
    ~HoldingListener();
    HoldingListener(const HoldingListener&) = delete;
    HoldingListener& operator=(const HoldingListener&) = delete;
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

    int acceptedCount() const;
    // The most connections held open at one time.
    int mostHeldAtOnce() const;
    // Closes the oldest held connection, which fails its request.
    void dropOne();

private:
    void acceptLoop();

    int port = 0;
    int fd = -1;
    mutable std::mutex mutex;
    std::vector<int> held;  // guarded by mutex
    int accepted = 0;       // guarded by mutex
    int mostHeld = 0;       // guarded by mutex
    std::thread acceptor;
};

// A web root and a service root in a temporary directory, a vault over them
// and the calls of the web service operations awaited on the main loop.
class VaultServiceTest : public ::testing::Test {
protected:
    // Long enough for any answer from a loaded machine; requests that are
    // meant to time out use `silentTimeouts`.
    static constexpr VararVault::ServiceTimeouts answeredTimeouts{std::chrono::seconds(10), std::chrono::seconds(10),
                                                                   std::chrono::seconds(10)};
    static constexpr VararVault::ServiceTimeouts silentTimeouts{std::chrono::milliseconds(400),
                                                                 std::chrono::milliseconds(400),
                                                                 std::chrono::milliseconds(400)};

    std::filesystem::path webRoot() const { return sandbox.path() / "web"; }
    std::filesystem::path serviceRoot() const { return sandbox.path() / "service"; }
    std::filesystem::path vaultRoot() const { return sandbox.path() / "vault"; }

    ServiceStub& startService(std::vector<std::string> statuses = {}, std::vector<std::string> behaviours = {});
    std::unique_ptr<VararVault> openVault(std::string base, VararVault::ServiceTimeouts timeouts = answeredTimeouts,
                                          VararVault::ServiceBodyLimits bodyLimits = {});

    struct Crate {
        std::vector<Dict> shows;
        bool fromService = false;
    };
    Crate checkCrate(VararVault& vault);
    std::optional<std::string> pull(VararVault& vault, const std::string& id);
    Dict checkUpdate(VararVault& vault, const std::string& currentVersion);
    // The file names in a vault directory, sorted.
    std::vector<std::string> filesIn(const std::filesystem::path& directory) const;

    TemporaryDirectory sandbox;
    std::unique_ptr<ServiceStub> service;
};

}  // namespace klv::test
