// libFuzzer target: one UDP packet as an OSC sender sends it (messages,
// bundles nested to any depth, any type tags, any sizes) carried out by the
// console's OSC input, once as from an unpaired sender on the LAN and once as
// from the loopback. The input has no socket: packets are handed to it as its
// socket read hands them on.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "osc/OscServer.h"
#include "server/RemotePairing.h"

using klv::fuzz::check;

namespace {

// An action the page knows, or one of the forms oscPageAction builds.
bool isWellFormed(const std::string& action) {
    for (const char* exact : {"next", "prev", "blackout", "burst", "tap", "blackout:on", "blackout:off",
                              "jammode:on", "jammode:off"}) {
        if (action == exact) return true;
    }
    for (const char* prefix : {"scene-number:", "scene:", "cue:", "intensity:", "color-a:#", "color-b:#", "bpm:"}) {
        if (action.starts_with(prefix) && action.size() > std::string_view(prefix).size()) return true;
    }
    return false;
}

struct Input {
    klv::RemotePairing pairing;
    std::vector<std::string> actions;
    std::size_t batches = 0;
    klv::OscServer osc{pairing, [this](const std::vector<std::string>& received) {
                           ++batches;
                           actions.insert(actions.end(), received.begin(), received.end());
                       }};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Input input;
    const klv::OscElement packet(data, size);
    // A message takes at least 8 bytes (its address and type tags), so a
    // packet holds no more messages than that allows: the work is bounded.
    const std::size_t mostMessages = size / 8;

    input.actions.clear();
    input.batches = 0;
    const std::uint64_t droppedBefore = input.osc.status()["dropped"].get<std::uint64_t>();
    input.osc.receive({"192.0.2.7", "40000"}, packet);
    const klv::Dict afterUnpaired = input.osc.status();
    // Nothing from an unpaired sender acts or pairs it; each of its messages counts.
    check(input.actions.empty() && input.batches == 0);
    check(afterUnpaired["paired"] == 0);
    check(afterUnpaired["dropped"].get<std::uint64_t>() - droppedBefore <= mostMessages);

    input.osc.receive({"127.0.0.1", "40000"}, packet);
    check(input.batches <= 1);
    check(input.actions.size() <= mostMessages);
    for (const std::string& action : input.actions) check(isWellFormed(action));
    check(input.osc.status()["dropped"] == afterUnpaired["dropped"]);
    return 0;
}
