// MIDI learn, the stage remote and OSC reach the page through one queue: the
// statements the page runs hold their input in the order it arrived.
#include "CoreRig.h"

namespace klv::test {
namespace {

using ConsolePageOrderTest = CoreRig;

// Where each of `markers` first appears in `text`, in the order they appear.
std::vector<std::string> inOrderOfAppearance(const std::string& text, const std::vector<std::string>& markers) {
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const std::string& marker : markers) {
        const std::size_t at = text.find(marker);
        if (at != std::string::npos) found.emplace_back(at, marker);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> order;
    for (const auto& entry : found) order.push_back(entry.second);
    return order;
}

TEST_F(ConsolePageOrderTest, NoSourceOvertakesAnEarlierActionFromAnother) {
    consolePage->loadFinished();
    evaluated.clear();
    // A note arrives, then a remote action and an OSC bundle while the MIDI
    // batch is still open, then more MIDI, and the batch ends.
    consolePage->midiReceived({0x90, 0x24, 0x7f});
    consolePage->remoteAction("scene:remote-first");
    consolePage->oscActions({"scene:osc-first", "scene:osc-second"});
    consolePage->midiReceived({0x90, 0x25, 0x7f});
    consolePage->midiBatchDelivered();
    consolePage->remoteAction("scene:remote-last");

    std::string pageSide;
    for (const std::string& script : evaluated) pageSide += script;
    EXPECT_EQ(inOrderOfAppearance(pageSide, {"[144,36,127]", "remote-first", "osc-first", "osc-second",
                                             "[144,37,127]", "remote-last"}),
              (std::vector<std::string>{"[144,36,127]", "remote-first", "osc-first", "osc-second", "[144,37,127]",
                                        "remote-last"}))
        << pageSide;
    // The bundle went in one statement, as one packet's actions.
    EXPECT_EQ(std::count_if(evaluated.begin(), evaluated.end(),
                            [](const std::string& script) { return script.find("osc-first") != std::string::npos &&
                                                                   script.find("osc-second") != std::string::npos; }),
              1);
}

TEST_F(ConsolePageOrderTest, NothingReachesAPageThatIsNotReady) {
    consolePage->midiReceived({0x90, 0x24, 0x7f});
    consolePage->remoteAction("scene:early");
    consolePage->oscActions({"scene:early"});
    consolePage->midiBatchDelivered();
    EXPECT_TRUE(evaluated.empty());
}

}  // namespace
}  // namespace klv::test
