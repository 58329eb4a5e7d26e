#pragma once
#include <optional>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Shell/AppStatus.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanApp {

// One problem line of the tray window, with the remedy its button runs. Only a remedy that can change
// something has a button: nothing on this desktop grants the microphone or the keyboard on request.
struct Notice {
    enum class Remedy { none, retryHotkey };
    std::string text;
    std::optional<std::string> action;
    Remedy remedy = Remedy::none;
    // A button only with both a title and something to run.
    bool showsButton() const { return action.has_value() && remedy != Remedy::none; }
    bool operator==(const Notice&) const = default;
};

// The rules of the tray item, the tray window's header and problems, and the main window's status line.
struct StatusRules {
    StatusRules() = delete;

    // The tray symbol: a dictation error beats everything, a notice never hides the meeting.
    static std::string traySymbol(DictationPhase dictation, MeetingPhase meeting);
    // Model loaded, key listening, both permissions granted.
    static bool trayReady(const DictationSnapshot& d, const PermissionsSnapshot& p);
    static std::string trayStatusLine(const DictationSnapshot& d, const PermissionsSnapshot& p,
                                      LorvanCore::TranscriptionLanguage language);
    static std::vector<Notice> problems(const DictationSnapshot& d, const PermissionsSnapshot& p,
                                        const MeetingSnapshot& m);

    // The last dictation problem as the windows show it under their status: none when it only says that no
    // microphone is connected, which the status, the tray's notice and the permissions say in the same words
    // while it holds (and which may no longer hold).
    static std::optional<std::string> dictationProblem(const DictationSnapshot& d);

    // The sidebar's ready dot: the key listening is not asked here.
    static bool sidebarReady(const DictationSnapshot& d, const PermissionsSnapshot& p);
    // The first missing precondition of dictation, as the sidebar reads it.
    static std::string mainStatusText(bool setupPresented, const PermissionsSnapshot& p, const DictationSnapshot& d,
                                      const std::optional<std::string>& downloadSummary);
};

}  // namespace LorvanApp
