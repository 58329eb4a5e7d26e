#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "audio/Capture/AudioDevices.h"
#include "platform/audio/AudioBackend.h"

namespace LorvanApp::CLI {

// `--devices`: the microphones the sound server offers, the default one marked. With none to list it
// says why and ends with 1: a script reading the list learns it is empty for a reason.
int devicesJob(const JobCall& call) {
    const auto devices = LorvanAudio::AudioDevices::inputDevices();
    if (devices.empty()) {
        auto access = platform::microphoneAccess(platform::AudioBackend::system());
        // Listed none, then one appeared: still nothing was listed.
        if (access == platform::MicrophoneAccess::available) access = platform::MicrophoneAccess::noDevice;
        call.out << platform::microphoneProblem(access) << "\n" << std::flush;
        return 1;
    }
    for (const auto& device : devices)
        call.out << (device.isDefault ? "*" : " ") << " " << call.shown(device.name) << "\n    uid: "
                 << call.shown(device.uid) << "\n";
    call.out << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
