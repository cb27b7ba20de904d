#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace klv {

// Bundles nested deeper than this make the whole packet malformed: no sender
// of the console's address space needs more, and the walk stays shallow.
inline constexpr int maxOscBundleDepth = 8;

using OscElement = std::span<const std::uint8_t>;

// Calls `message` with each message of an OSC packet in order: the packet
// itself, or the messages of a bundle and of the bundles inside it, whatever
// their time tags. The whole packet is checked first: a bundle whose element
// sizes do not add up, an element size that is no multiple of 4, nesting
// past maxOscBundleDepth, or an element that is neither a message nor a bundle
// make it malformed, and then no message is visited. Answers whether it was
// well formed. The messages themselves are not parsed here.
//
// liblo parses each message; its own bundle walk is not used, since it reads
// past the end of some malformed bundles.
bool forEachOscMessage(OscElement packet, const std::function<void(OscElement message)>& message);

}  // namespace klv
