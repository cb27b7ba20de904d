#pragma once

#include <functional>
#include <string>

namespace klv::test {

// Two network namespaces of the test's own, "stage" and "phone", joined by a
// veth pair with the addresses below, and removed at the end. Traffic between
// them never leaves the pair. Making them needs root.
class NamespacePair {
public:
    static constexpr const char* stageAddress = "10.213.77.1";
    static constexpr const char* phoneAddress = "10.213.77.2";

    NamespacePair();
    ~NamespacePair();
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    // Whether both namespaces and the link are up.
    bool ready() const { return ready_; }

    // Runs `work` on a thread that has entered the namespace `name`; the
    // sockets it opens live there.
    static void runIn(const std::string& name, const std::function<void()>& work);

    const std::string stage;
    const std::string phone;

private:
    bool ready_ = false;
};

}  // namespace klv::test
