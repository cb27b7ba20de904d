/*
 * Keeps one table of bridge methods and writes the page's JavaScript from it. BridgeDispatcher
 * copies the same rows to look up handlers, so the page's functions and the host's answers go by
 * the same names. For each row, pageBridgeObjectScript joins an argument list and a params
 * expression into one function that sends the request.
 */
#include "bridge/BridgeMethods.h"

namespace klv {
namespace {

// A row has two argument slots and an unused one is empty, so it is skipped: exportShowFile gives
// "filename, content", getDisplays gives "".
std::string argumentList(const BridgeMethodSpec& spec) {
    std::string list;
    for (std::string_view argument : spec.arguments) {
        if (argument.empty()) continue;
        if (!list.empty()) list += ", ";
        list += argument;
    }
    return list;
}

// Writes the object as page source, not as a value: "state" with orEmptyObject gives { state:
// state || {} }, "offlineMode" with forceFlag gives { offlineMode: !!offlineMode }.
std::string namedObject(const BridgeMethodSpec& spec, bool forceFlag, bool orEmptyObject) {
    std::string object = "{ ";
    bool first = true;
    for (std::string_view argument : spec.arguments) {
        if (argument.empty()) continue;
        if (!first) object += ", ";
        first = false;
        std::string value(argument);
        if (forceFlag) value = "!!" + value;
        if (orEmptyObject) value += " || {}";
        object += std::string(argument) + ": " + value;
    }
    return object + " }";
}

// The isObject forms test the first argument by name, so their rows must fill slot 0. For
// setLanRemote the result is isObject(enabled) ? enabled : { enabled: !!enabled }.
std::string paramsExpression(const BridgeMethodSpec& spec) {
    const std::string first(spec.arguments[0]);
    switch (spec.params) {
        case PageParams::none:
            return "{}";
        case PageParams::named:
            return namedObject(spec, false, false);
        case PageParams::flag:
            return namedObject(spec, true, false);
        case PageParams::objectOrNamed:
            return "isObject(" + first + ") ? " + first + " : " + namedObject(spec, false, false);
        case PageParams::objectOrFlag:
            return "isObject(" + first + ") ? " + first + " : " + namedObject(spec, true, false);
        case PageParams::objectOrEmpty:
            return "isObject(" + first + ") ? " + first + " : {}";
        case PageParams::namedOrEmptyObject:
            return namedObject(spec, false, true);
    }
    return "{}";
}

}  // namespace

const std::vector<BridgeMethodSpec>& bridgeMethodSpecs() {
    using enum PageParams;
    // A row with only a name is a call with empty params. A name changed here must change where
    // its handler is bound too, or BridgeDispatcher::row terminates the host.
    static const std::vector<BridgeMethodSpec> specs{
        {"openProjector"},
        {"closeProjector"},
        {"getRigStatus"},
        {"checkCloudCrate"},
        {"pullCloudShow", PageSend::call, named, {"id"}},
        {"listVaultShows"},
        {"saveVaultShow", PageSend::call, named, {"jsonString"}},
        {"setOfflineMode", PageSend::call, flag, {"offlineMode"}},
        {"syncAudioVault"},
        {"exportShowFile", PageSend::call, named, {"filename", "content"}},
        {"importShowFile"},
        {"getDisplays"},
        {"setPreferredDisplay", PageSend::call, objectOrNamed, {"displayId"}},
        {"getAudioInputs"},
        {"setLanRemote", PageSend::call, objectOrFlag, {"enabled"}},
        {"getLanRemoteStatus"},
        {"pushRemoteState", PageSend::post, namedOrEmptyObject, {"state"}},
        {"setArtNetConfig", PageSend::call, objectOrEmpty, {"config"}},
        {"getArtNetStatus"},
        {"sendArtNetFrame", PageSend::post, objectOrEmpty, {"frame"}},
        {"testArtNetFlash"},
        {"getSacnConfig"},
        {"setSacnConfig", PageSend::call, objectOrEmpty, {"config"}},
        {"discoverLightingNodes", PageSend::call, objectOrEmpty, {"options"}},
        {"saveMediaClip", PageSend::call, objectOrNamed, {"filename", "dataBase64"}},
        {"checkAppUpdate"},
        {"getOscConfig"},
        {"setOscConfig", PageSend::call, objectOrEmpty, {"config"}},
        {"getOscStatus"},
    };
    return specs;
}

std::string pageBridgeObjectScript(const std::vector<BridgeMethodSpec>& specs) {
    std::string script = "{\n";
    for (std::size_t index = 0; index < specs.size(); ++index) {
        const BridgeMethodSpec& spec = specs[index];
        const std::string name(spec.name);
        const char* sender = spec.send == PageSend::call ? "call" : "fireAndForget";
        // Names go into the script unescaped, both as a key and inside single quotes, so they must
        // be plain identifiers.
        script += "    " + name + ": function (" + argumentList(spec) + ") { return " + sender + "('" + name +
                  "', " + paramsExpression(spec) + "); }";
        script += index + 1 < specs.size() ? ",\n" : "\n";
    }
    return script + "  }";
}

}  // namespace klv
