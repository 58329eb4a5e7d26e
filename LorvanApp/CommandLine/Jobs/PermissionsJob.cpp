#include <algorithm>
#include <filesystem>

#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Services/AppIdentity.h"
#include "inject/HotkeyMonitor.h"
#include "meet/Desktop/SystemMeetingDesktop.h"
#include "platform/audio/AudioBackend.h"

namespace LorvanApp::CLI {

namespace {

// Whether the sound server offers us something to record from, asked of its registry: opening a
// stream would light the desktop's microphone indicator.
std::string microphoneAccess() {
    const auto devices = platform::AudioBackend::system().devices();
    if (!devices) return "no sound server";
    const bool source = std::any_of(devices->begin(), devices->end(),
                                    [](const platform::AudioNode& node) { return !node.isSink && node.inputChannels > 0; });
    return source ? "authorized" : "denied";
}

// Window titles come from the window manager's list; no screen is captured.
bool windowListReadable() {
    try {
        LorvanMeet::SystemMeetingDesktop().windows();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// `--permissions`: what this executable may actually do on this desktop.
int permissionsJob(const JobCall& call) {
    auto& out = call.out;
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    out << "accessibility (hotkey + paste): "
        << (LorvanInject::HotkeyMonitor::hasAccessibilityPermission() ? "true" : "false") << "\n";
    out << "bundle: " << LorvanCore::AppIdentity::bundleIdentifier << " at "
        << call.shown(error ? std::string() : executable.parent_path().string()) << "\n";
    out << "microphone: " << microphoneAccess() << "\n";
    out << "screen recording: " << (windowListReadable() ? "true" : "false") << "\n" << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
