/*
 * Turns the meeting's phase and data into the choices and wording of the meeting card and the tray
 * menu. The functions keep no state and work only from their arguments, so they can be called in
 * any order. Two of them switch over the phase, and meetingToOpen() searches the stored
 * transcripts for the one to show.
 */
#include "LorvanApp/ViewModels/Meetings/MeetingCardRules.h"

#include <cstdio>

#include "LorvanCore/Transcript/TranscriptExporter.h"

namespace LorvanApp {

MeetingCardRules::Content MeetingCardRules::content(MeetingPhase state) {
    switch (state) {
        case MeetingPhase::searching:
            return Content::starting;
        case MeetingPhase::recording:
            return Content::recording;
        case MeetingPhase::processing:
            return Content::processing;
        case MeetingPhase::finished:
            return Content::finished;
        case MeetingPhase::error:
            return Content::error;
        // Idle leaves the switch for the return below. With no default label, a compiler that
        // checks enum switches can point out a phase added later.
        case MeetingPhase::idle:
            break;
    }
    return Content::offers;
}

MeetingCardRules::MenuCommand MeetingCardRules::menuCommand(MeetingPhase state) {
    switch (state) {
        case MeetingPhase::idle:
        case MeetingPhase::finished:
        case MeetingPhase::error:
            return {"Record meeting", MenuAction::start};
        case MeetingPhase::recording:
            return {"Stop and transcribe", MenuAction::stop};
        case MeetingPhase::searching:
        case MeetingPhase::processing:
            break;
    }
    return {"Record meeting", MenuAction::none};
}

bool MeetingCardRules::showsRecovery(const MeetingSnapshot& m) {
    return !m.interrupted.empty() && !meetingUnderWay(m.state);
}

std::optional<std::string> MeetingCardRules::summaryLine(const MeetingSnapshot& m) {
    if (!m.lastTranscript) return std::nullopt;
    const auto turns = LorvanCore::TranscriptExporter::turns(m.lastTranscript->segments);
    char line[160];
    // A duration of 1850 seconds is 30.83 minutes and shows as "31 min"; under half a minute shows
    // as "0 min". The turns are those the exporter makes of the segments, not the segment count.
    std::snprintf(line, sizeof line, "%.0f min · %d turns · %d voice%s", m.lastTranscript->duration / 60,
                  static_cast<int>(turns.size()), m.speakerCount, m.speakerCount == 1 ? "" : "s");
    return std::string(line);
}

std::string MeetingCardRules::elapsedText(double seconds) {
    return LorvanCore::TranscriptExporter::timestamp(seconds);
}

std::string MeetingCardRules::modeText(LorvanCore::MeetingMode mode) {
    return mode == LorvanCore::MeetingMode::inPerson ? "the room" : "the call";
}

std::string MeetingCardRules::recoveryLine(const LorvanCore::MeetingRecovery::Interrupted& interrupted) {
    char line[96];
    // The cast comes before the division to keep the fraction: 100000 ms is 1.67 and shows as "2
    // min", where whole-number division would give 1.
    std::snprintf(line, sizeof line, "%.0f min recorded · unfinished",
                  static_cast<double>(interrupted.availableMs) / 60000.0);
    return std::string(line);
}

std::optional<std::string> MeetingCardRules::meetingToOpen(const std::vector<LorvanCore::StoredTranscript>& stored,
                                                           const std::filesystem::path& finishedURL,
                                                           const std::optional<LorvanCore::MeetingTranscript>& last) {
    // Normalising works on the path's text alone, without reading the disk: "a/./b.md" equals
    // "a/b.md", but symbolic links are not resolved.
    const auto wanted = finishedURL.lexically_normal();
    for (const auto& s : stored)
        if (!finishedURL.empty() && s.markdownURL.lexically_normal() == wanted) return s.id;
    // The id is returned only if a stored meeting still has it, so a transcript that is no longer
    // in the list gives nothing to open.
    if (last && last->id)
        for (const auto& s : stored)
            if (s.id == *last->id) return s.id;
    return std::nullopt;
}

}  // namespace LorvanApp
