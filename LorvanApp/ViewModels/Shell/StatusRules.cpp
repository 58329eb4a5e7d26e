#include "LorvanApp/ViewModels/Shell/StatusRules.h"

#include "LorvanApp/ViewModels/Shell/DesktopPermissions.h"
#include "inject/HotkeyMonitor.h"
#include "platform/input/KeyListener.h"
#include "platform/audio/AudioBackend.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

namespace {

// In the words the capture and the command line say it with. Nothing here answers a request for the
// microphone, so none of them has a button: a refusal says where it is allowed instead.
Notice microphoneNotice(MicrophoneMissing missing) {
    using platform::MicrophoneAccess;
    switch (missing) {
        case MicrophoneMissing::noDevice:
            return {platform::microphoneProblem(MicrophoneAccess::noDevice), std::nullopt, Notice::Remedy::none};
        case MicrophoneMissing::noServer:
            return {platform::microphoneProblem(MicrophoneAccess::noServer), std::nullopt, Notice::Remedy::none};
        case MicrophoneMissing::refused:
            break;
    }
    return {platform::microphoneProblem(MicrophoneAccess::refused) +
                " Allow Miravo the microphone in your desktop's privacy settings (or the sandbox's PipeWire "
                "permission).",
            std::nullopt, Notice::Remedy::none};
}

// What keeps push-to-talk from the keyboard, as the permissions rows say it; nothing here to grant or reset.
std::string keyboardNotice(const PermissionsSnapshot& p) {
    if (!p.keyboardProblem.empty()) return p.keyboardProblem;
    return LorvanInject::HotkeyMonitor::keyboardProblem({}, platform::isWaylandSession());
}

}  // namespace

std::string StatusRules::traySymbol(DictationPhase dictation, MeetingPhase meeting) {
    switch (dictation) {
        case DictationPhase::error:
            return "exclamationmark.circle";
        case DictationPhase::recording:
            return "waveform.circle.fill";
        case DictationPhase::transcribing:
        case DictationPhase::polishing:
            return "ellipsis.circle";
        case DictationPhase::idle:
        case DictationPhase::notice:
            break;
    }
    switch (meeting) {
        case MeetingPhase::recording:
            return "record.circle.fill";
        case MeetingPhase::processing:
        case MeetingPhase::searching:
            return "ellipsis.circle";
        case MeetingPhase::idle:
        case MeetingPhase::finished:
        case MeetingPhase::error:
            break;
    }
    return "waveform";
}

bool StatusRules::trayReady(const DictationSnapshot& d, const PermissionsSnapshot& p) {
    return d.modelReady && d.hotkeyActive && p.microphone && p.accessibility;
}

std::string StatusRules::trayStatusLine(const DictationSnapshot& d, const PermissionsSnapshot& p,
                                        LorvanCore::TranscriptionLanguage language) {
    if (!trayReady(d, p)) return "Not ready to dictate";
    if (d.triggerName.empty()) return "No push-to-talk key yet";
    std::string line = "Hold " + d.triggerName;
    switch (language) {
        case LorvanCore::TranscriptionLanguage::english:
            return line + " · EN";
        case LorvanCore::TranscriptionLanguage::german:
            return line + " · DE";
        case LorvanCore::TranscriptionLanguage::automatic:
            break;
    }
    if (d.lastDetectedLanguage.empty()) return line + " · auto DE/EN";
    return line + " · auto (" + platform::text::uppercased(d.lastDetectedLanguage) + ")";
}

std::vector<Notice> StatusRules::problems(const DictationSnapshot& d, const PermissionsSnapshot& p,
                                          const MeetingSnapshot& m) {
    using R = Notice::Remedy;
    std::vector<Notice> out;
    if (!p.microphone) out.push_back(microphoneNotice(p.microphoneMissing));
    // One notice, whether or not the keyboard was asked for: asking changes nothing on this desktop.
    if (!p.accessibility) out.push_back({keyboardNotice(p), std::nullopt, R::none});
    if (!d.hotkeyActive && p.accessibility) out.push_back({"Push-to-talk is not listening.", "Retry", R::retryHotkey});
    // The listener's failure says what the keyboard's notice says already.
    if (const auto problem = dictationProblem(d); problem && (p.accessibility || *problem != keyboardNotice(p)))
        out.push_back({*problem, std::nullopt, R::none});
    if (m.state == MeetingPhase::recording && m.captureScopeNotice)
        out.push_back({*m.captureScopeNotice, std::nullopt, R::none});
    if (m.captureWarning) out.push_back({*m.captureWarning, std::nullopt, R::none});
    return out;
}

std::optional<std::string> StatusRules::dictationProblem(const DictationSnapshot& d) {
    if (d.lastError == platform::microphoneProblem(platform::MicrophoneAccess::noDevice)) return std::nullopt;
    return d.lastError;
}

bool StatusRules::sidebarReady(const DictationSnapshot& d, const PermissionsSnapshot& p) {
    return d.modelReady && p.microphone && p.accessibility;
}

std::string StatusRules::mainStatusText(bool setupPresented, const PermissionsSnapshot& p, const DictationSnapshot& d,
                                        const std::optional<std::string>& downloadSummary) {
    if (setupPresented) return "Setting up";
    const bool refused = !p.microphone && p.microphoneMissing == MicrophoneMissing::refused;
    if (refused) return "Permissions needed";
    // No permission on this desktop: the session lacks what would watch the keyboard.
    if (!p.accessibility) return "Push-to-talk cannot hear the keyboard";
    if (!p.microphone && p.microphoneMissing == MicrophoneMissing::noDevice) {
        // The sentence the toast and the permissions say, as a status line: without its full stop.
        std::string line = platform::microphoneProblem(platform::MicrophoneAccess::noDevice);
        if (line.ends_with('.')) line.pop_back();
        return line;
    }
    if (!p.microphone) return "No sound server";
    if (d.modelReady) return "Ready to dictate";
    if (downloadSummary) return *downloadSummary;
    if (dictationProblem(d)) return "Speech model not loaded";
    if (d.modelLoading) return "Loading model…";
    return "Speech model not downloaded";
}

}  // namespace LorvanApp
