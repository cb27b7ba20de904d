// Writes the console's user script as the host injects it, with the host's
// method table beside it, for the Node tests of the page: they run the page
// against the script the host builds and check what the page posts against
// the parameters each method of the table takes.
//
// Usage: web_console_script TEMPLATE VERSION OUTPUT.json

#include <fstream>
#include <iostream>
#include <sstream>

#include "bridge/BridgeMethods.h"
#include "bridge/PageScripts.h"
#include "common/Dict.h"

namespace {

const char* paramsName(klv::PageParams params) {
    switch (params) {
        case klv::PageParams::none:
            return "none";
        case klv::PageParams::named:
            return "named";
        case klv::PageParams::flag:
            return "flag";
        case klv::PageParams::objectOrNamed:
            return "objectOrNamed";
        case klv::PageParams::objectOrFlag:
            return "objectOrFlag";
        case klv::PageParams::objectOrEmpty:
            return "objectOrEmpty";
        case klv::PageParams::namedOrEmptyObject:
            return "namedOrEmptyObject";
    }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " TEMPLATE VERSION OUTPUT.json\n";
        return 2;
    }
    std::ifstream templateFile(argv[1], std::ios::binary);
    if (!templateFile.is_open()) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream scriptTemplate;
    scriptTemplate << templateFile.rdbuf();

    // The Linux host answers every method of its table.
    std::vector<std::string> answered;
    klv::Dict methods = klv::Dict::array();
    for (const klv::BridgeMethodSpec& spec : klv::bridgeMethodSpecs()) {
        answered.emplace_back(spec.name);
        klv::Dict arguments = klv::Dict::array();
        for (std::string_view argument : spec.arguments) {
            if (!argument.empty()) arguments.push_back(argument);
        }
        methods.push_back({{"name", spec.name},
                           {"send", spec.send == klv::PageSend::call ? "call" : "post"},
                           {"params", paramsName(spec.params)},
                           {"arguments", arguments}});
    }
    const klv::Dict output{{"script", klv::consoleUserScript(scriptTemplate.str(), argv[2], answered, {})},
                           {"methods", methods}};
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << output.dump() << "\n";
    if (!out.flush()) {
        std::cerr << "cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
