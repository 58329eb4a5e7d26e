/*
 * Turns the meeting controller's published state and the speaker model download into plain
 * snapshot values and passes them on as they change. Each follow method gives the bridge three
 * things: the change signal, a function that builds a fresh snapshot, and a function that receives
 * it. The builders can also be called alone for a single reading. The controller and the download
 * are captured by reference, so they must live as long as the bridge can still call the builders,
 * while the callbacks are moved into the closures that use them.
 */
#include "LorvanApp/Controllers/Meetings/Recording/MeetingStatusFeed.h"

#include <set>

#include "audio/Speakers/SpeakerModelDownload.h"

namespace LorvanApp {

MeetingPhase MeetingStatusFeed::phase(MeetingState::Kind kind) {
    switch (kind) {
        case MeetingState::Kind::idle:
            return MeetingPhase::idle;
        case MeetingState::Kind::searching:
            return MeetingPhase::searching;
        case MeetingState::Kind::recording:
            return MeetingPhase::recording;
        case MeetingState::Kind::processing:
            return MeetingPhase::processing;
        case MeetingState::Kind::finished:
            return MeetingPhase::finished;
        case MeetingState::Kind::error:
            break;
    }
    // The error kind and any value outside the enum both end here. The switch has no default
    // label, so a compiler that warns about enums can point at a kind added later.
    return MeetingPhase::error;
}

MeetingSnapshot MeetingStatusFeed::snapshot(const MeetingPublished& m) {
    MeetingSnapshot s;
    s.state = phase(m.state.kind);
    s.stateText = m.state.text;
    s.finishedURL = m.state.url;
    s.elapsed = m.elapsed;
    s.inputLevel = m.inputLevel;
    s.mode = m.mode;
    s.lastTranscript = m.lastTranscript;
    s.speakerCount = m.speakerCount;
    s.interrupted = m.interrupted;
    s.captureScopeNotice = m.captureScopeNotice;
    s.captureWarning = m.captureWarning;
    s.pendingSummaryID = m.pendingSummaryID;
    // Without progress the field keeps its default. The cast goes by number, so a step must have
    // the same value on both sides.
    if (m.progress) s.progressStep = static_cast<LorvanCore::MeetingProgress::Step>(m.progress->step);
    s.summaryError = m.summaryError;
    s.availableMeetings = m.availableMeetings;
    return s;
}

void MeetingStatusFeed::follow(PublishedBridge& bridge, MeetingController& controller,
                               std::function<void(const MeetingSnapshot&)> apply) {
    bridge.follow(
        controller.changed, [&controller] { return snapshot(controller.published()); },
        [apply = std::move(apply)](const MeetingSnapshot& s) { apply(s); });
}

LiveMeetingSnapshot MeetingStatusFeed::live(const MeetingController& controller) {
    const auto& m = controller.published();
    LiveMeetingSnapshot s;
    s.state = phase(m.state.kind);
    s.stateText = m.state.text;
    s.title = m.title;
    s.elapsed = m.elapsed;
    s.mode = m.mode;
    s.inputLevel = m.inputLevel;
    s.remoteLevel = m.remoteLevel;
    s.activity = m.activity;
    s.liveTurns = m.liveTurns;
    s.livePreviews = m.livePreviews;
    s.polishesLive = m.polishesLive;
    s.liveState = m.liveState;
    s.captureScopeNotice = m.captureScopeNotice;
    s.captureWarning = m.captureWarning;
    if (m.progress)
        s.progress = LiveMeetingSnapshot::Progress{std::string(MeetingProgress::text(m.progress->step)),
                                                   m.progress->number, m.progress->total};
    s.separationLooksStuck = controller.separationLooksStuck();
    // The pending and local speakers are put in first, so they have a display name even before a
    // turn carries their ID. The set means one lookup per speaker: turns by A, A and B add two
    // names to these two.
    std::set<std::string> speakers{std::string(LorvanCore::pendingSpeakerID),
                                   std::string(LorvanCore::localUserSpeakerID)};
    for (const auto& turn : m.liveTurns) speakers.insert(turn.speakerID);
    for (const auto& speaker : speakers) s.displayNames.emplace(speaker, controller.displayName(speaker));
    return s;
}

void MeetingStatusFeed::followLive(PublishedBridge& bridge, MeetingController& controller,
                                   std::function<void(const LiveMeetingSnapshot&)> apply) {
    bridge.follow(
        controller.changed, [&controller] { return live(controller); },
        [apply = std::move(apply)](const LiveMeetingSnapshot& s) { apply(s); });
}

SpeakerModelSnapshot MeetingStatusFeed::speakerModel(const LorvanAudio::SpeakerModelDownload& download,
                                                     bool diarizerDownloaded) {
    SpeakerModelSnapshot s;
    s.installed = download.installed();
    s.diarizerDownloaded = diarizerDownloaded;
    s.fraction = download.fraction();
    s.error = download.error();
    return s;
}

void MeetingStatusFeed::followSpeakerModel(PublishedBridge& bridge, LorvanAudio::SpeakerModelDownload& download,
                                           std::function<bool()> diarizerDownloaded,
                                           std::function<void(const SpeakerModelSnapshot&)> apply) {
    // The builder sees only the download, so it passes false as a placeholder. The receiver takes
    // its snapshot by value and writes the real answer into it before applying it.
    bridge.follow(
        download.changed, [&download] { return speakerModel(download, false); },
        [diarizerDownloaded = std::move(diarizerDownloaded), apply = std::move(apply)](SpeakerModelSnapshot s) {
            s.diarizerDownloaded = diarizerDownloaded();
            apply(s);
        });
}

}  // namespace LorvanApp
