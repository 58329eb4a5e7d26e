/*
 * Builds the folders, settings, store, clock and audio backend that a recorded meeting's screen
 * needs, then wires them into view models on request. The constructor fills the disk first and
 * loads the store from it last, so a test can call make() straight away. Each screen from make()
 * works on the fixture's own store, settings and clock, so what one screen stores is there for the
 * next.
 */
#pragma once
// A stored meeting of three paragraphs with a minute of recording, in a scratch transcripts folder, and
// its screen over the sound server in memory and virtual time.
#include <filesystem>
#include <memory>
#include <optional>

#include "LorvanApp/ViewModels/Meetings/RecordedMeetingViewModel.h"
#include "LorvanApp/tests/WavFixture.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/audio/testing/FakeAudioBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"

namespace fixture {

// Declaration order matters: root comes first because defaults and store take their paths from it,
// and settings is built on defaults. Screens from make() are handed pointers to these members, so
// destroy them before the fixture.
struct RecordedScreen {
    std::filesystem::path root = scratch();
    platform::UserDefaults defaults{"app.miravo.tests", root / "defaults"};
    LorvanCore::AppSettings settings{defaults, false};
    LorvanCore::TranscriptStore store{root / "Transcripts"};
    platform::VirtualClock clock;
    platform::FakeAudioBackend audio;

    RecordedScreen() {
        using LorvanCore::testing::spokenSegment;
        std::filesystem::create_directories(store.directory());
        std::filesystem::create_directories(root / "Recordings" / "m1");
        // The folder carries the transcript's id, m1, and the length matches its duration of 60.
        writeToneWAV(root / "Recordings" / "m1" / "local.wav", 16000, 1, 60);
        // Ana speaks first and last with Bo between, so a change to one of her passages can be
        // told from a change to both.
        LorvanCore::TranscriptExporter::write(LorvanCore::testing::TranscriptBuilder()
                                                  .id("m1")
                                                  .title("Standup")
                                                  .duration(60)
                                                  .said(spokenSegment(0, 5, "Ana", "We agreed on the budget today."))
                                                  .said(spokenSegment(6, 12, "Bo", "Fine by me, let's go."))
                                                  .said(spokenSegment(13, 20, "Ana", "Then we ship on Thursday.")),
                                              store.directory());
        // The store was constructed before the transcript was written, so it has to read the
        // folder again.
        store.reload();
    }

    // The screen of the stored meeting, its text-model work and playback done on the calling thread.
    std::unique_ptr<LorvanApp::RecordedMeetingViewModel> make(LorvanApp::RecordedMeetingViewModel::Services v,
                                                              QString tab, std::optional<bool> split) {
        LorvanApp::RecordedMeeting::Services m;
        m.store = &store;
        m.settings = &settings;
        m.post = [](std::function<void()> job) { job(); };
        m.spawn = [](std::function<void()> job) { job(); };
        LorvanApp::MeetingPlayer::Services p;
        p.audio = &audio;
        p.timers = &clock.timers();
        p.post = [](std::function<void()> job) { job(); };
        p.recordings = root / "Recordings";
        p.playback = root / "Playback";
        p.feedThread = false;
        // Replaces whatever the caller set for these two; its other services, such as back, pass
        // through.
        v.defaults = &defaults;
        v.timers = &clock.timers();
        // Takes the first transcript held at the time of the call, unchecked, so the store must
        // not be empty.
        const auto& stored = store.transcripts()[0];
        return std::make_unique<LorvanApp::RecordedMeetingViewModel>(
            std::make_unique<LorvanApp::RecordedMeeting>(stored, m),
            std::make_unique<LorvanApp::MeetingPlayer>(stored.transcript, p), v, tab, split);
    }
};

}  // namespace fixture
