// The two-voice recording every diarizer of the package is tested on, checked against its own
// reference: a band-energy reading of the espeak-ng voices, through the timeline and the scorer, must
// find the RTTM's turns, so a diarizer that fails on it fails by itself.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"
#include "DuzudAdeve/Diarizer/Scoring/DiarizationDER.h"
#include "DuzudAdeve/Diarizer/Timeline/DiarizerTimeline.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace DuzudAdeve;

namespace {

std::string twoVoicesFile(const std::string& name) { return std::string(TWO_VOICES_FIXTURES) + "/" + name; }

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bands whose filter centre lies inside [low, high] Hz.
std::vector<int> bandsWithin(const AudioMelSpectrogram& mel, float low, float high) {
    std::vector<int> bands;
    const auto bank = mel.getFilterbank();
    for (int m = 0; m < static_cast<int>(bank.size()); ++m) {
        const auto& row = bank[static_cast<std::size_t>(m)];
        double weight = 0, centre = 0;
        for (std::size_t bin = 0; bin < row.size(); ++bin) {
            weight += row[bin];
            centre += row[bin] * bin * 16000.0 / 512.0;
        }
        if (weight > 0 && centre / weight >= low && centre / weight <= high) bands.push_back(m);
    }
    return bands;
}

}  // namespace

TEST(TwoVoices, ItsReferenceMatchesTheVoicesHeard) {
    const auto samples = AudioConverter().resampleAudioFile(twoVoicesFile("two-voices.wav"));
    ASSERT_NEAR(samples.size() / 16000.0, 90.0, 0.01);
    const auto reference = DiarizationDER::parseRTTM(readText(twoVoicesFile("two-voices.rttm")));
    ASSERT_GE(reference.size(), 10u);

    AudioMelSpectrogram mel;
    const auto features = mel.computeFlatTransposed(samples);
    const auto bandsA = bandsWithin(mel, 200, 1000);
    const auto bandsB = bandsWithin(mel, 2700, 7500);
    ASSERT_FALSE(bandsA.empty());
    ASSERT_FALSE(bandsB.empty());

    // Per 80-ms frame (8 mel frames), each voice's mean log-mel made a probability around a level
    // halfway between the floor of silence and speech.
    const int frames = (features.numFrames + 7) / 8;
    std::vector<float> predictions(static_cast<std::size_t>(frames) * 2);
    for (int f = 0; f < frames; ++f) {
        for (int voice = 0; voice < 2; ++voice) {
            const auto& bands = voice == 0 ? bandsA : bandsB;
            double sum = 0;
            int count = 0;
            for (int t = f * 8; t < std::min(features.numFrames, f * 8 + 8); ++t)
                for (int m : bands) sum += features.mel[static_cast<std::size_t>(t * 128 + m)], ++count;
            predictions[static_cast<std::size_t>(f * 2 + voice)] =
                1.0f / (1.0f + std::exp(-static_cast<float>(sum / count + 8.0)));
        }
    }
    DiarizerTimeline timeline(predictions, DiarizerTimelineConfig::defaults(2, 0.08f), true);
    std::vector<DERSpeakerSegment> hypothesis;
    for (const auto& [slot, speaker] : timeline.speakers())
        for (const auto& segment : speaker->finalizedSegments())
            hypothesis.push_back({std::to_string(slot), segment.startTime(), segment.endTime()});

    const auto score = DiarizationDER::compute(reference, hypothesis, 0.01, 0.25);
    EXPECT_LT(score.der, 0.05) << "miss " << score.miss << ", false alarm " << score.falseAlarm << ", confusion "
                               << score.confusion;
    EXPECT_EQ(score.mapping, (std::map<std::string, std::string>{{"0", "A"}, {"1", "B"}}));
    // Voice B speaks where the second 30.72-s window of the offline diarizer begins, and both voices
    // speak together for a while.
    EXPECT_GT(timeline.probability(1, 284), 0.5f);
    EXPECT_LT(timeline.probability(0, 284), 0.5f);
    EXPECT_GT(timeline.probability(0, 625), 0.5f);  // 50.0 s
    EXPECT_GT(timeline.probability(1, 625), 0.5f);
}

TEST(TwoVoices, SamplesHoldOneVoiceEach) {
    for (const char* name : {"voice-a.wav", "voice-a-2.wav", "voice-b.wav"}) {
        SCOPED_TRACE(name);
        const auto samples = AudioConverter().resampleAudioFile(twoVoicesFile(name));
        EXPECT_NEAR(samples.size() / 16000.0, 3.0, 0.01);
    }
}

TEST(DiarizationDER, ReadsRTTMSpeakerLines) {
    const auto segments = DiarizationDER::parseRTTM(
        ";; a comment\nSPEAKER rec 1 0.500 7.500 <NA> <NA> A <NA> <NA>\n\nSPKR-INFO rec 1 <NA> <NA> <NA> unknown B\n"
        "SPEAKER rec 1 8.4 4.6 <NA> <NA> B <NA> <NA>\n");
    EXPECT_EQ(segments, (std::vector<DERSpeakerSegment>{{"A", 0.5, 8.0}, {"B", 8.4, 13.0}}));
    EXPECT_THROW(DiarizationDER::parseRTTM("SPEAKER rec 1 soon 1.0 <NA> <NA> A\n"), DiarizationDER::ArgumentError);
    EXPECT_THROW(DiarizationDER::parseRTTM("SPEAKER rec 1 1.0\n"), DiarizationDER::ArgumentError);
    // Times read whole, in full precision, whatever the locale: trailing junk or a decimal comma is no
    // time, and an hour into a recording a millisecond still counts.
    for (const char* time : {"0.5s", "1,5", "0x", "", "nan"}) {
        SCOPED_TRACE(time);
        EXPECT_THROW(DiarizationDER::parseRTTM(std::string("SPEAKER rec 1 ") + time + " 1.0 <NA> <NA> A <NA>\n"),
                     DiarizationDER::ArgumentError);
    }
    const auto late = DiarizationDER::parseRTTM("SPEAKER rec 1 5400.123 0.001 <NA> <NA> A <NA> <NA>\n");
    ASSERT_EQ(late.size(), 1u);
    EXPECT_NEAR(late[0].start, 5400.123, 1e-9);
    EXPECT_NEAR(late[0].end, 5400.124, 1e-9);
}
