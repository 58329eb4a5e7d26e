/*
 * Exercises, without the running application, the pieces that link live transcription to a speech
 * engine, a text endpoint, the two recorded tracks and an event handler. The transcriber tests
 * hand over lambdas that log each request and answer by script, then compare the log with what
 * came back. Their steps depend on order, because one transcriber carries its settled language and
 * its vocabulary from call to call. The track tests use known samples at 16000 a second, so a
 * window given in milliseconds can be checked to the exact sample.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "LorvanApp/Controllers/Meetings/Live/CallbackSlot.h"
#include "LorvanApp/Controllers/Meetings/Live/EndpointTextModel.h"
#include "LorvanApp/Controllers/Meetings/Live/TrackWindow.h"
#include "LorvanApp/Controllers/Meetings/Live/WhisperSegmentTranscriber.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/testing/ConversationSimulator.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "polish/testing/LanguageModelServer.h"

namespace LorvanApp {
namespace {

using LorvanCore::AudioTrack;
using LorvanCore::TranscriptionLanguage;
using LorvanCore::Vocabulary;

// Each pair is the heard form, then the written one. Every term gets a random id, so tests can
// compare only the texts.
Vocabulary vocabulary(std::vector<std::pair<std::string, std::string>> pairs) {
    Vocabulary v;
    for (auto& [heard, written] : pairs) v.terms.push_back({platform::UUID::random(), heard, written});
    return v;
}

// An engine that records what it was asked and answers by script.
struct ScriptedWhisper {
    struct Call {
        double timeOffset;
        std::optional<std::string> prompt;
        TranscriptionLanguage language;
    };
    // Held by both engine lambdas while they touch the log, the counter and the script. The tests
    // read these fields without it, after the transcriber's call has returned.
    std::mutex mutex;
    std::vector<Call> calls;
    int detections = 0;
    bool failRecognition = false;
    // Looked up at each detection, so a test may replace it even after the engine was handed out.
    // By default it answers German.
    std::function<std::optional<std::pair<std::string, float>>()> detect = [] {
        return std::optional(std::pair<std::string, float>("de", 0.9f));
    };

    // The lambdas capture this object by pointer, so it must outlive any transcriber built on
    // them; the tests declare it first for that reason.
    WhisperSegmentTranscriber::Engine engine() {
        WhisperSegmentTranscriber::Engine e;
        e.transcribe = [this](const std::vector<float>&, AudioTrack, double timeOffset,
                              const std::optional<std::string>& prompt, TranscriptionLanguage language) {
            std::lock_guard lock(mutex);
            // Logged before the scripted failure, so a recognition that throws still counts as a
            // call.
            calls.push_back({timeOffset, prompt, language});
            if (failRecognition) throw std::runtime_error("decoder failed");
            LorvanCore::TranscriptionResult result;
            // The word starts at the offset the engine was given, which lets a test read that
            // offset back from the result.
            result.words = {{"hallo", timeOffset, timeOffset + 0.5}};
            return result;
        };
        e.detectLanguage = [this](const std::vector<float>&) {
            std::lock_guard lock(mutex);
            ++detections;
            return detect();
        };
        return e;
    }
};

// The fraction of a sample is cut off: 4.0 gives 64000 samples, and 3.99 stays just below that.
std::vector<float> seconds(double s) {
    return std::vector<float>(static_cast<std::size_t>(s * 16000), 0.1f);
}

TEST(WhisperSegmentTranscriberTest, ThePromptIsTheWrittenFormsJoinedAndClosed) {
    struct Case {
        Vocabulary vocabulary;
        std::optional<std::string> prompt;
    };
    // In the second row the written form is there but the heard form is only blanks, and that
    // drops the term. In the last row two heard forms share "Miravo", which is named once, at its
    // first place.
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {vocabulary({{"  ", "Lorvan"}}), std::nullopt},  // no usable term
        {vocabulary({{"miravo", "Miravo"}}), "Miravo."},
        {vocabulary({{"miravo", "Miravo"}, {"kay", "Kay"}, {"mirawo", "Miravo"}}), "Miravo, Kay."},
    };
    for (const auto& c : cases) EXPECT_EQ(WhisperSegmentTranscriber::prompt(c.vocabulary), c.prompt);
}

TEST(WhisperSegmentTranscriberTest, LanguageIsDetectedOnlyFromFourSecondsAndAppliesFromTheNextSegment) {
    ScriptedWhisper whisper;
    WhisperSegmentTranscriber transcriber(whisper.engine(), TranscriptionLanguage::automatic,
                                          vocabulary({{"miravo", "Miravo"}}));
    // The offset goes in as milliseconds and reaches the engine as seconds: 2500 becomes 2.5.
    const auto words = transcriber.transcribe(seconds(3.99), AudioTrack::systemAudio, 2500);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_DOUBLE_EQ(words[0].start, 2.5);
    EXPECT_EQ(whisper.detections, 0);

    transcriber.transcribe(seconds(4.0), AudioTrack::systemAudio, 0);
    EXPECT_EQ(whisper.detections, 1);
    EXPECT_EQ(transcriber.settledLanguage(), TranscriptionLanguage::german);
    transcriber.transcribe(seconds(1), AudioTrack::systemAudio, 0);
    ASSERT_EQ(whisper.calls.size(), 3u);
    // The segment that set off the detection was itself still recognised as automatic; only the
    // call after it carries German.
    EXPECT_EQ(whisper.calls[1].language, TranscriptionLanguage::automatic);
    EXPECT_EQ(whisper.calls[2].language, TranscriptionLanguage::german);
    EXPECT_EQ(whisper.calls[2].prompt, "Miravo.");

    // Previews never detect; a new vocabulary changes the prompt and not the language.
    transcriber.setVocabulary({});
    transcriber.preview(seconds(6), AudioTrack::systemAudio, 0);
    EXPECT_EQ(whisper.detections, 1);
    EXPECT_EQ(whisper.calls.back().prompt, std::nullopt);
    EXPECT_EQ(whisper.calls.back().language, TranscriptionLanguage::german);
}

TEST(WhisperSegmentTranscriberTest, AChosenLanguageIsKeptAndDetectionFailuresCostNoWords) {
    ScriptedWhisper german;
    WhisperSegmentTranscriber chosen(german.engine(), TranscriptionLanguage::german, {});
    // Five seconds would be long enough to detect, so it is the chosen language that keeps the
    // count at zero.
    chosen.transcribe(seconds(5), AudioTrack::microphone, 0);
    EXPECT_EQ(german.detections, 0);
    EXPECT_EQ(german.calls[0].language, TranscriptionLanguage::german);

    ScriptedWhisper failing;
    failing.detect = []() -> std::optional<std::pair<std::string, float>> { throw std::runtime_error("no guess"); };
    WhisperSegmentTranscriber automatic(failing.engine(), TranscriptionLanguage::automatic, {});
    // The detection throws here, yet the recognised word is returned and the language stays open.
    EXPECT_EQ(automatic.transcribe(seconds(5), AudioTrack::microphone, 0).size(), 1u);
    EXPECT_EQ(automatic.settledLanguage(), std::nullopt);

    // A failed recognition throws its error and is not followed by a detection.
    failing.failRecognition = true;
    // With the language still unsettled, another five-second segment would detect again. An
    // unchanged count therefore shows that the error left before that step.
    const int before = failing.detections;
    EXPECT_THROW(automatic.transcribe(seconds(5), AudioTrack::microphone, 0), std::runtime_error);
    EXPECT_EQ(failing.detections, before);
}

TEST(EndpointTextModelTest, SendsInstructionsABlankLineAndTheInputAsOneMessage) {
    LorvanPolish::testing::LanguageModelServer server;
    server.answer("tidied");
    EndpointTextModel model({LorvanCore::CloudAPIFormat::openAICompatible, server.openAIURL(), "org/model"}, "");
    EXPECT_EQ(model.complete("Tidy these.", "[t1] Ann: um yes"), "tidied");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(LorvanPolish::testing::LanguageModelServer::prompt(server.requests()[0].body),
              "Tidy these.\n\n[t1] Ann: um yes");

    server.misbehave(LorvanPolish::testing::LanguageModelServer::Misbehaviour::serverError);
    EXPECT_ANY_THROW(model.complete("a", "b"));
}

TEST(TrackWindowTest, EachTrackReadsItsOwnSourceAndAMissingWindowThrows) {
    auto local = std::make_shared<LorvanAudio::AudioRingBuffer>(1.0, 16000);
    auto remote = std::make_shared<LorvanAudio::AudioRingBuffer>(1.0, 16000);
    local->append(std::vector<float>(16000, 0.25f));
    remote->append(std::vector<float>(16000, -0.5f));
    // Neither track has a file to fall back on, so only what the one-second rings hold can be
    // read. The differing sample values would reveal swapped tracks.
    TrackWindow window({local, std::nullopt, 16000}, {remote, std::nullopt, 16000});
    EXPECT_EQ(window.samples(0, 10, AudioTrack::microphone), std::vector<float>(160, 0.25f));
    EXPECT_EQ(window.samples(0, 10, AudioTrack::systemAudio), std::vector<float>(160, -0.5f));
    remote->append(std::vector<float>(16000, 0.0f));  // the first second leaves the ring; no file holds it
    EXPECT_THROW(window.samples(0, 10, AudioTrack::systemAudio), LorvanAudio::AudioWindowSource::WindowError);
}

// A call whose stream began three seconds after the microphone, both tracks on disk as the recorders
// write them: the microphone hears the call's speech from 3 s on, and the call's track holds it from its
// own first sample.
TEST(TrackWindowTest, BothTracksAreReadOnTheMeetingsTimelineFromTheirFiles) {
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    const std::vector<float> speech =
        LorvanAudio::testing::simulateCall(
            {.pattern = LorvanAudio::testing::CallOptions::Pattern::farEndAlone, .seconds = 6})
            .reference;
    constexpr std::size_t lead = 3 * 16000;

    platform::testing::ScratchFolder scratch{"track-window"};
    // Writes the given silence followed by the speech, and closes the file before a source is made
    // for it. The source has no ring, so its samples come from disk.
    const auto write = [&](const char* name, std::size_t silence) {
        LorvanAudio::AudioFileWriter writer(scratch / name, 16000);
        writer.append(std::vector<float>(silence, 0.0f));
        writer.append(speech);
        writer.close();
        return LorvanAudio::AudioWindowSource(nullptr, scratch / name, 16000);
    };
    const auto local = write("local.wav", lead);
    const auto remote = write("remote.wav", 0);
    // The speech as the file holds it (16-bit).
    const auto stored = LorvanAudio::AudioFileReader::samples(scratch / "remote.wav", 16000, 0, std::nullopt);
    // Cuts a stretch out of the stored speech without checking bounds: at plus count must not pass
    // its end.
    const auto from = [&](std::size_t at, std::size_t count) {
        return std::vector<float>(stored.begin() + std::ptrdiff_t(at), stored.begin() + std::ptrdiff_t(at + count));
    };

    // As the recorders report them: the microphone's first sample 0.2 s into the meeting, the call's 3.2 s.
    TrackWindow window(local, remote, std::make_shared<TrackPlacement>(0.2, 3.2));
    const auto heard = window.samples(4000, 7000, AudioTrack::microphone);
    ASSERT_EQ(heard, from(16000, 48000));
    EXPECT_EQ(window.samples(4000, 7000, AudioTrack::systemAudio), heard);

    // Before the call's first sample its track is silent, not missing; past its last it cannot be read.
    std::vector<float> straddling(16000, 0.0f);
    const auto begun = from(0, 16000);
    straddling.insert(straddling.end(), begun.begin(), begun.end());
    // The call starts at 3000 ms, so the first half of this window is 16000 zeros and the second
    // half is the call's first second.
    EXPECT_EQ(window.samples(2000, 4000, AudioTrack::systemAudio), straddling);
    EXPECT_EQ(window.samples(500, 2500, AudioTrack::systemAudio), std::vector<float>(32000, 0.0f));
    // Less the 3 s shift this asks for 5 to 7 s of a call that lasts six.
    EXPECT_THROW(window.samples(8000, 10000, AudioTrack::systemAudio), LorvanAudio::AudioWindowSource::WindowError);

    // Read at its own milliseconds, the call would be three seconds ahead of the microphone.
    TrackWindow unplaced(local, remote);
    EXPECT_EQ(unplaced.samples(3000, 5000, AudioTrack::systemAudio), from(48000, 32000));
    EXPECT_EQ(window.samples(3000, 5000, AudioTrack::systemAudio), from(0, 32000));

    // A call that began before the microphone lies before the timeline's zero.
    TrackWindow early(local, remote, std::make_shared<TrackPlacement>(0.5, 0.0));
    EXPECT_EQ(early.samples(0, 1000, AudioTrack::systemAudio), from(8000, 16000));
}

TEST(CallbackSlotTest, AFireWithoutAHandlerIsLostAndTheHandlerRunsOutsideTheLock) {
    PreviewBox box;
    // Nothing is queued for a later handler: this event must not turn up in the list below.
    box.fire(LorvanCore::LivePreview{AudioTrack::microphone, 0, "lost"});
    std::vector<LorvanCore::LivePreviewEvent> seen;
    box.install([&](const LorvanCore::LivePreviewEvent& event) {
        seen.push_back(event);
        box.install(nullptr);  // would deadlock if called under the lock
    });
    box.fire(LorvanCore::LivePreviewSettled{AudioTrack::systemAudio, 900});
    box.fire(LorvanCore::LivePreviewSettled{AudioTrack::systemAudio, 1900});
    // The handler removed itself during the first event, so the second one, at 1900, found none.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(std::get<LorvanCore::LivePreviewSettled>(seen[0]).throughMs, 900);
}

}  // namespace
}  // namespace LorvanApp
