// The voice comparison as the recorded meeting runs it on this desktop: the speaker model found in a
// fresh data folder, a track file of espeak-ng voices read at 16 kHz, the generated model through the
// real neural runtime.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>

#include "LorvanApp/App/Desktop/VoiceComparisonDesktop.h"
#include "audio/Speakers/NeuralSpeakerEmbedder.h"
#include "audio/testing/DiarizerVoices.h"
#include "platform/audio/WavFormat.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using LorvanApp::SpeakerVoiceComparison;
using LorvanApp::VoiceComparisonDesktop;
using LorvanCore::AttributedSegment;
using LorvanCore::AttributionSource;

TEST(VoiceComparisonDesktop, TheSameSentenceInTheSameVoiceUnderTwoLabelsIsALikelyDuplicate) {
    if (!LorvanAudio::testing::diarizerVoicesAvailable()) GTEST_SKIP() << "espeak-ng did not render the voices";
    platform::testing::ScratchFolder scratch("voice-comparison");
    ::unsetenv("LORVAN_MODELS_DIR");
    ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    const fs::path models = scratch / "data" / "Miravo" / "Models";
    fs::create_directories(models);
    EXPECT_FALSE(VoiceComparisonDesktop::modelAvailable());
    fs::copy_file(fs::path(AUDIO_SPEAKER_MODELS) / LorvanAudio::NeuralSpeakerEmbedder::modelFileName,
                  models / LorvanAudio::NeuralSpeakerEmbedder::modelFileName);
    ASSERT_TRUE(VoiceComparisonDesktop::modelAvailable());

    // One voice says its passage twice as "Speaker 1" and once as "Speaker 2"; another voice is
    // "Speaker 3"; the user's own microphone says the first passage too. Passages start on whole
    // seconds so every clip of the same passage holds the same samples.
    const auto call = LorvanAudio::testing::voiceMeeting(2, 40, 3);
    const auto first = LorvanAudio::testing::firstTurnOf(call, 0);
    const auto other = LorvanAudio::testing::firstTurnOf(call, 1);
    ASSERT_GT(first.size(), 16000u);
    ASSERT_GT(other.size(), 16000u);
    std::vector<float> track;
    std::vector<AttributedSegment> segments;
    const auto say = [&](const std::vector<float>& words, const std::string& speaker, AttributionSource source) {
        const double start = double(track.size()) / 16000;
        track.insert(track.end(), words.begin(), words.end());
        segments.push_back({start, double(track.size()) / 16000, "…", speaker, source});
        track.resize((track.size() / 16000 + 2) * 16000, 0.0f);
    };
    say(first, "Speaker 1", AttributionSource::voiceSeparation);
    say(other, "Speaker 3", AttributionSource::voiceSeparation);
    say(first, "Speaker 1", AttributionSource::voiceSeparation);
    say(first, "Speaker 2", AttributionSource::voiceSeparation);
    say(first, "Me", AttributionSource::localMicrophone);
    const fs::path audio = scratch / "remote.wav";
    const auto bytes = platform::wav::monoPcm16(track, 16000, platform::wav::Pcm16::rounded);
    std::ofstream(audio, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 std::streamsize(bytes.size()));

    const auto sources = VoiceComparisonDesktop::sources();
    ASSERT_TRUE(sources.embed) << "the speaker model is the source when the diarizer's models are absent";
    EXPECT_FALSE(sources.diarizerVoiceprint);

    const auto prints = SpeakerVoiceComparison::voiceprints(segments, audio, 0, sources);
    ASSERT_EQ(prints.size(), 3u) << "three remote voices; the microphone takes no part";
    for (const auto& [speaker, print] : prints) {
        ASSERT_EQ(print.size(), 256u) << speaker;
        double norm = 0;
        for (float v : print) norm += double(v) * v;
        EXPECT_NEAR(norm, 1.0, 1e-4) << speaker;
    }
    const auto closest = SpeakerVoiceComparison::closestVoices(segments, audio, 0, sources);
    ASSERT_EQ(closest.count("Speaker 2"), 1u);
    EXPECT_EQ(closest.at("Speaker 2").speaker, "Speaker 1");
    EXPECT_GT(closest.at("Speaker 2").similarity, 0.9999f);
    EXPECT_EQ(SpeakerVoiceComparison::likelyDuplicates(segments, audio, 0, sources).count("Speaker 2"), 1u);

    // The same track with the file's meeting time shifted: clips follow the offset.
    for (auto& s : segments) s.start += 30, s.end += 30;
    EXPECT_EQ(SpeakerVoiceComparison::closestVoices(segments, audio, 30, sources).at("Speaker 2").speaker, "Speaker 1");
}

}  // namespace
