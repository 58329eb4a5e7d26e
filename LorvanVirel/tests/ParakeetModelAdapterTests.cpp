/*
 * Drives ParakeetTranscriber end to end against a recogniser built from a generated model set, so
 * real decoding runs without a download. Each test builds its own engine, feeds it synthetic audio
 * and checks the words, their times or the exception that comes back.
 */
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/Parakeet/ParakeetFamily.h"
#include "DuzudAdeve/testing/GeneratedParakeetSet.h"
#include "LorvanVirel/ParakeetTranscriber.h"
#include "platform/foundation/LocalizedError.h"

namespace {

using namespace LorvanVirel;
using DuzudAdeve::testing::knownSentence;
using DuzudAdeve::testing::spokenAudio;
using LorvanCore::TimedWord;

// The model set loads inside the factory lambda, not here, and the progress handler is ignored
// because nothing is fetched.
std::shared_ptr<ParakeetTranscriber::Engine> generatedEngine() {
    return std::make_shared<ParakeetTranscriber::Engine>([](const DuzudAdeve::DownloadProgressHandler&) {
        auto manager = std::make_shared<DuzudAdeve::AsrManager>();
        manager->loadModels(DuzudAdeve::testing::loadGeneratedSet(DuzudAdeve::AsrModelVersion::v3));
        return std::shared_ptr<DuzudAdeve::OfflineRecognizer>(DuzudAdeve::makeParakeetFamily(manager));
    });
}

// The size check leaves this helper at once on a mismatch, which keeps expected[i] in range; the
// calling test still goes on.
void expectWords(const std::vector<TimedWord>& words, const std::vector<TimedWord>& expected) {
    ASSERT_EQ(words.size(), expected.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, expected[i].text);
        EXPECT_NEAR(words[i].start, expected[i].start, 1e-9) << i;
        EXPECT_NEAR(words[i].end, expected[i].end, 1e-9) << i;
    }
}

TEST(ParakeetTranscriberModel, WindowsBecomeWordsOnTheCallersTimeLine) {
    ParakeetTranscriber transcriber("en", generatedEngine());
    const auto samples = spokenAudio(knownSentence(), 30);
    // The window starts at 90000 ms, so "cat", 0.08 s into the audio, is expected at 90.08.
    const std::vector<TimedWord> expected{
        {"cat", 90.08, 90.24}, {"sats", 90.24, 90.32}, {"on", 90.32, 90.40}, {"mat", 90.72, 90.80}};
    expectWords(transcriber.transcribe(samples, LorvanCore::AudioTrack::systemAudio, 90000), expected);
    // No decoder state is carried from one window to the next.
    expectWords(transcriber.preview(samples, LorvanCore::AudioTrack::microphone, 90000), expected);
}

TEST(ParakeetTranscriberModel, AStoppedCallerIsCancelledAndTheEngineStaysUsable) {
    ParakeetTranscriber transcriber("en", generatedEngine());
    const std::vector<float> samples(32000, 0.1f);
    std::stop_source stop;
    // Stop is requested before the call, so the outcome doesn't depend on timing.
    stop.request_stop();
    EXPECT_THROW(transcriber.transcribe(samples, LorvanCore::AudioTrack::microphone, 0, stop.get_token()),
                 platform::CancellationError);
    EXPECT_NO_THROW(transcriber.transcribe(samples, LorvanCore::AudioTrack::microphone, 0));
}

TEST(ParakeetTranscriberModel, ShortWindowsArePaddedAndTheirPaddingIgnored) {
    ParakeetTranscriber transcriber(std::nullopt, generatedEngine());
    // A fifth of a second is too short for the recogniser on its own; padded to a second it is heard.
    auto shortWindow = spokenAudio({{1, {{{1, 1.0f}}, 1}}}, 3);
    // 3200 samples are 0.2 s at 16 kHz.
    shortWindow.resize(3200);
    const auto words = transcriber.transcribe(shortWindow, LorvanCore::AudioTrack::microphone, 0);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front().text, "cat");
    // Words must start within the 0.2 s of real audio, give or take 0.1 s; a later one would come
    // from the padding.
    for (const auto& w : words) EXPECT_LT(w.start, 0.3) << w.text;

    EXPECT_NO_THROW(transcriber.transcribe({}, LorvanCore::AudioTrack::microphone, 0));
}

}  // namespace
