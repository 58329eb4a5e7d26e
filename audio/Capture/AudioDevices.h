#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Live/MicrophoneTimeline.h"
#include "platform/audio/AudioBackend.h"

namespace LorvanAudio {

struct AudioInputDevice {
    uint32_t id = 0;
    std::string uid;
    std::string name;
    bool isDefault = false;
    bool operator==(const AudioInputDevice&) const = default;
};

// The machine's audio devices, read from the sound server on every call; nothing is cached and
// nothing throws (failures become empty lists or none).
struct AudioDevices {
    AudioDevices() = delete;

    struct OutputRoute {
        std::string uid;
        std::string name;
        LorvanCore::MicrophoneTimeline::Route route = LorvanCore::MicrophoneTimeline::Route::unknown;
        bool operator==(const OutputRoute&) const = default;
    };

    // The transport and data-source codes a device's properties stand for.
    struct RouteCodes {
        std::string transport;  // empty when unknown
        std::optional<std::string> dataSource;
        bool operator==(const RouteCodes&) const = default;
    };

    using Backend = platform::AudioBackend;

    static std::vector<AudioInputDevice> inputDevices(Backend& backend = Backend::system());
    static std::optional<AudioInputDevice> device(const std::string& uid, Backend& backend = Backend::system());
    static std::optional<AudioInputDevice> defaultInputDevice(Backend& backend = Backend::system());
    static std::optional<OutputRoute> defaultOutputRoute(Backend& backend = Backend::system());

    // Maps PipeWire node/device properties (device.api, device.bus, device.form-factor, the active
    // route's port.type) onto the transport and data-source codes the route rule reads.
    static RouteCodes routeCodes(const std::map<std::string, std::string>& properties);
};

}  // namespace LorvanAudio
