#include <gtest/gtest.h>

#include <filesystem>

#include "LorvanApp/Controllers/Meetings/Live/WhisperSegmentTranscriber.h"
#include "stt/WhisperEngine.h"
#include "platform/foundation/testing/TestPaths.h"

namespace LorvanApp {
namespace {

using LorvanCore::AudioTrack;
using LorvanCore::TranscriptionLanguage;

// The generated multilingual model decodes "hello," whatever the audio and guesses German.
TEST(WhisperSegmentModelTest, SegmentsOfTheTinyModelGiveWordsOnTheMeetingsTimeLine) {
    auto engine =
        std::make_shared<LorvanSTT::WhisperEngine>(std::filesystem::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", 2);
    engine->load();
    LorvanCore::Vocabulary vocabulary;
    vocabulary.terms.push_back({platform::UUID::random(), "miravo", "Miravo"});
    WhisperSegmentTranscriber transcriber(engine, TranscriptionLanguage::automatic, vocabulary);

    std::vector<float> tone(16000 * 4);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = i % 40 < 20 ? 0.2f : -0.2f;
    const auto words = transcriber.transcribe(tone, AudioTrack::systemAudio, 12000);
    ASSERT_FALSE(words.empty());
    EXPECT_GE(words.front().start, 12.0);
    EXPECT_EQ(
        transcriber.preview(std::vector<float>(tone.begin(), tone.begin() + 16000), AudioTrack::systemAudio, 0).empty(),
        false);
}

}  // namespace
}  // namespace LorvanApp
