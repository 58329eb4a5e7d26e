#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "audio/Capture/AudioDevices.h"

namespace LorvanApp::CLI {

// `--devices`: the microphones the sound server offers, the default one marked.
int devicesJob(const JobCall& call) {
    for (const auto& device : LorvanAudio::AudioDevices::inputDevices())
        call.out << (device.isDefault ? "*" : " ") << " " << call.shown(device.name) << "\n    uid: "
                 << call.shown(device.uid) << "\n";
    call.out << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
