#pragma once
#include <filesystem>
#include <string>

#include "meet/Calls/MeetingDesktop.h"

namespace LorvanMeet {

// The Linux desktop: the window manager's client list (X11, EWMH) for windows and titles, /proc for
// processes, and the sound server for devices and streams. A "regular" application owns a managed
// top-level window; without a window list, one that has a sound-server stream.
class SystemMeetingDesktop final : public MeetingDesktop {
public:
    // `display` empty: $DISPLAY. `procRoot` exists for tests.
    explicit SystemMeetingDesktop(platform::AudioBackend& audio = platform::AudioBackend::system(),
                                  std::string display = "", std::filesystem::path procRoot = "/proc");

    std::vector<DesktopApplication> runningApplications() override;
    std::optional<DesktopApplication> application(int32_t pid) override;
    std::vector<std::string> windowTitles(int32_t pid, const std::string& bundleID) override;
    std::vector<ListedWindow> windows() override;
    std::vector<platform::AudioProcessNode> audioProcesses(int32_t pid) override;
    std::vector<platform::AudioNode> audioDevices() override;
    int addAudioObserver(std::function<void()> observer) override;
    void removeAudioObserver(int token) override;

private:
    platform::AudioBackend& audio_;
    std::string display_;
    std::filesystem::path procRoot_;
};

}  // namespace LorvanMeet
