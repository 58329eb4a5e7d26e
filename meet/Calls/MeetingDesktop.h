#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "meet/Calls/MeetingWindow.h"
#include "platform/audio/AudioBackend.h"

namespace LorvanMeet {

// One running application as call detection sees it (what the workspace lists on other desktops).
struct DesktopApplication {
    int32_t pid = 0;
    // The identity table's identifier (see ApplicationIdentity); empty when the program has none.
    std::string bundleID;
    // The desktop entry's Name, else the window class, else the executable; empty when unknown.
    std::string name;
    // Owns a managed top-level window (or, without a window list, a sound-server stream).
    bool regular = false;
    // Gone or a zombie.
    bool terminated = false;
    // The application's window titles when the listing read them already (one read of the window
    // list for every application); none: ask `windowTitles`.
    std::optional<std::vector<std::string>> windowTitles;
    bool operator==(const DesktopApplication&) const = default;
};

// One window of the window list: managed, not a desktop window, not hidden.
struct ListedWindow {
    uint32_t id = 0;
    std::string title;
    WindowFrame frame;
    std::optional<DesktopApplication> owner;
};

// Thrown by the window list when no X display answers (the counterpart of a refused screen capture).
class WindowListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What call detection reads of the desktop: applications, their window titles, the window list, and
// the sound server's devices and client streams. The system one reads X11, /proc and PipeWire; tests
// hand in a desktop of their own. Every read is fresh; nothing throws except `windows()`.
class MeetingDesktop {
public:
    virtual ~MeetingDesktop() = default;

    // Every running application, in a stable order (the workspace's); regular or not.
    virtual std::vector<DesktopApplication> runningApplications() = 0;
    // None when no running application has the process id.
    virtual std::optional<DesktopApplication> application(int32_t pid) = 0;
    // The non-empty titles of the application's windows, in window-list order. `bundleID` picks one
    // application where several share a process (a browser and its installed web applications);
    // empty means every window of the process. No titles without an X display.
    virtual std::vector<std::string> windowTitles(int32_t pid, const std::string& bundleID) = 0;
    // Throws WindowListError when there is no window list to read.
    virtual std::vector<ListedWindow> windows() = 0;

    // The client streams of the process, of its descendants and of its application family
    // (ProcessTree's rule), with their direction and running state.
    virtual std::vector<platform::AudioProcessNode> audioProcesses(int32_t pid) = 0;
    // Every device node; a source is one with input channels.
    virtual std::vector<platform::AudioNode> audioDevices() = 0;
    // Told on some thread when devices or streams change or start or stop running; a token to remove.
    virtual int addAudioObserver(std::function<void()> observer) = 0;
    virtual void removeAudioObserver(int token) = 0;
};

}  // namespace LorvanMeet
