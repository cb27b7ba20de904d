#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "artnet/ArtPollPacket.h"
#include "common/Dict.h"

namespace klv {

// Finds the Art-Net nodes on the network: broadcasts an ArtPoll and collects
// the ArtPollReply packets until a time-out. Nodes answer to UDP port 6454 of
// the poller, so a run listens there, and only while it runs: a local Art-Net
// program keeps the port the rest of the time. Runs live on a queue of their
// own (an io_context on one thread), off the main loop.
class ArtNetDiscovery {
public:
    static constexpr std::uint16_t udpPort = 6454;
    // A run keeps at most this many nodes and reads at most this many
    // datagrams: a flood costs bounded memory and time.
    static constexpr std::size_t maxNodes = 256;
    static constexpr std::size_t maxDatagrams = 4096;

    struct Outcome {
        // One row per node and address; a node's replies for several bind
        // indexes, or to both polls, merge into its row.
        std::vector<ArtPollReply> nodes;
        // Why nothing could be collected: the port is taken, or no ArtPoll
        // could be sent. Empty when the run went ahead.
        std::string error;
    };
    using Completion = std::function<void(const Outcome&)>;

    ArtNetDiscovery();
    ~ArtNetDiscovery();
    ArtNetDiscovery(const ArtNetDiscovery&) = delete;
    ArtNetDiscovery& operator=(const ArtNetDiscovery&) = delete;

    // Polls the limited broadcast and `configuredHost` (when it is another
    // IPv4 address) and calls `done` once on the discovery thread, after
    // `timeout` or when the datagram cap is reached. A request made while a
    // run is going shares that run's outcome. Returns at once.
    void discover(const std::string& configuredHost, std::chrono::milliseconds timeout, Completion done);

    // The bridge's reply: {"nodes": [...]} or {"error": "..."}.
    static Dict replyDict(const Outcome& outcome);

private:
    struct Run;

    void startRunLocked(const std::string& configuredHost, std::chrono::milliseconds timeout);
    void receiveLocked(const std::shared_ptr<Run>& run);
    void finishLocked(std::shared_ptr<Run> run);

    asio::io_context queue;
    asio::executor_work_guard<asio::io_context::executor_type> keepQueueRunning;
    // The run going on, if any; only touched on the queue.
    std::shared_ptr<Run> current;
    // Started last and joined first: queued work uses the fields above.
    std::thread worker;
};

}  // namespace klv
