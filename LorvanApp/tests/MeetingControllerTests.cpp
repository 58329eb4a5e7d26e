/*
 * Runs a MeetingController through whole meetings against scripted audio, time, desktop and speech
 * parts, and checks the published model, the log and the files left on disk. A typical test
 * arranges the scripted parts, starts a meeting, calls drain() so that queued work is carried out,
 * moves time on with run(), stops, drains again and then reads model(). The fixture's members
 * carry data both ways: turns, settings and failure switches go in, while requests, session,
 * echoes and savedTracks show what the controller did. What a start or finish uses has to be set
 * before that call, and model() is read after a drain because most results arrive through the
 * queue. Tests that loop over cases on one controller clear the recorded values themselves or
 * compare against a count taken earlier.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>

#include "LorvanApp/tests/MeetingControllerFixture.h"
#include "LorvanApp/ViewModels/Dictionary/DictionaryModel.h"
#include "LorvanCore/Prompts/MeetingSummaryEligibility.h"
#include "platform/foundation/AtomicFile.h"

namespace {

// The folder's name is the recording's ID, so the controller, the folder and the request to the
// speech session must agree on it; the checks below compare the three.
TEST_F(MeetingControllerTest, StartsIdleAndRecordsInPersonUntilStopped) {
    EXPECT_EQ(model().state, MeetingState::idle());
    EXPECT_EQ(model().title, "Meeting");
    EXPECT_EQ(model().mode, MeetingMode::online);
    EXPECT_FALSE(controller->activeRecordingID());

    controller->startInPersonMeeting();
    drain();
    ASSERT_EQ(model().state, MeetingState::recording("New note"));
    EXPECT_EQ(model().mode, MeetingMode::inPerson);
    EXPECT_FALSE(model().captureScopeNotice);
    // Asserted before the optional is dereferenced on the next line; the path is then copied, so
    // it stays valid whatever the controller does later.
    ASSERT_TRUE(controller->recordingDirectory());
    const auto folder = *controller->recordingDirectory();
    EXPECT_EQ(controller->activeRecordingID(), folder.filename().string());
    EXPECT_EQ(RecordingSession::load(folder).title, "New note");
    // The route line belongs to calls. In person nothing plays through an output that matters, so
    // logging it would mislead whoever reads the log.
    EXPECT_FALSE(logged("the call plays on"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].meetingID, folder.filename().string());
    EXPECT_EQ(requests[0].config.maxSegmentSeconds, 10);
    EXPECT_EQ(requests[0].microphone->route(), MicrophoneTimeline::Route::unknown);

    // A second start while recording changes nothing, not even the warning.
    controller->startInPersonMeeting();
    drain();
    EXPECT_EQ(requests.size(), 1u);

    // One second is ten ticks of 100 ms. The elapsed time is compared with 0.9 rather than 1.0,
    // which leaves room for one tick.
    run(1.0);
    EXPECT_GT(model().elapsed, 0.9);
    EXPECT_EQ(model().remoteLevel, 0);
    {
        // In person nothing goes through an echo canceller: every block reaches the session whole.
        std::lock_guard lock(session->mutex);
        // Without this the loop below would pass on an empty list and prove nothing about the
        // blocks. The lock is needed because the session's list is shared with the code that fills
        // it.
        ASSERT_FALSE(session->received.empty());
        for (auto& [size, track] : session->received) {
            EXPECT_GT(size, 0u);
            EXPECT_EQ(track, AudioTrack::microphone);
        }
    }

    // Two final turns name S1 and S2 and the provisional one carries the label PENDING. The
    // speaker count expected after the stop is 2, so the provisional label must not count as a
    // third person.
    turns = {{"t1", AudioTrack::microphone, "S1", 0, 2000, "hello there", TurnState::final},
             {"t2", AudioTrack::microphone, "S2", 2000, 4000, "hi", TurnState::final},
             {"t3", AudioTrack::microphone, "PENDING", 4000, 5000, "and", TurnState::provisional}};
    // The session already exists at this point, so the turns are handed to it directly. Tests that
    // set turns before the start do not need this step.
    session->scriptedTurns = turns;
    bool done = false;
    controller->stop([&] { done = true; });
    controller->stop();  // a second stop finds the recording over
    drain();
    ASSERT_TRUE(done);
    ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
    EXPECT_TRUE(std::filesystem::exists(model().state.url));
    EXPECT_EQ(model().speakerCount, 2);
    // One finish despite two stop calls: the second must not reach the session again.
    EXPECT_EQ(session->finished, 1);
    EXPECT_FALSE(controller->activeRecordingID());
    EXPECT_FALSE(model().progress);
}

// A room recording of 10 s whose last words end at 3.87 s is stored as 10 s long: the length the note's
// "Duration" line and the library read is the recording's, not the end of its last segment.
TEST_F(MeetingControllerTest, ARoomRecordingIsStoredWithTheRecordingsLength) {
    // The length the scripted transcription reports. It is set apart from the 10 s of audio so
    // that the test can tell which of the two ends up in the stored transcript.
    transcriptDuration = 3.87;
    controller->startInPersonMeeting();
    drain();
    ASSERT_TRUE(controller->recordingDirectory());
    const auto folder = *controller->recordingDirectory();
    run(10.0);
    turns = {{"t1", AudioTrack::microphone, "S1", 500, 3870, "hello, hello,", TurnState::final}};
    session->scriptedTurns = turns;
    controller->stop();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
    // The length is measured from the microphone track on disk rather than taken as 10, because
    // block boundaries may shave a little off; 9.5 is enough to tell it from 3.87.
    const auto recorded = LorvanAudio::AudioFileReader::trackDuration(folder / "local.wav");
    ASSERT_TRUE(recorded);
    EXPECT_GT(*recorded, 9.5);
    ASSERT_TRUE(model().lastTranscript);
    // The stored length counts from the meeting's start, so the track's own offset is added to its
    // duration. A track of 10.0 s that began 0.1 s in would give 10.1.
    EXPECT_NEAR(model().lastTranscript->duration, *recorded + RecordingSession::load(folder).localOffset, 1e-6);
    // The JSON file lies beside the exported note under the same name, so swapping the extension
    // finds it. Decoding it checks what reached the disk and not just the copy in the model.
    const auto stored = LorvanCore::TranscriptExporter::decode(*platform::readFileContents(
        std::filesystem::path(model().state.url).replace_extension("json")));
    EXPECT_NEAR(stored.duration, model().lastTranscript->duration, 1e-6);
    // The recognised text ended in a comma, "hello, hello,"; in the filed note the last comma has
    // become a full stop.
    EXPECT_NE(platform::readFileContents(model().state.url)->find("hello, hello."), std::string::npos);
}

// Output 9 is Speakers and output 10 is Headset. The route is changed under a running call, and
// the log has to name the old and the new one in the right order.
TEST_F(MeetingControllerTest, CallStartNamesTheApplicationAndFollowsTheOutputRoute) {
    startCall();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::recording);
    EXPECT_EQ(model().captureScopeNotice,
              "Recording audio from Zoom, including other tabs or windows that play sound. Use a dedicated browser "
              "for the call, or mute other tabs.");
    EXPECT_TRUE(logged("meeting: recording Zoom (window \"Zoom Meeting\")"));
    EXPECT_TRUE(logged("meeting: the call plays on Speakers ("));
    EXPECT_FALSE(model().captureWarning) << *model().captureWarning;

    run(1.0);
    backend.setDefaultOutput(10);
    // The controller needs some ticks to notice a new default output, and 2.5 s gives it 25. The
    // count of 1 also shows that the move is not logged again on the ticks after it.
    run(2.5);
    EXPECT_EQ(countLogged("meeting: the call moved from Speakers to Headset ("), 1);
    backend.setDefaultOutput(9);
    run(2.5);
    EXPECT_EQ(countLogged("meeting: the call moved from Headset to Speakers ("), 1);
}

// The live session hears where each track began from its recorder, as the session file keeps it.
TEST_F(MeetingControllerTest, TheLiveSessionPlacesEachTrackWhereItsRecorderSaysItBegan) {
    // The two offsets come from the recorders, pass through the session file and also go to the
    // live session. The test compares the file before the stop, the file after it and the
    // session's own record.
    startCall();
    // The call application's stream begins half a second after the microphone's, as calls do.
    for (int i = 0; i < 5; ++i) {
        // 4800 samples at 48 kHz are 100 ms, the same as the clock step below. Five rounds
        // therefore put 0.5 s of microphone audio ahead of the call's stream.
        backend.deliverSamples(std::vector<float>(4800, 0.0f), {48000, 1});
        clock.advance(100ms);
        drain();
    }
    run(1.0);
    // Copied before the stop, since the folder is needed again afterwards to read the file a
    // second time.
    const auto folder = *controller->recordingDirectory();
    // A meeting cut off here is recovered from the file as it stands, so it already says where each track began.
    const auto beforeStop = RecordingSession::load(folder);
    controller->stop();
    drain();
    const auto saved = RecordingSession::load(folder);
    // The gap is 0.5 s give or take one and a half blocks, because a track's start is only known
    // to about the block it arrived in.
    EXPECT_NEAR(saved.remoteOffset - saved.localOffset, 0.5, 0.15);
    // Exact equality, not nearness: the stop must leave the offsets as they were written during
    // the recording, or a recovered meeting would be placed differently from one that was stopped
    // normally.
    EXPECT_DOUBLE_EQ(beforeStop.remoteOffset, saved.remoteOffset);
    EXPECT_DOUBLE_EQ(beforeStop.localOffset, saved.localOffset);
    std::lock_guard lock(session->mutex);
    // Both tracks must be placed before they are looked up by key, so that a track the controller
    // forgot fails here and not as a puzzling offset of zero.
    ASSERT_EQ(session->placed.size(), 2u);
    EXPECT_DOUBLE_EQ(session->placed[AudioTrack::microphone], saved.localOffset);
    EXPECT_DOUBLE_EQ(session->placed[AudioTrack::systemAudio], saved.remoteOffset);
}

// The microphone is fed what the call would sound like in the room, so there is an echo on every
// route; what changes is whether the route makes it surprising. On the headset it is marked once
// per stay, on the speakers not at all.
TEST_F(MeetingControllerTest, EchoHeardOnHeadphonesIsMarkedOncePerRouteAndInEveryRecording) {
    // A short filter keeps the canceller quick in the sanitizer build; the small margin keeps the
    // echo inside it.
    echoSettings.tailSeconds = 0.008;
    echoSettings.marginSamples = 16;
    const auto call = callVoice();
    // Signal 70 is the call's sound and signal 1 is the microphone's. Deriving the second from the
    // first is what gives the canceller an echo it can find.
    backend.setSignal(70, call, kHardware);
    backend.setSignal(1, heardInTheRoom(call), kHardware);
    backend.setDefaultOutput(10);
    turns = {{"t1", AudioTrack::systemAudio, "S1", 0, 2000, "hello there", TurnState::final}};
    const std::string_view heard = "meeting: the microphone hears the call (";
    // The canceller measures the delay over its first 8 s, then removes the echo.
    auto hearTheCall = [&] {
        // Nine seconds leave one to spare past the 8 s of measuring. Waiting for the canceller to
        // be idle lets it catch up with those seconds, and the 3 s that follow then pass through a
        // filter that has settled.
        run(9);
        echoes.back()->waitUntilIdle();
        run(3);
    };

    startCall();
    hearTheCall();
    EXPECT_EQ(countLogged(heard), 1);
    EXPECT_TRUE(logged("dB removed) although it plays on Headset; echo filters stay on"));
    // Three more seconds of the same echo on the same route must add no second line.
    run(3);
    EXPECT_EQ(countLogged(heard), 1);

    // On the loudspeakers echo is expected and not marked; back on the headset it is marked again.
    backend.setDefaultOutput(9);
    run(2.5);
    hearTheCall();
    EXPECT_EQ(countLogged(heard), 1);
    backend.setDefaultOutput(10);
    run(2.5);
    // One restart for the move to the speakers and one for the move back, because the path from
    // output to microphone differs on each and a delay measured on one does not hold on the other.
    EXPECT_EQ(countLogged("the echo canceller starts over"), 2);
    hearTheCall();
    EXPECT_EQ(countLogged(heard), 2);

    controller->stop();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;

    // The next recording on the same headset starts a new timeline, on which the echo is marked anew.
    startCall();
    // A second recording gets a canceller of its own, so back() in the lambda above now means the
    // new one.
    ASSERT_EQ(echoes.size(), 2u);
    // The fresh timeline has no echo mark yet. The same question is asked again after the echo has
    // been heard, and the answer must then have changed, also for the first second of the
    // recording.
    EXPECT_FALSE(requests.back().microphone->mayEcho(0, 1000));
    hearTheCall();
    // The log is not cleared between the recordings, so this is the running total: two from the
    // first and one from this one.
    EXPECT_EQ(countLogged(heard), 3);
    EXPECT_TRUE(requests.back().microphone->mayEcho(0, 1000));
}

// A block the canceller swallows whole still has to be reported to the session with size 0, while
// the cleaned track on disk must not grow by it.
TEST_F(MeetingControllerTest, EmptyCancelledBlockStillReachesTheSessionButNotTheCleanedTrack) {
    turns = {{"t1", AudioTrack::systemAudio, "S1", 0, 2000, "hello there", TurnState::final}};
    startCall();
    run(1.0);
    ASSERT_EQ(echoes.size(), 1u);
    ASSERT_TRUE(session);
    // A finished canceller gives nothing back for any block it is handed.
    echoes.back()->finish();
    // Taken after the canceller is finished, so it is the final length of the cleaned track. It
    // must be above zero, or the later equality would hold for a track that was never written.
    const auto written = session->local->writtenSamples();
    EXPECT_GT(written, 0);
    std::size_t before = 0;
    {
        std::lock_guard lock(session->mutex);
        // Marks where the list stood, so that just the blocks of the next half second are
        // examined.
        before = session->received.size();
    }
    // Half a second is five blocks of 100 ms on each track, hence the two counts of 5 below.
    run(0.5);
    {
        std::lock_guard lock(session->mutex);
        int empty = 0, call = 0;
        for (std::size_t k = before; k < session->received.size(); ++k) {
            const auto& [size, track] = session->received[k];
            if (track == AudioTrack::microphone) {
                EXPECT_EQ(size, 0u);
                ++empty;
            } else {
                EXPECT_GT(size, 0u);
                ++call;
            }
        }
        EXPECT_EQ(empty, 5);
        EXPECT_EQ(call, 5);
    }
    EXPECT_EQ(session->local->writtenSamples(), written);
    const auto folder = *controller->recordingDirectory();
    controller->stop();
    drain();
    // The file is read back at 16000 Hz from its start to its end; its sample count must equal the
    // writer's count from before the empty blocks.
    EXPECT_EQ(LorvanAudio::AudioFileReader::samples(folder / "local-transcription.wav", 16000, 0, std::nullopt).size(),
              std::size_t(written));
}

TEST_F(MeetingControllerTest, TapThatCannotStartLeavesTheMicrophoneOnlyWithAWarning) {
    int opens = 0;
    // The hook runs as a stream is being opened and arms the failure just for the second one. The
    // first open is the microphone's and succeeds; the second is the call's and is refused, which
    // is the order the warning below relies on.
    backend.setOpenHook([&] {
        if (++opens == 2) backend.failNextOpen({platform::AudioBackendError::Kind::permissionDenied, "link refused"});
    });
    startCall();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::recording);
    EXPECT_EQ(model().mode, MeetingMode::online);
    ASSERT_TRUE(model().captureWarning);
    // rfind with position 0 looks at the start of the text alone, so it tests for a prefix. The
    // rest of the message, which carries the reason, is left open.
    EXPECT_EQ(model().captureWarning->rfind("Only your microphone is being recorded: ", 0), 0u)
        << *model().captureWarning;
}

TEST_F(MeetingControllerTest, MicrophoneThatCannotStartEndsInErrorAndFinishesTheSession) {
    // The failure applies to the next open, and in person that is the microphone's. It therefore
    // has to be armed before the start.
    backend.failNextOpen({platform::AudioBackendError::Kind::notFound, "no such device"});
    controller->startInPersonMeeting();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::error);
    // The session already entered the meeting as recording; finishing it keeps the next launch from
    // offering an empty meeting as interrupted. Nothing was recorded: the folder goes with it.
    ASSERT_TRUE(session);
    EXPECT_EQ(session->finished, 1);
    EXPECT_FALSE(controller->recordingDirectory());
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "Recordings"));
    clock.advance(1s);
    drain();
    EXPECT_EQ(model().elapsed, 0);  // no tick runs
}

// With no microphone, a server that keeps it from us, or no sound server, a meeting does not start: it
// says why in one line and makes nothing, neither folder nor session, in person or for a call.
TEST_F(MeetingControllerTest, AMeetingWithoutAMicrophoneSaysWhyAndLeavesNothing) {
    // An output and nothing else: the device list is not empty, yet it holds no microphone, so a
    // check for an empty list would not be enough to catch this.
    const platform::AudioNode speakers{9, "speakers", "Speakers", 0, true, {}};
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* says;
    };
    // The three cases leave the user equally without a microphone but call for different advice,
    // so the controller must tell apart a list without one, a server that holds objects back and a
    // server that does not answer.
    const Case cases[] = {
        {"no microphone", [&] { backend.setDevices({speakers}); }, "No microphone is connected."},
        {"kept from us",
         [&] {
             backend.setDevices({speakers});
             backend.setWithholdsObjects(true);
         },
         "The sound server keeps its microphones from this application."},
        {"no server", [&] { backend.setUnreadable(true, false); }, "No sound server answered, so nothing can be recorded."},
    };
    for (const auto& c : cases) {
        for (const bool call : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (call ? ", call" : ", in person"));
            c.arrange();
            // Cleared before each start so that the line searched for below must come from this
            // start and not from the one before it.
            fileLines.clear();
            if (call) startCall();
            else controller->startInPersonMeeting();
            drain();
            // The screen and the log use the same reason after different openings: the shown error
            // puts cannotStart before it, the log line "meeting: cannot start: ".
            EXPECT_EQ(model().state, MeetingState::error(std::string(MeetingController::cannotStart) + c.says));
            EXPECT_FALSE(model().captureScopeNotice);
            EXPECT_TRUE(std::filesystem::is_empty(scratch / "Recordings"));
            EXPECT_FALSE(session);
            EXPECT_NE(std::find(fileLines.begin(), fileLines.end(), std::string("meeting: cannot start: ") + c.says),
                      fileLines.end());
        }
        // These switches outlive the case that set them, so they are turned off before the next
        // one arranges its own.
        backend.setWithholdsObjects(false);
        backend.setUnreadable(false, false);
    }
}

// At launch a folder that an earlier start left without a second of audio is removed; one that holds
// audio is kept (and offered when its meeting was still recording), and so is an empty one whose
// meeting is filed (its audio may have gone to the bucket) or that holds anything else.
TEST_F(MeetingControllerTest, AtLaunchTheEmptyStartsAreRemovedAndEveryFolderWithAudioKept) {
    const auto recordings = scratch / "Recordings";
    // Builds a folder as a start would leave it: session file, both microphone tracks and a
    // database. With samples at 0 the track files exist but hold no audio, so the scan cannot go
    // by the files' presence. The last argument decides whether the database still says the
    // meeting is being recorded.
    const auto started = [&](const std::string& id, std::size_t samples, bool recording) {
        const auto folder = recordings / id;
        std::filesystem::create_directories(folder);
        RecordingSession{"New note", std::chrono::system_clock::time_point(1000s), 0, 0, MeetingMode::inPerson}.save(
            folder);
        for (const char* track : {"local.wav", "local-transcription.wav"}) {
            LorvanAudio::AudioFileWriter writer(folder / track, 16000);
            if (samples) writer.append(tone(samples, 0.3f));
            writer.close();
        }
        MeetingDatabase database(folder, id);
        database.createMeeting("New note", std::chrono::system_clock::time_point(1000s), "Ana");
        // A newly created meeting counts as recording, so just the other case needs its status
        // set.
        if (!recording) database.setStatus(MeetingStatus::complete, std::nullopt);
        return folder;
    };
    const auto leftover = started("A-empty", 0, false);
    // Still marked as recording, yet without audio: it must be removed and must not be offered,
    // because there is nothing to recover from it.
    const auto crashed = started("B-empty-recording", 0, true);
    // 16000 samples at 16000 Hz are exactly one second, which is the least that keeps a folder.
    const auto withAudio = started("C-audio", 16000, true);
    const auto other = started("D-other-file", 0, false);
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the scan looks at the folder.
    std::ofstream(other / "notes.txt") << "kept";
    const auto filed = started("E-filed", 0, false);
    MeetingTranscript transcript;
    // The transcript's ID equals the folder's name. That link is how the scan can tell that this
    // empty folder belongs to a filed meeting.
    transcript.id = "E-filed";
    transcript.title = "Filed";
    transcript.startedAt = std::chrono::system_clock::time_point(1000s);
    TranscriptExporter::write(transcript, scratch / "Transcripts", std::nullopt);

    controller->scanForInterruptedMeetings();
    drain();
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_FALSE(std::filesystem::exists(crashed));
    EXPECT_TRUE(std::filesystem::exists(withAudio / "local.wav"));
    EXPECT_TRUE(std::filesystem::exists(other / "meeting.db"));
    EXPECT_TRUE(std::filesystem::exists(filed / "meeting.db"));
    // Three folders survive but one is offered: D and E are marked complete, and C alone still
    // says it is recording.
    ASSERT_EQ(model().interrupted.size(), 1u);
    EXPECT_EQ(model().interrupted[0].id(), "C-audio");
    // 16000 samples divided by 16000 per second, in milliseconds.
    EXPECT_EQ(model().interrupted[0].availableMs, 1000);
}

TEST_F(MeetingControllerTest, SpeechEngineChoice) {
    struct Case {
        std::string model;
        TranscriptionLanguage language;
        bool parakeetFails;
        // The language codes Parakeet was asked for, in order. An empty list means it was not
        // asked at all, while a list holding nullopt means it was asked to find the language
        // itself.
        std::vector<std::optional<std::string>> codes;
        std::size_t whispers;
        bool logsFallback;
    };
    // The third row is the fallback: Parakeet is tried with "en", fails, and one Whisper load
    // follows with a log line. In the fourth the chosen model is a Whisper file, so Whisper is
    // loaded directly and there is no fallback to log.
    const Case cases[] = {
        {"parakeet-ultra", TranscriptionLanguage::german, false, {"de"}, 0, false},
        {"parakeet-ultra", TranscriptionLanguage::automatic, false, {std::nullopt}, 0, false},
        {"parakeet-ultra", TranscriptionLanguage::english, true, {"en"}, 1, true},
        {"ggml-small.bin", TranscriptionLanguage::german, false, {}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        settings.setMeetingModelRaw(c.model);
        settings.setLanguage(c.language);
        parakeetFails = c.parakeetFails;
        // The recorded calls are emptied for each row, since the same controller runs through all
        // four and would otherwise add to the earlier lists.
        parakeetCodes.clear();
        whisperFiles.clear();
        fileLines.clear();
        controller->startInPersonMeeting();
        drain();
        controller->stop();
        drain();
        EXPECT_EQ(parakeetCodes, c.codes);
        EXPECT_EQ(whisperFiles.size(), c.whispers);
        EXPECT_EQ(logged("Parakeet unavailable, meeting uses Whisper: no model"), c.logsFallback);
    }
}

TEST_F(MeetingControllerTest, WithoutALiveSessionTheSavedTracksAreTranscribed) {
    // With the live session failing, the recording still starts, and the stop has to take its
    // words from the saved audio files.
    sessionFails = true;
    controller->startInPersonMeeting();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::recording);
    run(1.0);
    controller->stop();
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
    ASSERT_EQ(savedTracks.size(), 1u);
    EXPECT_TRUE(savedTracks[0].remote.empty());
    // 12000 samples are 0.75 s at 16 kHz, a loose lower bound for one second of recording.
    EXPECT_GT(savedTracks[0].local.size(), 12000u);
    EXPECT_EQ(savedRequests[0].mode, MeetingMode::inPerson);
    EXPECT_EQ(savedRequests[0].app, std::string(MeetingTranscript::inPerson));
    // After a finished meeting the folder is still known, unlike after a start that failed. In
    // person there is no call track, so its offset stays 0.
    EXPECT_EQ(RecordingSession::load(*controller->recordingDirectory()).remoteOffset, 0);
}

TEST_F(MeetingControllerTest, CaptureWarningsFollowWhatTheRecordersHear) {
    backend.setSignal(1, std::vector<float>(4800, 0.0f), kHardware);
    startCall();
    backend.setSignal(70, std::vector<float>(4800, 0.0f), kHardware);
    // The limit for a silent microphone lies between the two runs: nothing at 7.5 s, a warning by
    // 8.5 s.
    run(7.5);
    EXPECT_FALSE(model().captureWarning);
    run(1.0);
    EXPECT_EQ(model().captureWarning, MeetingController::silentMicrophoneWarning());
    EXPECT_EQ(MeetingController::silentMicrophoneWarning().find("System Settings"), std::string::npos);
    backend.setSignal(1, tone(48000, 0.5f), kHardware);
    // Sound takes the warning away within three ticks; the user need not dismiss it.
    run(0.3);
    EXPECT_FALSE(model().captureWarning);
}

// A meeting's start waits for its speech model on a worker: the main thread's queue and timers go on
// while the start shows that it is starting, and a stop meanwhile ends the start with nothing recorded
// and its folder gone, whatever the load does later.
TEST_F(MeetingControllerTest, TheSpeechModelLoadsOffTheMainThreadAndAStopEndsTheStart) {
    // Workers spawn workers (a meeting's finish reads its two tracks side by side), so the list is shared
    // with them, and a join goes on until no worker is left.
    std::mutex workersLock;
    std::vector<std::thread> workers;
    // The job list is a local variable captured by reference, so every worker must be joined and
    // the controller gone before this test returns.
    spawnWith = [&](std::function<void()> job) {
        std::lock_guard guard(workersLock);
        workers.emplace_back(std::move(job));
    };
    const auto joinWorkers = [&] {
        for (;;) {
            std::vector<std::thread> running;
            {
                // The list is swapped out under the lock and joined without it. A worker that
                // starts another needs this lock, so joining while holding it would wait for ever.
                // Going round until a swap comes back empty catches workers that were added during
                // the joins.
                std::lock_guard guard(workersLock);
                running.swap(workers);
            }
            if (running.empty()) return;
            for (auto& worker : running) worker.join();
        }
    };
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped);
        // The old controller goes first and its last work is drained, so that nothing it queued
        // lands in the lists the new one is judged by.
        controller.reset();
        drain();
        requests.clear();
        make();
        std::promise<void> release;
        // std::function needs a callable that can be copied, and a plain future cannot be, hence
        // the shared one. The load blocks on it until the test sets the promise, which stands in
        // for a slow model.
        whisperLoad = [loaded = release.get_future().share()] { loaded.wait(); };
        startCall();
        EXPECT_EQ(model().state, MeetingState::searching());
        bool fired = false;
        // Due at 200 ms, inside the 0.5 s run below. It can fire only if the main thread is not
        // the one waiting for the model.
        auto timer = clock.timers().schedule(200ms, [&] { fired = true; });
        run(0.5);
        EXPECT_TRUE(fired);
        EXPECT_EQ(model().state, MeetingState::searching());
        const auto folder = controller->recordingDirectory();
        ASSERT_TRUE(folder);
        if (stopped) {
            bool done = false;
            controller->stop([&] { done = true; });
            // Read without a drain: a stop during the start calls back before it returns, unlike
            // the stop of a running recording, which the other tests drain for.
            EXPECT_TRUE(done);
            EXPECT_EQ(model().state, MeetingState::idle());
            EXPECT_FALSE(std::filesystem::exists(*folder));
        }
        // Released after the stop on purpose. The load now ends successfully for a meeting that is
        // over, and its result must be dropped.
        release.set_value();
        // Joined before the drain, so that whatever the workers queue for the main thread is
        // already there when the queue is emptied.
        joinWorkers();
        drain();
        if (stopped) {
            EXPECT_EQ(model().state, MeetingState::idle());
            // No request means no session was opened, so the late load did not bring the meeting
            // back.
            EXPECT_TRUE(requests.empty());
            EXPECT_FALSE(mic->isRecording());
            EXPECT_FALSE(std::filesystem::exists(*folder));
        } else {
            EXPECT_EQ(model().state, MeetingState::recording("New note"));
            EXPECT_EQ(requests.size(), 1u);
            controller->stop();
            drain();
        }
    }
    // The controller goes before the workers' list its spawns refer to.
    controller.reset();
    drain();
    joinWorkers();
}

// The disk the recordings are on fills during a call (a real file system): the warning says so while
// the tracks cannot be written, above the warning it covers, and goes once space returns.
TEST_F(MeetingControllerTest, AFullDiskIsShownWhileRecordingUntilSpaceReturns) {
    if (!remakeOnASmallDisk()) return;
    // A silent microphone raises the lesser warning first, so that the test can see the disk
    // warning cover it and then give way to it again.
    backend.setSignal(1, std::vector<float>(4800, 0.0f), kHardware);
    startCall();
    run(8.5);
    EXPECT_EQ(model().captureWarning, MeetingController::silentMicrophoneWarning());

    // The returned path is the file that takes up the space; removing it later is what frees the
    // disk.
    const auto filler = platform::testing::SmallDisk::fill(*recordingsOn);
    run(0.3);
    EXPECT_EQ(model().captureWarning, "The recording is not being saved: No space left on device");
    run(1.0);
    // The warning stays up for many ticks, but the log gets one line for the whole spell.
    EXPECT_EQ(countLogged("the recording is not being saved"), 1);

    std::filesystem::remove(filler);
    run(1.2);
    // The microphone is still silent, so the covered warning must return once the tracks can be
    // written again, and not an empty one.
    EXPECT_EQ(model().captureWarning, MeetingController::silentMicrophoneWarning());
    backend.setSignal(1, tone(48000, 0.5f), kHardware);
    run(0.3);
    EXPECT_FALSE(model().captureWarning);
    controller->stop();
    drain();
    EXPECT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
}

// The atomic writes begun in a folder, as the folder sees them: each makes a temporary file of its own
// there, also when the disk then refuses its content.
class AtomicWritesInFolder {
public:
    // Non-blocking, so that count() can read until the queue is empty and return at once; a
    // blocking descriptor would hang there when no write had taken place.
    explicit AtomicWritesInFolder(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Both steps must succeed before the counts mean anything, so the test asserts watching()
        // first. IN_CREATE reports new files, and renames or writes to existing ones are not
        // counted.
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE) >= 0;
    }
    ~AtomicWritesInFolder() {
        // Closing the descriptor also ends its watch, so no separate removal is needed.
        if (fd_ >= 0) ::close(fd_);
    }
    // The object owns the descriptor, and a copy would close it a second time.
    AtomicWritesInFolder(const AtomicWritesInFolder&) = delete;
    AtomicWritesInFolder& operator=(const AtomicWritesInFolder&) = delete;
    bool watching() const { return watching_; }
    int count() {
        // The events are read in place through a cast pointer, so the buffer must be aligned for
        // inotify_event. Its 4096 bytes hold many events at a time.
        alignas(inotify_event) char buffer[4096];
        // Reads until nothing is queued; on the non-blocking descriptor an empty queue gives -1,
        // which ends the loop.
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (const char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && std::string_view(event->name).starts_with(".tmp-")) ++begun_;
                // Events vary in length: a fixed header followed by len bytes for the name and its
                // padding. With a 16-byte header and len 32 the next event begins 48 bytes on.
                at += sizeof(inotify_event) + event->len;
            }
        }
        // A running total. Events leave the queue when read, so the sum is kept in the object and
        // repeated calls do not lose earlier ones.
        return begun_;
    }

private:
    int fd_;
    bool watching_ = false;
    int begun_ = 0;
};

// The call's stream begins while the disk is full: the session file cannot take where it began, and
// the write is tried again every few seconds rather than at every tick, until space returns and it
// goes through.
TEST_F(MeetingControllerTest, TrackStartsAreWrittenAgainAfterAPauseWhileTheDiskIsFull) {
    if (!remakeOnASmallDisk()) return;
    startCall();
    for (int i = 0; i < 5; ++i) {
        backend.deliverSamples(std::vector<float>(4800, 0.0f), {48000, 1});
        clock.advance(100ms);
        drain();
    }
    const auto folder = *controller->recordingDirectory();
    // The watch begins after the start has made its own files and before the disk fills, so what
    // it counts are the later attempts to store the track starts.
    AtomicWritesInFolder writes(folder);
    ASSERT_TRUE(writes.watching());

    const auto filler = platform::testing::SmallDisk::fill(*recordingsOn);
    run(5.0);
    EXPECT_EQ(model().captureWarning, "The recording is not being saved: No space left on device");
    // Fifty ticks: a first write and one every two seconds after it.
    EXPECT_GE(writes.count(), 2);
    EXPECT_LE(writes.count(), 3);
    // The refused writes went to temporary files, so the session file is still whole and holds its
    // earlier value of 0.
    EXPECT_EQ(RecordingSession::load(folder).remoteOffset, 0);

    std::filesystem::remove(filler);
    const int beforeSpace = writes.count();
    // One retry interval plus one tick, enough for exactly one more attempt. The count below must
    // go up by one and no further: after the write succeeds it is not repeated.
    run(MeetingController::trackStartsRetrySeconds + 0.1);
    const auto saved = RecordingSession::load(folder);
    EXPECT_NEAR(saved.remoteOffset - saved.localOffset, 0.5, 0.15);
    EXPECT_EQ(writes.count(), beforeSpace + 1);
    controller->stop();
    drain();
}

TEST_F(MeetingControllerTest, SilenceWarnsThenStopsOnce) {
    settings.setMeetingSilenceStopMinutes(2);
    // Quiet but not zero. A signal of pure zeros would bring up the silent microphone warning
    // after about 8 s, and the check at 59 s would fail for the wrong reason.
    backend.setSignal(1, tone(48000, 0.001f), kHardware);
    sessionFails = true;
    controller->startInPersonMeeting();
    drain();
    run(59);
    EXPECT_FALSE(model().captureWarning);
    // The limit is 2 minutes and the warning comes at half of it: none at 59 s, shown by 61 s.
    // Another 60 s brings the total to 121 s, past the limit.
    run(2);
    ASSERT_TRUE(model().captureWarning);
    EXPECT_EQ(model().captureWarning->rfind("Nobody has been heard for 1 minutes", 0), 0u) << *model().captureWarning;
    run(60);
    EXPECT_NE(model().state.kind, MeetingState::Kind::recording);
    EXPECT_EQ(countLogged("meeting: nobody heard for 2 minutes; stopping the recording"), 1);
    // The warning goes with the recording it was about.
    EXPECT_FALSE(model().captureWarning);
}

TEST_F(MeetingControllerTest, LongestLengthWinsOverSilence) {
    settings.setMeetingSilenceStopMinutes(5);
    sessionFails = true;
    controller->startInPersonMeeting();
    drain();
    run(0.5);
    // The absolute clock jumps four hours at once, so the next tick finds both the silence limit
    // of 5 minutes and the longest length exceeded. The length must be the reason given, and the
    // silence must not be logged as well.
    clock.setAbsolute(clock.absolute().now() + 4h);
    clock.advance(100ms);
    drain();
    EXPECT_NE(model().state.kind, MeetingState::Kind::recording);
    EXPECT_EQ(countLogged("meeting: the recording reached its longest length; stopping it"), 1);
    EXPECT_FALSE(logged("nobody heard"));
}

TEST_F(MeetingControllerTest, CallThatQuitIsStoppedAndItsSignalsLoggedOnce) {
    sessionFails = true;
    startCall();
    run(4.5);
    EXPECT_EQ(countLogged("meeting: call microphone held, output running"), 1);
    // The application, its streams and its sound vanish together, as when a program quits. The
    // controller is given 8 s to conclude that the call is over.
    desktop.apps.clear();
    desktop.streams.clear();
    backend.setSignal(70, std::vector<float>(4800, 0.0f), kHardware);
    run(8);
    EXPECT_NE(model().state.kind, MeetingState::Kind::recording);
    EXPECT_EQ(countLogged("meeting: the call is over (its application quit); stopping the recording"), 1);
}

TEST_F(MeetingControllerTest, SmallOperations) {
    controller->note("First.");
    controller->note("Second.");
    // Notes add up, joined by a space, so a later message does not wipe an earlier one.
    EXPECT_EQ(model().summaryError, "First. Second.");

    MeetingTranscript t;
    // Words are parted by spaces alone. "two  words" gives 2, since the double space adds no empty
    // word, "one\nword" gives 1, since a line break does not part words here, and the empty
    // segment gives 0, so the sum is 3.
    t.segments = {{0, 1, "two  words", "A"}, {1, 2, "one\nword", "B"}, {2, 3, "", "C"}};
    EXPECT_EQ(MeetingController::words(t), 3);

    using Step = MeetingProgress::Step;
    // With notes among the steps they come third of three. Without them the step is not in the
    // list, and number and total both fall back to 1.
    MeetingProgress notes(Step::notes, MeetingProgress::finishing(true));
    EXPECT_EQ(notes.number, 3);
    EXPECT_EQ(notes.total, 3);
    MeetingProgress missing(Step::notes, MeetingProgress::finishing(false));
    EXPECT_EQ(missing.number, 1);
    EXPECT_EQ(missing.total, 1);
}

TEST_F(MeetingControllerTest, NotesAreRetriedOnlyWhenWorthIt) {
    MeetingTranscript t;
    t.segments = {{0, 1, "hello everyone", "Ana", AttributionSource::localMicrophone}};
    MeetingController::FinishingContext context;
    struct Case {
        const char* name;
        std::vector<std::exception_ptr> failures;
        int attempts;
        bool notes;
        bool noted;
    };
    // A timeout earns one more try, and a second timeout ends it. Another error, such as the HTTP
    // 500, is not tried again. The last two columns say whether notes came back and whether the
    // user is told.
    const Case cases[] = {
        {"timeout then success", {std::make_exception_ptr(TimedOutError(120, "Meeting summary"))}, 2, true, false},
        {"two timeouts",
         {std::make_exception_ptr(TimedOutError(120, "Meeting summary")),
          std::make_exception_ptr(TimedOutError(120, "Meeting summary"))},
         2,
         false,
         true},
        {"endpoint error", {std::make_exception_ptr(std::runtime_error("HTTP 500"))}, 1, false, true},
    };
    int notedBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        noteFailures.assign(c.failures.begin(), c.failures.end());
        noteAttempts = 0;
        fileLines.clear();
        std::optional<std::string> notes;
        // The call blocks during its pause before the retry, so it runs on a thread of its own
        // while this one moves the clock.
        std::thread worker([&] { notes = controller->summariseRemotely(t, TranscriptionLanguage::english, context); });
        if (c.attempts == 2) {
            // The pause must have set its timer before time moves on; otherwise the 60 s could
            // pass before there was a timer to see them, and the worker would wait for ever.
            ASSERT_TRUE(clock.waitForPendingTimers(1));
            clock.advance(59s);
            // At 59 s there is still one attempt. The next second completes the minute and lets
            // the second one go.
            EXPECT_EQ(noteAttempts, 1);
            clock.advance(1s);
        }
        worker.join();
        drain();
        EXPECT_EQ(noteAttempts, c.attempts);
        EXPECT_EQ(notes.has_value(), c.notes);
        // Counts failures, not attempts: the case that succeeds on its second try still logs its
        // first timeout.
        EXPECT_EQ(countLogged("meeting summary: failed after"), int(c.failures.size()));
        // The messages to the user add up over the cases, because the controller stays the same.
        // The difference from the last count tells whether this case added one.
        const auto saved = occurrences(model().summaryError.value_or(""), "The complete transcript has been saved.");
        EXPECT_EQ(saved - notedBefore, c.noted ? 1 : 0);
        notedBefore = saved;
    }
}

TEST_F(MeetingControllerTest, RetryPicksTheLatestRecordingAndMakesUpAMissingSessionRecord) {
    const auto recordings = scratch / "Recordings";
    auto track = [](const std::filesystem::path& file) {
        LorvanAudio::AudioFileWriter writer(file, 16000);
        writer.append(tone(16000, 0.3f));
        writer.close();
    };
    auto older = recordings / "B";
    std::filesystem::create_directories(older);
    track(older / "local.wav");
    // Dated 1000 s after the epoch, far in the past, so this recording loses to the one below
    // although it has a session file.
    RecordingSession{"Older", std::chrono::system_clock::time_point(1000s), 0, 0, MeetingMode::inPerson}.save(older);
    auto orphan = recordings / "A";  // both tracks, no session file
    std::filesystem::create_directories(orphan);
    track(orphan / "local.wav");
    track(orphan / "remote.wav");
    auto single = recordings / "C";  // one track, no session file: skipped
    std::filesystem::create_directories(single);
    track(single / "local.wav");

    controller->retryLatestRecording();
    drain();
    ASSERT_EQ(savedRequests.size(), 1u);
    EXPECT_EQ(savedRequests[0].title, "Recovered meeting (original timing unavailable)");
    // A was chosen over B and C: two tracks are enough to make up a session record, while a single
    // track without one is not.
    EXPECT_EQ(savedRequests[0].id, "A");
    // Which application the call was in cannot be known from the tracks, so the field stays empty
    // rather than being guessed.
    EXPECT_FALSE(savedRequests[0].app);
    EXPECT_EQ(savedTracks[0].remote.size(), 16000u);
    EXPECT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
}

TEST_F(MeetingControllerTest, FinishingAnInterruptedMeetingDropsItEvenWithoutTurns) {
    // No turns are set, so the resumed session yields no words. The result is an error with a
    // plain reason instead of an empty transcript.
    const auto meeting = interruptedMeeting(MeetingMode::inPerson);
    controller->finish(meeting);
    drain();
    EXPECT_EQ(model().state, MeetingState::error("The interrupted meeting had no transcribable audio."));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->resumedWith, 5000);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].localTranscriptionURL);
    EXPECT_EQ(requests[0].mode, MeetingMode::inPerson);
}

// A meeting filed once whose complete status never reached the disk says so, and is offered again
// at the next launch; finishing it again keeps the title and the speaker names the user gave it
// meanwhile, and files no second transcript.
TEST_F(MeetingControllerTest, RecoveringAMeetingFiledBeforeKeepsWhatTheUserEdited) {
    turns = {{"t1", AudioTrack::systemAudio, "S1", 0, 2000, "hello there", TurnState::final},
             {"t2", AudioTrack::systemAudio, "S2", 2500, 4000, "good morning", TurnState::final}};
    const auto meeting = interruptedMeeting(MeetingMode::online);
    // Makes the very last step fail: the transcript is filed, but the meeting's database cannot be
    // marked complete. The meeting then counts as finished for the user and as unfinished at the
    // next launch.
    refusedCompletion = "database or disk is full";
    controller->finish(meeting);
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
    ASSERT_TRUE(model().summaryError);
    EXPECT_NE(model().summaryError->find("could not be marked as finished (database or disk is full)"),
              std::string::npos)
        << *model().summaryError;
    // Lifted so that the second finish can go through to its end.
    refusedCompletion.reset();

    TranscriptStore store(scratch / "Transcripts");
    store.reload();
    ASSERT_EQ(store.transcripts().size(), 1u);
    // Stands for the user's edits between the two launches. They are made through a store of its
    // own, so the controller can know of them just from the files.
    store.update(store.transcripts()[0], [](MeetingTranscript& t) {
        t.title = "Budget review";
        for (auto& segment : t.segments)
            if (segment.speaker == "S2") segment.speaker = "Dana";
    });

    controller->finish(meeting);
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
    store.reload();
    // Still one transcript: the second finish recognised the filed one and worked on it.
    ASSERT_EQ(store.transcripts().size(), 1u);
    const auto& kept = store.transcripts()[0].transcript;
    EXPECT_EQ(kept.title, "Budget review");
    ASSERT_EQ(kept.segments.size(), 2u);
    EXPECT_EQ(kept.segments[1].speaker, "Dana");
}

// A full disk mid-call keeps most recognised words from the filed transcript; the recovery at the next
// launch recognises them from the kept audio and files them beside what the user changed meanwhile.
TEST_F(MeetingControllerTest, AfterAFullDiskTheRecoveredWordsJoinTheEditedTranscript) {
    turns = {{"t1", AudioTrack::systemAudio, "S1", 0, 2000, "hello there", TurnState::final}};
    const auto meeting = interruptedMeeting(MeetingMode::online);
    refusedCompletion = "database or disk is full";
    controller->finish(meeting);
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
    refusedCompletion.reset();

    TranscriptStore store(scratch / "Transcripts");
    store.reload();
    ASSERT_EQ(store.transcripts().size(), 1u);
    // Three kinds of edit are made here: the title, a speaker's name and the words of a segment.
    // The recovery has to respect them while still adding what it newly recognised.
    store.update(store.transcripts()[0], [](MeetingTranscript& t) {
        t.title = "Budget review";
        t.correctSpeaker("S1", "Dana");
        t.segments[0].text = "Hello there, Dana here.";
    });

    // The first finish saw just the first of these turns. This time two more are recognised, one
    // by a new speaker and one by S1, whom the user has renamed.
    turns = {{"t1", AudioTrack::systemAudio, "S1", 0, 2000, "hello there", TurnState::final},
             {"t2", AudioTrack::systemAudio, "S2", 2500, 4000, "good morning", TurnState::final},
             {"t3", AudioTrack::systemAudio, "S1", 4500, 6000, "shall we start", TurnState::final}};
    controller->finish(meeting);
    drain();
    ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
    store.reload();
    ASSERT_EQ(store.transcripts().size(), 1u);
    const auto& kept = store.transcripts()[0].transcript;
    EXPECT_EQ(kept.title, "Budget review");
    std::vector<std::pair<std::string, std::string>> said;
    for (const auto& segment : kept.segments) said.emplace_back(segment.speaker, segment.text);
    // The first segment keeps the edited wording although "hello there" was recognised again. The
    // new turn by S1 is filed under Dana, so the rename also holds for words found after it, while
    // S2 keeps its label.
    EXPECT_EQ(said, (std::vector<std::pair<std::string, std::string>>{
                        {"Dana", "Hello there, Dana here."}, {"S2", "good morning"}, {"Dana", "shall we start"}}));
    EXPECT_EQ(model().lastTranscript->segments.size(), 3u);
}

// A meeting whose database is damaged is offered at launch and finished from its saved tracks; its
// database is then kept aside, so the next launch offers nothing.
TEST_F(MeetingControllerTest, ADamagedMeetingIsFinishedFromItsSavedTracks) {
    const auto folder = scratch / "Recordings" / "M2";
    std::filesystem::create_directories(folder);
    LorvanAudio::AudioFileWriter writer(folder / "remote.wav", 16000);
    writer.append(tone(16000, 0.3f));
    writer.close();
    RecordingSession{"Planning", std::chrono::system_clock::time_point(1000s), 0, 0, MeetingMode::online}.save(folder);
    // A file of one repeated byte cannot be opened as a database. The session file and the track
    // beside it are intact, and the meeting is finished from those.
    std::ofstream(folder / "meeting.db", std::ios::binary) << std::string(8192, '\x5a');

    controller->scanForInterruptedMeetings();
    drain();
    ASSERT_EQ(model().interrupted.size(), 1u);
    EXPECT_TRUE(model().interrupted[0].damaged);
    controller->finish(model().interrupted[0]);
    drain();
    EXPECT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
    ASSERT_EQ(savedRequests.size(), 1u);
    EXPECT_EQ(savedRequests[0].title, "Planning");
    EXPECT_EQ(savedTracks[0].remote.size(), 16000u);
    // No live session is resumed, since its state would have come from the damaged database; the
    // saved track goes through the same route as a recording made without a session.
    EXPECT_FALSE(session);
    EXPECT_TRUE(model().interrupted.empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "meeting.damaged.db"));
    controller->scanForInterruptedMeetings();
    drain();
    EXPECT_TRUE(model().interrupted.empty());
}

TEST_F(MeetingControllerTest, PendingCallOpensThePanelOnlyWhenNotRecording) {
    controller->startWatching();  // the setting is off: nothing at all
    drain();
    EXPECT_FALSE(watcher.isWatching());

    settings.setAutoDetectMeetings(true);
    // The setting is read when startWatching() is called, so the call is repeated after the
    // setting is turned on.
    controller->startWatching();
    drain();
    EXPECT_TRUE(watcher.isWatching());
    controller->startInPersonMeeting();
    drain();
    watcher.dismiss();  // publishes "nothing pending"
    drain();
    // The watcher's message arrived during a recording and had no call in it, so the panel must
    // stay closed.
    EXPECT_EQ(panelsShown, 0);
    controller->stopWatching();
    EXPECT_FALSE(watcher.isWatching());
}

// The rule the recorded screen shows "Too short to summarise" by: below it the stop writes no notes
// that a later "Generate summary" would refuse, and asks for no title.
TEST_F(MeetingControllerTest, NotesAndTitleAreWrittenOnlyAtThirtyWordsAndTwentySeconds) {
    // With an endpoint configured, notes and title could be written in all four cases, so where
    // they are absent it is due to the rule and not to the settings.
    settings.setSummaryBackend(SummaryBackend::endpoint);
    settings.setCloudEndpoint("https://models.example/v1");
    settings.setCloudModel("m");
    struct Case {
        int words;
        double seconds;
        bool titled;
    };
    // The rows sit at the edges: 29 words fail despite a full minute, 19.5 s fail despite 30
    // words, and 30 words in 20 s pass, so both limits include their own value.
    const Case cases[] = {{29, 60, false}, {30, 19.5, false}, {30, 20, true}, {8, 54, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        std::string text;
        // Words are joined by single spaces with none in front, so the text holds exactly the
        // number the row asks for.
        for (int i = 0; i < c.words; ++i) text += i ? " word" : "word";
        turns = {{"t1", AudioTrack::systemAudio, "S1", 0, 2000, text, TurnState::final}};
        transcriptDuration = c.seconds;
        prompts.clear();
        noteAttempts = 0;
        controller->startInPersonMeeting();
        drain();
        controller->stop();
        drain();
        ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
        EXPECT_EQ(prompts.size(), c.titled ? 1u : 0u);
        EXPECT_EQ(model().lastTranscript->title, c.titled ? "Budget review" : "New note");
        EXPECT_EQ(noteAttempts, c.titled ? 1 : 0);
        EXPECT_EQ(model().lastTranscript->summary, c.titled ? std::optional<std::string>("notes") : std::nullopt);
        // The shared rule is asked about the finished transcript, so the stop and the screen
        // cannot drift apart without this failing.
        EXPECT_EQ(LorvanCore::MeetingSummaryEligibility::tooShort(*model().lastTranscript), !c.titled);
        EXPECT_FALSE(model().pendingSummaryID);
    }
}

TEST_F(MeetingControllerTest, TitleMaterialIsCutOnlyForAModelOnThisMachine) {
    MeetingTranscript t;
    t.title = "New note";
    std::string text;
    // 2000 times 7 characters are 14000, well over the 8000 a local model is given, so the two
    // prompts differ.
    for (int i = 0; i < 2000; ++i) text += "budget ";
    t.segments = {{0, 30, text, "Ana", AttributionSource::localMicrophone}};
    for (auto [url, cut] :
         {std::pair{"http://127.0.0.1:8080/v1", true}, std::pair{"https://models.example/v1", false}}) {
        SCOPED_TRACE(url);
        MeetingController::FinishingContext context;
        context.notesEndpoint = {CloudAPIFormat::openAICompatible, url, "m"};
        context.languageSetting = TranscriptionLanguage::english;
        prompts.clear();
        EXPECT_EQ(controller->nameRemotely(t, TranscriptionLanguage::english, context), "Budget review");
        ASSERT_EQ(prompts.size(), 1u);
        const auto body = TranscriptExporter::plainText(t);
        // The expected prompt is put together from the same rules the controller uses. What is
        // tested is therefore the choice of limit and the order of the parts, not the wording.
        const auto expected = MeetingTitleRules::instructions(TranscriptionLanguage::english, context.vocabulary) +
                              "\n\n" +
                              MeetingTitleRules::material(std::nullopt, body, TranscriptionLanguage::english,
                                                          cut ? std::optional<std::size_t>(8000) : std::nullopt);
        EXPECT_EQ(prompts[0], expected);
    }
    // An answer of nothing but quotation marks is no title. The function then returns nothing, and
    // the log says the old title stays.
    titleReply = "\"\"";
    MeetingController::FinishingContext context;
    context.notesEndpoint = {CloudAPIFormat::openAICompatible, "https://models.example/v1", "m"};
    EXPECT_FALSE(controller->nameRemotely(t, TranscriptionLanguage::english, context));
    EXPECT_TRUE(logged("meeting title: no usable answer, keeping \"New note\""));
}

TEST_F(MeetingControllerTest, BrowserCallIsFollowedToItsSuccessor) {
    desktop.apps.clear();
    desktop.streams.clear();
    desktop.add("com.google.Chrome", "Google Chrome", 20, {"Standup - Google Meet"});
    desktop.addStream(20, false, true);
    sessionFails = true;
    LorvanMeet::MeetingWindow window;
    window.title = "Standup - Google Meet";
    window.appName = "Google Chrome";
    window.platform = LorvanMeet::MeetingPlatform::googleMeet;
    window.pid = 20;
    controller->start(window);
    drain();
    run(2.5);
    // The tab moves to a process of its own.
    desktop.apps.clear();
    desktop.streams.clear();
    desktop.add("com.google.Chrome", "Google Chrome", 21, {"Standup - Google Meet"});
    desktop.addStream(21, false, true);
    run(2.5);
    EXPECT_EQ(countLogged("meeting: the call moved from "), 1);
    EXPECT_TRUE(logged("; following it"));
    // Longer than the 8 s in which a call whose application quit is stopped, so a controller that
    // had lost the call would have ended the recording by now.
    run(10);
    EXPECT_EQ(model().state.kind, MeetingState::Kind::recording);
}

TEST_F(MeetingControllerTest, DictationMarksAndVocabularyReachOnlyARunningMeeting) {
    controller->dictationBegan();  // idle: nothing to mark
    controller->startInPersonMeeting();
    drain();
    // The request holds a pointer to the microphone timeline the controller goes on marking, so
    // later marks can be read from here.
    auto timeline = requests.at(0).microphone;
    run(2.0);
    controller->dictationBegan();
    run(2.0);
    controller->dictationEnded();
    // Dictation ran from about 2000 to 4000 ms. The span from 500 to 3500 overlaps it by 1500 ms
    // and counts as dictation; the span from 4500 to 6000 begins after its end and does not.
    EXPECT_TRUE(timeline->isDictation(500, 3500));
    EXPECT_FALSE(timeline->isDictation(4500, 6000));

    Vocabulary vocabulary;
    vocabulary.terms.push_back({platform::UUID::random(), "mirabo", "Miravo"});
    settings.setVocabulary(vocabulary);
    drain();
    EXPECT_EQ(session->vocabularyChanges, 1);
}

TEST_F(MeetingControllerTest, DictionaryPageChangesReachTheMeetingBeingRecorded) {
    // The page and the controller share nothing but the settings object, so a change has to travel
    // from the page through the settings to the running session.
    DictionaryModel dictionary(settings);
    controller->startInPersonMeeting();
    drain();
    dictionary.setHeard("dun mere");
    dictionary.setWritten("DUNMERE");
    ASSERT_TRUE(dictionary.add());
    drain();
    ASSERT_EQ(session->vocabulary.terms.size(), 1u);
    EXPECT_EQ(session->vocabulary.apply("ask dun mere"), "ask DUNMERE");

    // An edit in place reaches it as typed, and so does a removal.
    const auto id = QString::fromStdString(session->vocabulary.terms[0].id.uuidString());
    dictionary.editWritten(id, "Dunmere");
    drain();
    EXPECT_EQ(session->vocabulary.apply("ask dun mere"), "ask Dunmere");
    dictionary.remove(id);
    drain();
    EXPECT_TRUE(session->vocabulary.terms.empty());
    // One change each for the addition, the edit and the removal: none was dropped, and none was
    // sent twice.
    EXPECT_EQ(session->vocabularyChanges, 3);
}

// A sound server too busy to rebuild the microphone's capture in time keeps the meeting recording; one
// that is gone stops it, and the live page and the finished meeting say why.
TEST_F(MeetingControllerTest, ABusySoundServerKeepsTheMeetingAndAGoneOneStopsItSayingWhy) {
    struct Case {
        const char* name;
        platform::AudioBackendError::Kind kind;
        bool serverGone;
        std::string message;  // the server's words, with or without their own full stop
    } cases[] = {
        {"busy server", platform::AudioBackendError::Kind::notAnswering, false, "The PipeWire daemon is not answering."},
        {"server gone", platform::AudioBackendError::Kind::unavailable, true, "The PipeWire daemon is not answering."},
        {"server gone, no full stop", platform::AudioBackendError::Kind::unavailable, true, "The daemon left"},
    };
    sessionFails = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string failure = "Audio engine failed: " + c.message;
        const std::string stopped = "Recording stopped early: " + failure;
        // In the longer message another sentence follows, so a full stop is added when the
        // server's words lack one: "The daemon left" becomes "The daemon left.", while a text that
        // has one keeps just that.
        const std::string sentence = c.message.ends_with('.') ? failure : failure + ".";
        controller->startInPersonMeeting();
        drain();
        run(2.0);
        // The microphone's stream stalls, and its rebuild misses the daemon's deadline.
        backend.setUnreadable(c.serverGone, c.serverGone);
        backend.failNextOpen({c.kind, c.message});
        // 25 steps of 100 ms give the watchdog 2.5 s to notice the stall. It is flushed after each
        // step, so that its verdict is queued before the drain.
        for (int i = 0; i < 25; ++i) {
            clock.advance(100ms);
            mic->flushWatchdog();
            drain();
        }
        // Turned back before the next case starts, which needs a server that answers.
        backend.setUnreadable(false, false);
        if (c.serverGone) {
            ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
            ASSERT_TRUE(model().summaryError);
            // The text joins two reports in order: that the audio could not be saved in full, and
            // then why the recording ended. The live page's warning holds just the second.
            EXPECT_EQ(*model().summaryError, "Audio could not be fully saved: " + sentence +
                                                 " What was recorded is transcribed; the files are kept in "
                                                 "Recordings. " +
                                                 stopped);
            EXPECT_EQ(model().captureWarning, stopped);
            EXPECT_TRUE(logged("meeting: capture failed (" + failure + ")"));
            // The loss has already stopped this recording, so the stop below is for the case that
            // survived.
            continue;
        }
        ASSERT_EQ(model().state.kind, MeetingState::Kind::recording);
        EXPECT_FALSE(model().captureWarning);
        run(1.0);
        // The microphone recorder itself is running again, so the meeting did not merely stay open
        // without sound.
        EXPECT_TRUE(mic->isRecording());
        controller->stop();
        drain();
        ASSERT_EQ(model().state.kind, MeetingState::Kind::finished) << model().state.text;
        EXPECT_FALSE(model().summaryError);
        EXPECT_FALSE(logged("meeting: capture failed"));
    }
}

TEST_F(MeetingControllerTest, LostCaptureStopsAndSaysWhy) {
    struct Case {
        std::optional<std::string> finishing;
        MeetingState::Kind state;
        std::string text;
        std::optional<std::string> summaryError;
    };
    // The reason for the early stop must be shown whichever way the finish goes. If the
    // transcription works it becomes the note on a finished meeting; if that fails too, both
    // reasons are joined in the error and the note stays empty.
    const Case cases[] = {
        {std::nullopt, MeetingState::Kind::finished, "", "Recording stopped early: device removed"},
        {"engine broke", MeetingState::Kind::error, "Recording stopped early: device removed engine broke",
         std::nullopt},
    };
    sessionFails = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        savedTrackFailure = c.finishing;
        controller->startInPersonMeeting();
        drain();
        run(1.0);
        controller->captureFailed(std::make_exception_ptr(std::runtime_error("device removed")));
        drain();
        EXPECT_EQ(model().state.kind, c.state);
        if (c.state == MeetingState::Kind::error) {
            EXPECT_EQ(model().state.text, c.text);
        }
        // The second row also shows that the note left by the first meeting was cleared, since
        // both run on the same controller.
        EXPECT_EQ(model().summaryError, c.summaryError);
        // A lost capture after the recording ended changes nothing.
        const auto before = model().state;
        controller->captureFailed(std::make_exception_ptr(std::runtime_error("again")));
        drain();
        EXPECT_EQ(model().state, before);
    }
}

}  // namespace
