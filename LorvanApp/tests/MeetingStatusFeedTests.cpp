#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <fstream>

#include "LorvanApp/Controllers/Meetings/Recording/MeetingStatusFeed.h"
#include "LorvanApp/ViewModels/Live/LiveMeetingViewModel.h"
#include "LorvanApp/ViewModels/Shell/TrayViewModel.h"
#include "LorvanApp/tests/MeetingControllerFixture.h"
#include "audio/Speakers/SpeakerModelDownload.h"
#include "platform/http/HttpClient.h"
#include "platform/http/testing/LoopbackServer.h"

// The tray window's meeting card, its symbol, its problems and its menu entry as the real meeting
// controller drives them, over the controller's fakes: what reaches the view model through the bridge
// at every published change.

namespace {

class MeetingStatusFeedTest : public MeetingControllerTest {
protected:
    void SetUp() override {
        MeetingControllerTest::SetUp();
        TrayViewModel::Commands commands;
        commands.startMeeting = [this] { controller->startMeeting(); };
        commands.stopMeeting = [this] { controller->stop(); };
        commands.finishInterrupted = [this](const MeetingRecovery::Interrupted& m) { controller->finish(m); };
        tray = std::make_unique<TrayViewModel>(std::move(commands));
        // Dictation ready, so the problems are the meeting's own.
        DictationSnapshot ready;
        ready.modelReady = ready.hotkeyActive = true;
        tray->setDictation(ready);
        tray->setPermissions({true, true, false});
        bridge = std::make_unique<PublishedBridge>(&owner);
        MeetingStatusFeed::follow(*bridge, *controller, [this](const MeetingSnapshot& m) { tray->setMeeting(m); });
        contents.push_back(tray->meetingContent().toStdString());
        QObject::connect(tray.get(), &TrayViewModel::changed, &owner, [this] {
            const auto content = tray->meetingContent().toStdString();
            if (contents.empty() || contents.back() != content) contents.push_back(content);
        });
    }
    void TearDown() override {
        bridge.reset();  // stops following before the controller goes
    }

    std::vector<std::string> problemTexts() const {
        std::vector<std::string> out;
        for (const auto& p : tray->problems()) out.push_back(p.toMap()["text"].toString().toStdString());
        return out;
    }

    QObject owner;
    std::unique_ptr<TrayViewModel> tray;
    std::unique_ptr<PublishedBridge> bridge;
    std::vector<std::string> contents;
};

TEST_F(MeetingStatusFeedTest, TheCardFollowsACallFromTheMenuThroughRecordingToTheFiledMeeting) {
    // The first value arrives with the following, before any change.
    EXPECT_EQ(tray->meetingContent(), "offers");
    EXPECT_TRUE(tray->meetingHeaderButton());
    EXPECT_EQ(tray->meetingMargin(), 10);
    EXPECT_EQ(tray->symbol(), "waveform");
    EXPECT_EQ(tray->meetingCommandTitle(), "Record meeting");
    EXPECT_TRUE(tray->meetingCommandEnabled());

    // The fake desktop has a call holding the microphone: the menu's start records it.
    tray->runMeetingCommand();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::recording);
    EXPECT_EQ(tray->meetingContent(), "recording");
    EXPECT_FALSE(tray->meetingHeaderButton());
    EXPECT_EQ(tray->meetingText(), QString::fromStdString(model().state.text));
    EXPECT_EQ(tray->meetingSource(), "the call");
    EXPECT_EQ(tray->symbol(), "record.circle.fill");
    EXPECT_EQ(tray->meetingCommandTitle(), "Stop and transcribe");
    ASSERT_TRUE(model().captureScopeNotice);
    EXPECT_EQ(problemTexts(), std::vector<std::string>{*model().captureScopeNotice});

    // The clock and the level follow the tick.
    run(1.2);
    EXPECT_EQ(tray->meetingElapsed(), "0:01");
    EXPECT_GT(tray->meetingLevel(), 0);

    turns = {{"t1", AudioTrack::microphone, "S1", 0, 2000, "hello there", TurnState::final},
             {"t2", AudioTrack::systemAudio, "S2", 2000, 4000, "hi", TurnState::final}};
    session->scriptedTurns = turns;
    tray->runMeetingCommand();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
    EXPECT_EQ(contents, (std::vector<std::string>{"offers", "starting", "recording", "processing", "finished"}));
    // One voice on the call besides the user's own: the singular.
    ASSERT_EQ(model().speakerCount, 1);
    EXPECT_EQ(tray->meetingSummary(), "0 min · 2 turns · 1 voice");
    EXPECT_EQ(tray->symbol(), "waveform");
    EXPECT_EQ(tray->meetingCommandTitle(), "Record meeting");
    EXPECT_TRUE(tray->meetingCommandEnabled());
    // The scope notice belongs to the recording only.
    EXPECT_TRUE(problemTexts().empty());
}

