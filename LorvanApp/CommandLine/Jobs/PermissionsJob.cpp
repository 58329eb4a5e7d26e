#include <filesystem>

#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanApp/ViewModels/Shell/DesktopPermissions.h"
#include "meet/Desktop/SystemMeetingDesktop.h"
#include "platform/audio/AudioBackend.h"

namespace LorvanApp::CLI {

namespace {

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

// `--permissions`: what this executable may actually do on this desktop, in the sentences the windows say it
// with. There is no permission of the other platform's to report: the keyboard is heard through what the
// session offers, the microphone is asked of the sound server's registry (opening a stream would light the
// desktop's microphone indicator). Ends with 1 when a dictation could not be made: the key unheard or no
// microphone to record.
int permissionsJob(const JobCall& call) {
    auto& out = call.out;
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const KeyboardFacts keyboard = KeyboardFacts::current();
    const auto microphone = platform::microphoneAccess(platform::AudioBackend::system());
    out << "push-to-talk key: " << keyboard.state() << "\n";
    const auto desktop = DesktopPermissions::current();
    out << desktop.title << ": " << desktop.detail << "\n";
    out << "executable: " << call.shown(error ? std::string("unknown") : executable.string()) << "\n";
    out << "microphone: " << microphoneState(microphone) << "\n";
    out << "window list: " << (windowListReadable() ? "true" : "false") << "\n" << std::flush;
    return keyboard.heard() && microphone == platform::MicrophoneAccess::available ? 0 : 1;
}

}  // namespace LorvanApp::CLI
