/*
 * Turns the sound server's node list into input devices and a classified output route. Input
 * lookups by uid or by default go through inputDevices, so they share its filter and order. The
 * output side finds the default node, maps its properties to a transport code and a jack code with
 * routeCodes, and hands both with the node's name to MicrophoneTimeline::classify.
 */
#include "audio/Capture/AudioDevices.h"

#include <algorithm>
#include <functional>

#include "platform/foundation/Text.h"

namespace LorvanAudio {

namespace {

using Props = std::map<std::string, std::string>;

// A missing key reads as an empty string, so the rules can compare without testing for presence.
std::string prop(const Props& p, const std::string& key) {
    auto it = p.find(key);
    return it == p.end() ? std::string() : it->second;
}

// One row per transport: the first row whose test holds decides. The codes are those the route
// rule knows ("bltn" built-in, "blue"/"blea" Bluetooth classic/LE, "hdmi", "dprt" DisplayPort,
// "airp" AirPlay, "thun" Thunderbolt), plus "usb ", "1394" and "virt" for the rest.
struct TransportRule {
    // Row order matters. The "blue" test also holds for LE devices, so "blea" must come first, and
    // the port-type rows precede "bltn" so that an HDMI output on a PCI card is "hdmi". "virt"
    // comes last because a missing device.id alone satisfies it.
    const char* code;
    std::function<bool(const Props&)> matches;
};

const std::vector<TransportRule>& transportRules() {
    static const std::vector<TransportRule> rules{
        {"blea",
         [](const Props& p) {
             // rfind with position 0 is a prefix test: "bap-sink" matches here, while "a2dp-sink"
             // falls through to the "blue" row.
             return (prop(p, "device.api") == "bluez5" || prop(p, "device.bus") == "bluetooth") &&
                    prop(p, "api.bluez5.profile").rfind("bap", 0) == 0;
         }},
        {"blue",
         [](const Props& p) { return prop(p, "device.api") == "bluez5" || prop(p, "device.bus") == "bluetooth"; }},
        {"hdmi", [](const Props& p) { return prop(p, "port.type") == "hdmi"; }},
        {"dprt", [](const Props& p) { return prop(p, "port.type") == "displayport"; }},
        {"airp",
         [](const Props& p) {
             return prop(p, "device.api") == "raop" || prop(p, "node.name").rfind("raop_sink.", 0) == 0;
         }},
        {"thun", [](const Props& p) { return prop(p, "device.bus") == "thunderbolt"; }},
        {"usb ", [](const Props& p) { return prop(p, "device.bus") == "usb"; }},
        {"1394", [](const Props& p) { return prop(p, "device.bus") == "firewire"; }},
        {"bltn",
         [](const Props& p) {
             auto bus = prop(p, "device.bus");
             return bus == "pci" || bus == "isa" || prop(p, "device.form-factor") == "internal";
         }},
        {"virt",
         [](const Props& p) {
             return prop(p, "device.id").empty() || prop(p, "media.class").find("Virtual") != std::string::npos;
         }},
    };
    return rules;
}

// What the active output (or, lacking a route, the device's form factor) says about the jack.
std::optional<std::string> dataSourceFor(const Props& p) {
    // Port type is looked up before form factor, so a "speaker" port on a "headset" device gives
    // "ispk". A port type not in the table, such as "hdmi", falls through to the form factor.
    static const std::vector<std::pair<std::string, std::string>> byPortType{
        {"headphones", "hdpn"}, {"headset", "hdpn"}, {"speaker", "ispk"}};
    static const std::vector<std::pair<std::string, std::string>> byFormFactor{
        {"headphone", "hdpn"}, {"headset", "hdpn"}, {"speaker", "ispk"}};
    auto portType = prop(p, "port.type");
    for (auto& [type, code] : byPortType)
        if (portType == type) return code;
    auto formFactor = prop(p, "device.form-factor");
    for (auto& [factor, code] : byFormFactor)
        if (formFactor == factor) return code;
    return std::nullopt;
}

}  // namespace

AudioDevices::RouteCodes AudioDevices::routeCodes(const std::map<std::string, std::string>& properties) {
    // For example, device.bus "pci" with port.type "headphones" gives transport "bltn" and data
    // source "hdpn". If no row matches, the transport stays empty.
    RouteCodes codes;
    for (const auto& rule : transportRules()) {
        if (rule.matches(properties)) {
            codes.transport = rule.code;
            break;
        }
    }
    codes.dataSource = dataSourceFor(properties);
    return codes;
}

std::vector<AudioInputDevice> AudioDevices::inputDevices(Backend& backend) {
    // A failed read of the default leaves no device marked default.
    const uint32_t defaultID = backend.defaultInput().value_or(0);
    std::vector<AudioInputDevice> list;
    // A failed device list is treated as an empty one.
    for (const auto& node : backend.devices().value_or(std::vector<platform::AudioNode>{})) {
        // Nodes without input channels are outputs; those without a uid or name couldn't be stored
        // as a preference or shown.
        if (node.inputChannels == 0 || node.uid.empty() || node.name.empty()) continue;
        // Id 0 stands for "no default", so it must not mark a node whose id is 0.
        list.push_back({node.id, node.uid, node.name, defaultID != 0 && node.id == defaultID});
    }
    // The default comes first, the rest by name regardless of case; stability keeps devices of
    // equal name in the server's order.
    std::stable_sort(list.begin(), list.end(), [](const AudioInputDevice& a, const AudioInputDevice& b) {
        if (a.isDefault != b.isDefault) return a.isDefault;
        return platform::text::foldCase(a.name) < platform::text::foldCase(b.name);
    });
    return list;
}

// If two devices share a uid, the first in sorted order wins, so the default is preferred.
std::optional<AudioInputDevice> AudioDevices::device(const std::string& uid, Backend& backend) {
    for (auto& d : inputDevices(backend))
        if (d.uid == uid) return d;
    return std::nullopt;
}

std::optional<AudioInputDevice> AudioDevices::defaultInputDevice(Backend& backend) {
    auto id = backend.defaultInput();
    if (!id || *id == 0) return std::nullopt;
    // The default must also pass the filter in inputDevices: a default node with no name, say,
    // gives none.
    for (auto& d : inputDevices(backend))
        if (d.id == *id) return d;
    return std::nullopt;
}

std::optional<AudioDevices::OutputRoute> AudioDevices::defaultOutputRoute(Backend& backend) {
    auto id = backend.defaultOutput();
    if (!id || *id == 0) return std::nullopt;
    auto devices = backend.devices();
    if (!devices) return std::nullopt;
    auto it = std::find_if(devices->begin(), devices->end(), [&](const platform::AudioNode& n) { return n.id == *id; });
    // The default may vanish between the two backend calls, so a missing node is an ordinary
    // result. An empty name is accepted here, unlike for inputs.
    if (it == devices->end() || it->uid.empty()) return std::nullopt;
    auto codes = routeCodes(it->properties);
    return OutputRoute{it->uid, it->name,
                       LorvanCore::MicrophoneTimeline::classify(codes.transport, codes.dataSource, it->name)};
}

}  // namespace LorvanAudio