// The live page over the same controller: its header while recording, its stop command stopping the
// meeting, and the turns with their speakers' names once the meeting is processed.
TEST_F(MeetingStatusFeedTest, TheLivePageFollowsTheMeetingAndItsStopStopsIt) {
    LiveMeetingViewModel live({[](const QString&) {}, clock.timers(), [](std::function<void()> job) { job(); }});
    live.setStopHandler([this] { controller->stop(); });
    MeetingStatusFeed::followLive(*bridge, *controller, [&live](const LiveMeetingSnapshot& m) { live.setMeeting(m); });
    EXPECT_FALSE(live.recording());
    EXPECT_EQ(live.statusLine(), "No meeting is being recorded");

    tray->runMeetingCommand();
    drain();
    run(1.2);
    ASSERT_TRUE(live.recording());
    EXPECT_EQ(live.title(), QString::fromStdString(model().title));
    EXPECT_EQ(live.statusLine(), "Call \u00B7 0:01");
    EXPECT_GT(live.inputLevel(), 0);
    EXPECT_EQ(live.captureScopeNotice(), QString::fromStdString(*model().captureScopeNotice));
    EXPECT_FALSE(live.hasTurns());

    session->scriptedTurns = {{"t1", AudioTrack::microphone, "LOCAL_USER", 0, 2000, "hello there", TurnState::final},
                              {"t2", AudioTrack::systemAudio, "S2", 2500, 4000, "hi", TurnState::final}};
    live.stop();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
    EXPECT_FALSE(live.recording());
    ASSERT_TRUE(live.hasTurns());
    // Every speaker of the turns, and the pending and local ids, carry the controller's display name.
    for (const char* speaker : {"LOCAL_USER", "S2", "PENDING"})
        EXPECT_EQ(live.meeting().displayName(speaker), controller->displayName(speaker)) << speaker;
    EXPECT_EQ(live.meeting().liveTurns, model().liveTurns);
    live.stop();  // nothing to stop any more
    drain();
    EXPECT_EQ(model().state.kind, MeetingState::Kind::finished);
}

TEST_F(MeetingStatusFeedTest, AnInPersonMeetingRecordsTheRoomWithoutAScopeNotice) {
    controller->startInPersonMeeting();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::recording);
    EXPECT_EQ(tray->meetingSource(), "the room");
    EXPECT_TRUE(problemTexts().empty());
}

TEST_F(MeetingStatusFeedTest, ACaptureWarningIsAProblemAndAFailedStartShowsItsMessageWithTheOffers) {
    int opens = 0;
    backend.setOpenHook([&] {
        if (++opens == 2) backend.failNextOpen({platform::AudioBackendError::Kind::permissionDenied, "link refused"});
    });
    startCall();
    ASSERT_TRUE(model().captureWarning);
    ASSERT_TRUE(model().captureScopeNotice);
    // The scope notice first, then the warning.
    EXPECT_EQ(problemTexts(), (std::vector<std::string>{*model().captureScopeNotice, *model().captureWarning}));
    controller->stop();
    drain();

    backend.failNextOpen({platform::AudioBackendError::Kind::notFound, "no such device"});
    controller->startInPersonMeeting();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::error);
    EXPECT_EQ(tray->meetingContent(), "error");
    EXPECT_EQ(tray->meetingText(), QString::fromStdString(model().state.text));
    EXPECT_FALSE(tray->meetingHeaderButton());
    EXPECT_EQ(tray->meetingMargin(), 14);
    EXPECT_EQ(tray->symbol(), "waveform");
    EXPECT_TRUE(tray->meetingCommandEnabled());
}

TEST_F(MeetingStatusFeedTest, TheRecoveryScanListsUnfinishedRecordingsAndFinishTakesThemOff) {
    {
        MeetingDatabase db(scratch / "Recordings" / "M1", "M1");
        db.createMeeting("Standup", MeetingController::Date{}, "Ana");
    }
    controller->scanForInterruptedMeetings();
    const auto rows = tray->recoveries();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toMap()["id"], "M1");
    EXPECT_EQ(rows[0].toMap()["detail"], "0 min recorded · unfinished");

    tray->finishRecovery("M1");
    drain();
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->resumedWith);
    EXPECT_TRUE(tray->recoveries().isEmpty());
}

TEST_F(MeetingStatusFeedTest, TheSpeakerModelRowFollowsTheDownload) {
    // The download publishes from its own thread: its changes arrive through the event queue.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "meeting-status-feed-tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    platform::testing::ScratchFolder models{"speaker-row"};
    platform::testing::LoopbackServer closed;
    closed.start();
    const std::string refused = closed.url("/model");
    closed.stop();
    LorvanAudio::SpeakerModelDownload download(std::make_shared<LorvanAudio::SpeakerModel>(models.path()), refused,
                                               std::make_shared<platform::HttpClient>());
    bool diarizer = false;
    MeetingStatusFeed::followSpeakerModel(
        *bridge, download, [&] { return diarizer; },
        [this](const SpeakerModelSnapshot& s) { tray->setSpeakerModel(s); });
    EXPECT_TRUE(tray->speakerModelRow());
    EXPECT_FALSE(tray->speakerModelDownloading());
    EXPECT_EQ(tray->speakerModelError(), "");

    download.start();
    download.waitForDownloads();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(tray->speakerModelRow());
    EXPECT_FALSE(tray->speakerModelDownloading());
    EXPECT_TRUE(tray->speakerModelError().startsWith("Download failed: ")) << tray->speakerModelError().toStdString();

    // Put in place by other means: the row goes once the download looks again.
    { std::ofstream(models.path() / LorvanAudio::SpeakerModel::fileName) << "x"; }
    download.refresh();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(tray->speakerModelRow());
}

}  // namespace
