#pragma once
#include <functional>

#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "LorvanApp/ViewModels/Live/LiveMeetingRules.h"
#include "LorvanApp/ViewModels/Bridge/PublishedBridge.h"
#include "LorvanApp/ViewModels/Shell/AppStatus.h"

namespace LorvanAudio {
class SpeakerModelDownload;
}

namespace LorvanApp {

// What the tray window, the tray symbol, the problems and the main window read of the meeting
// controller, as the plain values their view models take.
struct MeetingStatusFeed {
    MeetingStatusFeed() = delete;

    static MeetingPhase phase(MeetingState::Kind kind);
    static MeetingSnapshot snapshot(const MeetingPublished& published);

    // Hands `apply` the controller's state now and after each of its changes, on the bridge owner's
    // thread, for as long as the bridge lives.
    static void follow(PublishedBridge& bridge, MeetingController& controller,
                       std::function<void(const MeetingSnapshot&)> apply);

    // What the live meeting page shows of the controller: its published state with the names of the
    // turns' speakers and whether the separation looks stuck.
    static LiveMeetingSnapshot live(const MeetingController& controller);
    static void followLive(PublishedBridge& bridge, MeetingController& controller,
                           std::function<void(const LiveMeetingSnapshot&)> apply);

    // The card's speaker-model row: the download's state now, with whether the speech package's own
    // diarizer models make the row unnecessary.
    static SpeakerModelSnapshot speakerModel(const LorvanAudio::SpeakerModelDownload& download,
                                             bool diarizerDownloaded);
    // Hands `apply` the download's state now and after each of its changes (progress included), on
    // the bridge owner's thread; `diarizerDownloaded` is asked on that thread, not at every piece.
    static void followSpeakerModel(PublishedBridge& bridge, LorvanAudio::SpeakerModelDownload& download,
                                   std::function<bool()> diarizerDownloaded,
                                   std::function<void(const SpeakerModelSnapshot&)> apply);
};

}  // namespace LorvanApp
