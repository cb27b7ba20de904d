/*
 * Splits an OSC packet into its messages by walking nested bundles recursively. The same walk runs
 * twice, first only to check the structure and then to visit, so a fault in the last element still
 * keeps the first message from being acted on.
 */
#include "osc/OscPacket.h"

#include <cstring>

namespace klv {
namespace {

constexpr std::uint8_t bundleTag[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
constexpr std::size_t bundleHeader = sizeof bundleTag + 8;  // the tag, then the time tag

bool isBundle(OscElement element) {
    return element.size() >= sizeof bundleTag && std::memcmp(element.data(), bundleTag, sizeof bundleTag) == 0;
}

// A message starts with its address; liblo checks the rest.
bool isMessage(OscElement element) { return !element.empty() && element.size() % 4 == 0 && element[0] == '/'; }

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

// Walks `element`; visits its messages only when `visit` is set.
bool walk(OscElement element, int depth, const std::function<void(OscElement)>* visit) {
    if (isMessage(element)) {
        if (visit != nullptr) (*visit)(element);
        return true;
    }
    // The packet itself is depth 0, so eight bundles may nest and a ninth is refused; a message
    // inside the eighth still passes, being recognised above.
    if (!isBundle(element) || depth >= maxOscBundleDepth || element.size() < bundleHeader) return false;
    OscElement rest = element.subspan(bundleHeader);
    while (!rest.empty()) {
        if (rest.size() < 4) return false;
        const std::uint32_t size = bigEndian32(rest.data());
        rest = rest.subspan(4);
        // `rest` no longer includes the size field here, so this bound keeps first() and subspan()
        // inside the packet. A size of 0 passes but fails in the nested walk, as an empty element
        // is neither message nor bundle.
        if (size % 4 != 0 || size > rest.size()) return false;
        if (!walk(rest.first(size), depth + 1, visit)) return false;
        rest = rest.subspan(size);
    }
    return true;
}

}  // namespace

bool forEachOscMessage(OscElement packet, const std::function<void(OscElement message)>& message) {
    if (!walk(packet, 0, nullptr)) return false;
    walk(packet, 0, &message);
    return true;
}

}  // namespace klv
