#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace platform::shell {

// Miravo's GNOME Shell extension (platform/input/gnome-shell): what hears the push-to-talk key over any window
// of GNOME, where the desktop gives no other program a key of another's window. The package installs it for
// every user (/usr/share/gnome-shell/extensions); a build tree installs it for the user who says yes. GNOME
// loads an extension only when the shell starts, so one installed during a session runs after the next login.

inline constexpr const char* uuid = "push-to-talk@miravo.app";
inline constexpr const char* busName = "org.gnome.Shell";
inline constexpr const char* objectPath = "/app/miravo/Miravo/PushToTalk";
inline constexpr const char* interfaceName = "app.miravo.Miravo.PushToTalk";

enum class State {
    // The shell runs it and it answers.
    running,
    // No GNOME Shell on the session bus.
    noShell,
    // Not in any folder the shell reads.
    notInstalled,
    // Installed after the shell started, and switched on for the next login: a new login runs it.
    needsLogin,
    // Installed after the shell started, and not switched on: switched on, a new login runs it.
    switchedOffUntilLogin,
    // Installed and known to the shell, but switched off.
    switchedOff,
    // The user switched off every extension in GNOME's Extensions app.
    extensionsOff,
    // The shell could not start it, or its GNOME is one the extension is not made for.
    failed,
};

struct ExtensionStatus {
    State state = State::noShell;
    // The shell's own error for `failed`.
    std::string detail;
};

// The status in the words of GNOME, as the end of a sentence after "push-to-talk": "Miravo's GNOME Shell
// extension is switched off (…)".
std::string explanation(const ExtensionStatus& status);

// The folders GNOME Shell reads extensions from that hold ours: the user's, then the system's.
std::vector<std::filesystem::path> installedFolders();
// The user's own copy ($XDG_DATA_HOME/gnome-shell/extensions/<uuid>), from the files built into Miravo.
// Throws PlatformError.
void installForUser();

}  // namespace platform::shell
