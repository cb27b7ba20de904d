#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/BenchReport.h"
#include "support/HostProcess.h"
#include "support/TestSupport.h"

namespace klv::bench {

struct Page {
    std::string name;
    std::filesystem::path webRoot;
};

// The pages a start-up is measured on: the bundled web root and a minimal page.
std::vector<Page> startUpPages();

// The two programs of a start-up on one page: `klv-varar --self-test`, and as
// the baseline the bare program (bare-webview startup), which serves the same
// page from 127.0.0.1 itself, loads it in a hidden web view with the host's
// page-side script and exits when the host's readiness probe, run at the same
// interval, finds the page's globals set.
class StartUpPrograms {
public:
    StartUpPrograms(const test::TemporaryDirectory& scratch, const Page& page);

    std::unique_ptr<test::HostProcess> start(Side program) const;
    // Whether a run that has ended succeeded; prints why not.
    bool succeeded(test::HostProcess& run, Side program) const;

private:
    const std::filesystem::path hostBinary;
    const std::filesystem::path webRoot;
    const std::map<std::string, std::string> environment;
};

}  // namespace klv::bench
