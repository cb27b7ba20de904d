/*
 * Passes statements to the view's evaluator, and drops them when none is set or when their page
 * load is no longer current.
 */
#include "bridge/PageChannel.h"

namespace klv {

PageChannel::PageChannel(Evaluate evaluate) : evaluate_(std::move(evaluate)), ownerThread(std::this_thread::get_id()) {}

void PageChannel::evaluate(const std::string& script) const {
    if (evaluate_) evaluate_(script);
}

void PageChannel::evaluateInLoad(std::uint64_t load, const std::string& script) const {
    if (load == load_) evaluate(script);
}

}  // namespace klv
