#include <filesystem>

#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "inject/HotkeyMonitor.h"
#include "meet/Desktop/SystemMeetingDesktop.h"
#include "platform/audio/AudioBackend.h"

namespace LorvanApp::CLI {

namespace {

// Asked of the sound server's registry: opening a stream would light the desktop's microphone
// indicator. Only a refusal is a permission missing; no device and no server are said as they are.
std::string microphoneLine() {
    switch (platform::microphoneAccess(platform::AudioBackend::system())) {
        case platform::MicrophoneAccess::available:
            return "authorized";
        case platform::MicrophoneAccess::noDevice:
            return "no microphone connected";
        case platform::MicrophoneAccess::refused:
            return "refused by the sound server";
        case platform::MicrophoneAccess::noServer:
            break;
    }
    return "no sound server";
}

// Window titles come from the window manager's list, which is what call detection reads; no screen is
// captured here, so there is no screen-recording permission to have.
bool windowListReadable() {
    try {
        LorvanMeet::SystemMeetingDesktop().windows();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// `--permissions`: what this executable may actually do on this desktop. It reports, so it ends with 0
// whatever it found.
int permissionsJob(const JobCall& call) {
    auto& out = call.out;
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    out << "accessibility (hotkey + paste): "
        << (LorvanInject::HotkeyMonitor::hasAccessibilityPermission() ? "true" : "false") << "\n";
    out << "executable: " << call.shown(error ? std::string("unknown") : executable.string()) << "\n";
    out << "microphone: " << microphoneLine() << "\n";
    out << "window list: " << (windowListReadable() ? "true" : "false") << "\n" << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
