/*
 * Polls for Art-Net nodes one run at a time on a private thread and hands the result to the
 * requests waiting on it. A request is posted to the queue, where it starts a run or joins the
 * current one; the run then receives datagram by datagram until the deadline or the cap finishes
 * it. The methods ending in Locked take no lock: they rely on running on the queue's thread.
 * Pending handlers share ownership of the Run, so its buffer and sender outlive the operations
 * that write to them.
 */
#include "artnet/ArtNetDiscovery.h"

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <utility>

#include "artnet/ArtNetConfig.h"

namespace klv {

using asio::ip::udp;

struct ArtNetDiscovery::Run {
    explicit Run(asio::io_context& queue) : socket(queue), deadline(queue) {}

    udp::socket socket;
    asio::steady_timer deadline;
    std::vector<Completion> completions;
    Outcome outcome;
    std::size_t datagrams = 0;
    // Set once the outcome is final; handlers still queued at that moment check it and leave the
    // outcome alone.
    bool finished = false;
    // Datagrams longer than this arrive cut short, which loses nothing: the
    // reply's fields end at byte 207.
    std::array<std::uint8_t, 1024> buffer{};
    udp::endpoint sender;
};

ArtNetDiscovery::ArtNetDiscovery() : keepQueueRunning(asio::make_work_guard(queue)) {
    // The work guard keeps run() from returning while no request is pending.
    worker = std::thread([this] { queue.run(); });
    pthread_setname_np(worker.native_handle(), "klv.discovery");
}

ArtNetDiscovery::~ArtNetDiscovery() {
    // A run still going is dropped with its completions unanswered.
    keepQueueRunning.reset();
    // Without the stop, run() would go on until the pending deadline and the join would wait for
    // it.
    queue.stop();
    worker.join();
}

void ArtNetDiscovery::discover(const std::string& configuredHost, std::chrono::milliseconds timeout,
                               Completion done) {
    asio::post(queue, [this, configuredHost, timeout, done = std::move(done)]() mutable {
        // A request that joins a run has its own host and timeout ignored: joining 400 ms into a
        // 1000 ms run, it is answered about 600 ms later.
        if (!current) startRunLocked(configuredHost, timeout);
        const std::shared_ptr<Run> run = current;
        run->completions.push_back(std::move(done));
        // A run found finished here failed to start, since finishLocked clears current. The
        // completion is already in the list, so it receives the error.
        if (run->finished) finishLocked(run);
    });
}

void ArtNetDiscovery::startRunLocked(const std::string& configuredHost, std::chrono::milliseconds timeout) {
    auto run = std::make_shared<Run>(queue);
    current = run;
    // Close-on-exec from the start: a process the host starts meanwhile must
    // not keep the port after the run.
    const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    asio::error_code failure;
    if (handle < 0) {
        failure = asio::error_code(errno, asio::system_category());
    } else {
        run->socket.assign(udp::v4(), handle, failure);
    }
    // Address reuse lets the run share the port with a program that shares
    // it too; one that binds it alone holds it, and the bind fails.
    if (!failure) run->socket.set_option(asio::socket_base::reuse_address(true), failure);
    if (!failure) run->socket.set_option(asio::socket_base::broadcast(true), failure);
    // Bound before the polls go out, so that a quick reply already finds the port open.
    if (!failure) run->socket.bind(udp::endpoint(asio::ip::address_v4::any(), udpPort), failure);
    if (failure) {
        run->outcome.error = failure == asio::error::address_in_use
                                 ? "UDP port 6454 is held by another program: close it to find Art-Net nodes."
                                 : "Discovery could not listen on UDP port 6454: " + failure.message();
        run->finished = true;
        return;
    }

    const ArtPollPacket poll = encodeArtPoll();
    std::vector<asio::ip::address_v4> targets{asio::ip::address_v4::broadcast()};
    if (ArtNetConfig::isValidIPv4(configuredHost)) {
        const auto configured = asio::ip::make_address_v4(configuredHost, failure);
        // A configured host equal to the broadcast address is left out, or it would be polled
        // twice.
        if (!failure && configured != targets.front()) targets.push_back(configured);
    }
    std::size_t sent = 0;
    asio::error_code sendFailure;
    for (const auto& target : targets) {
        run->socket.send_to(asio::buffer(poll), udp::endpoint(target, udpPort), 0, sendFailure);
        if (!sendFailure) ++sent;
    }
    // One successful send is enough to go on. With none, sendFailure holds the error of the last
    // target tried.
    if (sent == 0) {
        run->outcome.error = "The ArtPoll could not be sent: " + sendFailure.message();
        run->finished = true;
        return;
    }
    receiveLocked(run);
    run->deadline.expires_after(timeout);
    run->deadline.async_wait([this, run](const asio::error_code& cancelled) {
        if (!cancelled) finishLocked(run);
    });
}

// One receive is outstanding at a time, because each of them writes to the same buffer and sender.
void ArtNetDiscovery::receiveLocked(const std::shared_ptr<Run>& run) {
    run->socket.async_receive_from(
        asio::buffer(run->buffer), run->sender, [this, run](const asio::error_code& failure, std::size_t size) {
            if (run->finished) return;
            if (failure == asio::error::operation_aborted) return;
            if (!failure) {
                if (auto reply = parseArtPollReply(std::span(run->buffer.data(), size))) {
                    auto& nodes = run->outcome.nodes;
                    // Replies with the same address and MAC are one node: universes {0, 1} and
                    // then {1, 2} give {0, 1, 2}. The names of the first reply stay.
                    auto row = std::find_if(nodes.begin(), nodes.end(), [&](const ArtPollReply& node) {
                        return node.ip == reply->ip && node.mac == reply->mac;
                    });
                    if (row != nodes.end()) {
                        for (std::int64_t universe : reply->universes) {
                            if (std::find(row->universes.begin(), row->universes.end(), universe) ==
                                row->universes.end()) {
                                row->universes.push_back(universe);
                            }
                        }
                    } else if (nodes.size() < maxNodes) {
                        nodes.push_back(std::move(*reply));
                    }
                }
            }
            // Failed receives and foreign packets count too, so a socket that keeps failing also
            // ends the run.
            if (++run->datagrams >= maxDatagrams) {
                finishLocked(run);
                return;
            }
            receiveLocked(run);
        });
}

// May run twice for one run, when the deadline has already expired and is queued as the cap is
// reached. The second pass finds no completions left to call.
void ArtNetDiscovery::finishLocked(std::shared_ptr<Run> run) {
    run->finished = true;
    asio::error_code ignored;
    run->deadline.cancel();
    run->socket.close(ignored);
    // On such a second pass, current may already be a newer run, which must stay.
    if (current == run) current.reset();
    const std::vector<Completion> completions = std::exchange(run->completions, {});
    for (const Completion& done : completions) done(run->outcome);
}

Dict ArtNetDiscovery::replyDict(const Outcome& outcome) {
    if (!outcome.error.empty()) return Dict{{"error", outcome.error}};
    Dict nodes = Dict::array();
    for (const ArtPollReply& node : outcome.nodes) {
        nodes.push_back(Dict{{"protocol", "artnet"},
                             {"ip", node.ip},
                             {"shortName", node.shortName},
                             {"longName", node.longName},
                             {"universes", node.universes},
                             {"mac", node.mac}});
    }
    return Dict{{"nodes", nodes}};
}

}  // namespace klv
