/*
 * Drives SavedTrackTranscriber over made-up tracks with its two outside steps, recognition and
 * voice separation, replaced by scripted functions. Each test fills a Scripted with the segments,
 * languages and labels those steps should return, gets a transcriber from it, and calls that with
 * tracks, a request and a status callback. The checks then look at the transcript, the error or
 * the recorded inputs. Since the recognised text never depends on the samples, the generated audio
 * matters only for its presence, level and length.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LorvanApp/Controllers/Meetings/Recording/SavedTrackTranscriber.h"

using namespace LorvanApp;
using namespace LorvanCore;

namespace {

// A plain sine at 16000 samples a second, so voice(10) holds 160000 samples. At 0.07 radians a
// sample the tone is about 178 Hz. It stands for a track with sound in it; the words come from the
// scripted segments.
std::vector<float> voice(double seconds, float amplitude = 0.3f) {
    std::vector<float> out(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = amplitude * float(std::sin(0.07 * double(i)));
    return out;
}

// Holds what the replaced steps return and records what they were given. The functions made by
// transcriber() capture this object by pointer, so it must stay alive and in place for as long as
// the transcriber is used.
struct Scripted {
    std::vector<TranscriptSegment> remote, local;
    std::optional<std::string> remoteLanguage, localLanguage;
    std::vector<std::string> labels;
    std::vector<std::string> prefixes;
    std::vector<std::optional<std::string>> prompts;

    SavedTrackTranscriber transcriber() {
        SavedTrackTranscriber t;
        // The path is ignored, so no model file is needed.
        t.load = [this](const std::filesystem::path&) -> SavedTrackTranscriber::Recognise {
            return [this](const std::vector<float>&, AudioTrack track, double, const std::optional<std::string>& prompt,
                          TranscriptionLanguage) {
                // Kept in call order, so a test can tell which prompt the first recognition got.
                prompts.push_back(prompt);
                TranscriptionResult result;
                result.segments = track == AudioTrack::systemAudio ? remote : local;
                result.detectedLanguage = track == AudioTrack::systemAudio ? remoteLanguage : localLanguage;
                return result;
            };
        };
        t.separate = [this](const std::vector<TranscriptSegment>& segments, std::span<const float>, double,
                            const std::string& prefix) {
            prefixes.push_back(prefix);
            auto out = labels;
            // Gives one label per segment whatever the script holds: extra labels are cut and
            // missing ones repeat the last. Labels A, B for three segments become A, B, B; with no
            // labels every segment gets an empty string.
            out.resize(segments.size(), labels.empty() ? "" : labels.back());
            return out;
        };
        return t;
    }
};

MeetingController::SavedTrackRequest request(MeetingMode mode) {
    MeetingController::SavedTrackRequest r;
    r.title = "Weekly";
    r.id = "ID-1";
    r.mode = mode;
    r.localUserName = "Ana";
    r.language = TranscriptionLanguage::english;
    return r;
}

TranscriptSegment segment(double start, double end, std::string text, AudioTrack track) {
    return {start, end, std::move(text), track, 0};
}

const auto kNoStatus = [](std::string) {};

TEST(SavedTrackTranscriber, CallTurnsTakeTheirVoiceLabelsAndParticipantsSortAsText) {
    Scripted s;
    s.remote = {segment(1, 3, "good morning everyone here", AudioTrack::systemAudio),
                segment(4, 6, "thanks for joining today", AudioTrack::systemAudio)};
    s.local = {segment(7, 9, "happy to be here with you", AudioTrack::microphone)};
    s.labels = {"Speaker 2", "Speaker 10"};
    // The call's samples come first and the microphone's second, followed by the second at which
    // each starts.
    MeetingController::SavedTracks tracks{voice(10), voice(10), 0, 0, 10};
    std::vector<std::string> statuses;
    auto result = s.transcriber()(tracks, request(MeetingMode::online),
                                  [&](std::string line) { statuses.push_back(std::move(line)); });
    // Text order compares character by character, so "Speaker 10" comes before "Speaker 2". The
    // segments below stay in time order, where "Speaker 2" talks first.
    EXPECT_EQ(result.transcript.participants, (std::vector<std::string>{"Ana", "Speaker 10", "Speaker 2"}));
    // Three participants but a count of two: the local user, known from the microphone, is not
    // counted here.
    EXPECT_EQ(result.speakerCount, 2);
    ASSERT_EQ(result.transcript.segments.size(), 3u);
    EXPECT_EQ(result.transcript.segments[0].speaker, "Speaker 2");
    EXPECT_EQ(result.transcript.segments[0].source, AttributionSource::voiceSeparation);
    EXPECT_EQ(result.transcript.segments[1].speaker, "Speaker 10");
    EXPECT_EQ(result.transcript.segments[2].speaker, "Ana");
    EXPECT_EQ(result.transcript.segments[2].source, AttributionSource::localMicrophone);
    EXPECT_EQ(s.prompts.front(), "Meeting participant: Ana.");
    // The whole list is compared, so adding, rewording or reordering a status line fails this
    // test.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Transcribing remote audio…", "Transcribing your microphone…",
                                                  "Matching speakers…", "Separating speakers…"}));
}

TEST(SavedTrackTranscriber, LanguageAndFallbackName) {
    struct Case {
        const char* name;
        // When false the call returns no segments but still reports its language. The second case
        // relies on this: the call's "en" must lose to the microphone's "de".
        bool callKeepsSpeech;
        std::optional<std::string> remoteLanguage, localLanguage;
        TranscriptionLanguage setting;
        const char* prefix;
        const char* fallback;
    };
    const Case cases[] = {
        {"call decides", true, "de", "en", TranscriptionLanguage::english, "Sprecher", "Weitere Teilnehmer"},
        {"microphone when the call kept nothing", false, "en", "de", TranscriptionLanguage::english, "Sprecher",
         "Weitere Teilnehmer"},
        {"setting when neither is English or German", true, "fr", "fr", TranscriptionLanguage::german, "Sprecher",
         "Weitere Teilnehmer"},
        {"English", true, "en", std::nullopt, TranscriptionLanguage::german, "Speaker", "Other participant"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        s.local = {segment(1, 3, "this is the room speaking now", AudioTrack::microphone),
                   segment(4, 6, "and another voice answering here", AudioTrack::microphone)};
        if (c.callKeepsSpeech) s.remote = {segment(7, 9, "the call side talking", AudioTrack::systemAudio)};
        s.remoteLanguage = c.remoteLanguage;
        s.localLanguage = c.localLanguage;
        s.labels = {"L1"};  // the second separated segment gets no label
        auto r = request(MeetingMode::inPerson);
        r.language = c.setting;
        auto scripted = s.transcriber();
        // The scripted step pads its labels to the number of segments, which would hide the case
        // wanted here. This one returns a single label however many segments it gets.
        scripted.separate = [&](const std::vector<TranscriptSegment>&, std::span<const float>, double,
                                const std::string& prefix) {
            s.prefixes.push_back(prefix);
            return std::vector<std::string>{"L1"};
        };
        MeetingController::SavedTracks tracks{voice(10), voice(10), 0, 0, 10};
        auto result = scripted(tracks, r, kNoStatus);
        // Exactly one entry: separation runs once per case, with the prefix of the chosen
        // language.
        EXPECT_EQ(s.prefixes, std::vector<std::string>{c.prefix});
        // The fallback name appears on a segment but is not listed as a participant, and neither
        // is the local user in this in-person meeting.
        EXPECT_EQ(result.transcript.participants, std::vector<std::string>{"L1"});
        // The room's second voice got no label: it is named with the fallback.
        ASSERT_GE(result.transcript.segments.size(), 2u);
        EXPECT_EQ(result.transcript.segments.back().speaker, c.fallback);
        EXPECT_EQ(result.transcript.segments.back().source, AttributionSource::unknown);
    }
}

TEST(SavedTrackTranscriber, SilenceOnBothTracksReportsTheCapturedLevels) {
    Scripted s;
    // A constant level makes peak and average equal, so both must print as 0.2500. The empty call
    // track must not lower either figure.
    MeetingController::SavedTracks tracks{{}, std::vector<float>(16000, 0.25f), 0, 0, 1};
    try {
        s.transcriber()(tracks, request(MeetingMode::online), kNoStatus);
        // Without this, a call that returned normally would let the test pass.
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(),
                     "No speech was found in this recording. The audio was captured (peak 0.2500, average 0.2500) but "
                     "nothing in it was loud enough to transcribe. The recording is kept in Recordings.");
    }
}

TEST(SavedTrackTranscriber, DictatedSpeechStaysOutOnlyWithATimeline) {
    for (bool withTimeline : {false, true}) {
        SCOPED_TRACE(withTimeline);
        Scripted s;
        s.local = {segment(2, 4, "dictated into another window", AudioTrack::microphone),
                   segment(6, 8, "said to the meeting itself", AudioTrack::microphone)};
        auto r = request(MeetingMode::online);
        if (withTimeline) {
            r.microphone = std::make_shared<MicrophoneTimeline>(MicrophoneTimeline::Route::headphones);
            // The microphone track starts one second into the meeting.
            r.microphone->beginDictation(1000);
            // Shifted by the track's one-second start, 1000 to 3000 ms becomes 2 to 4 s, exactly
            // the first segment. The second, at 6 to 8 s, lies outside.
            r.microphone->endDictation(3000);
        }
        MeetingController::SavedTracks tracks{{}, voice(9), 0, 1, 10};
        auto result = s.transcriber()(tracks, r, kNoStatus);
        std::vector<std::string> texts;
        for (const auto& line : result.transcript.segments) texts.push_back(line.text);
        if (withTimeline) EXPECT_EQ(texts, std::vector<std::string>{"said to the meeting itself"});
        else EXPECT_EQ(texts.size(), 2u);
    }
}

TEST(SavedTrackTranscriber, TheMicrophoneIsRecognisedFromItsCleanedSamples) {
    Scripted s;
    s.local = {segment(1, 3, "this is the room speaking now", AudioTrack::microphone)};
    std::vector<std::size_t> heard;
    auto transcriber = s.transcriber();
    // Copied before the member is replaced; calling transcriber.load from inside its own
    // replacement would recurse without end.
    auto load = transcriber.load;
    transcriber.load = [&](const std::filesystem::path& file) -> SavedTrackTranscriber::Recognise {
        auto recognise = load(file);
        // recognise is captured by value because it is local to the load call, while the returned
        // function is used after that call ends.
        return [&, recognise](const std::vector<float>& samples, AudioTrack track, double offset,
                              const std::optional<std::string>& prompt, TranscriptionLanguage language) {
            if (track == AudioTrack::microphone) heard.push_back(samples.size());
            return recognise(samples, track, offset, prompt, language);
        };
    };
    for (bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled);
        heard.clear();
        // While the call is cancelled out of it, the microphone track is the cleaning's alone.
        MeetingController::SavedTracks tracks{voice(10), cancelled ? std::vector<float>{} : voice(10), 0, 0, 10};
        std::promise<std::vector<float>> cleaned;
        if (cancelled) tracks.cleanedLocal = cleaned.get_future().share();
        // Set before the transcriber runs on this same thread, so waiting on the shared future
        // cannot block forever.
        cleaned.set_value(voice(9));
        transcriber(tracks, request(MeetingMode::online), kNoStatus);
        // The lengths tell the sources apart: 144000 samples are the cleaned track, 160000 the
        // captured one. A single entry also shows the microphone is recognised once.
        EXPECT_EQ(heard, std::vector<std::size_t>{cancelled ? 9u * 16000 : 10u * 16000});
    }
}

}  // namespace
