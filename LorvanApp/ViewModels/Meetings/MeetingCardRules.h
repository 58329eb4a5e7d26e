#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Shell/AppStatus.h"
#include "LorvanCore/Transcript/TranscriptStore.h"

namespace LorvanApp {

// What the tray window's meeting card shows for the meeting controller's state.
struct MeetingCardRules {
    MeetingCardRules() = delete;

    enum class Content { offers, starting, recording, processing, finished, error };

    static Content content(MeetingPhase state);
    // The "Record meeting" button sits in the header only while nothing runs.
    static bool headerButton(MeetingPhase state) { return state == MeetingPhase::idle; }
    static int verticalMargin(MeetingPhase state) { return state == MeetingPhase::idle ? 10 : 14; }
    // Recoveries are offered only when no meeting is under way.
    static bool showsRecovery(const MeetingSnapshot& m);
    static bool showsSpeakerModelRow(const SpeakerModelSnapshot& s) { return !s.installed && !s.diarizerDownloaded; }

    // The tray menu's meeting entry: it carries the start and stop a menu bar would. Starting is
    // offered whenever the card's record button is; while a recording is set up or processed the
    // entry stays, inactive, so the menu does not change under the pointer.
    enum class MenuAction { start, stop, none };
    struct MenuCommand {
        std::string title;
        MenuAction action = MenuAction::none;
        bool operator==(const MenuCommand&) const = default;
    };
    static MenuCommand menuCommand(MeetingPhase state);

    // "30 min · 42 turns · 3 voices"; nothing without a last transcript.
    static std::optional<std::string> summaryLine(const MeetingSnapshot& m);
    static std::string elapsedText(double seconds);
    static std::string modeText(LorvanCore::MeetingMode mode);
    static std::string recoveryLine(const LorvanCore::MeetingRecovery::Interrupted& interrupted);

    // The stored meeting "Open meeting" opens: the one at the finished state's file, else the one with
    // the last transcript's id.
    static std::optional<std::string> meetingToOpen(const std::vector<LorvanCore::StoredTranscript>& stored,
                                                    const std::filesystem::path& finishedURL,
                                                    const std::optional<LorvanCore::MeetingTranscript>& last);
};

}  // namespace LorvanApp
