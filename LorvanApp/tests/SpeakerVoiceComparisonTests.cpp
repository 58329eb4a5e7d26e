#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "LorvanApp/Controllers/Meetings/Recorded/SpeakerVoiceComparison.h"
#include "LorvanApp/tests/WavFixture.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/foundation/testing/ScratchFolder.h"

using LorvanApp::SpeakerVoiceComparison;
using LorvanCore::AttributedSegment;
using LorvanCore::AttributionSource;
using LorvanCore::testing::spokenSegment;
using Print = SpeakerVoiceComparison::Voiceprint;

namespace {

// A scripted voice: each clip is read as {start, seconds}, and a speaker's embedding is looked up by
// the start of the clip, so similarities are exact.
struct Scripted {
    std::filesystem::path audio = fixture::scratch() / "remote.wav";
    std::vector<std::pair<double, double>> reads;
    std::map<double, Print> voices;  // clip start in the file → embedding
    std::vector<std::vector<float>> joined;
    std::set<double> unreadable;

    Scripted() { std::ofstream(audio) << "audio"; }

    SpeakerVoiceComparison::Sources sources(bool diarizer = false) {
        SpeakerVoiceComparison::Sources s;
        s.read = [this](const std::filesystem::path& path, double start, double seconds) {
            EXPECT_EQ(path, audio);
            if (unreadable.count(start)) throw std::runtime_error("unreadable");
            reads.emplace_back(start, seconds);
            return std::vector<float>{float(start), float(seconds)};
        };
        s.embed = [this](std::span<const float> clip) -> std::optional<Print> {
            const auto it = voices.find(double(clip[0]));
            if (it == voices.end()) return std::nullopt;
            return it->second;
        };
        if (diarizer)
            s.diarizerVoiceprint = [this](std::span<const float> samples) -> std::optional<Print> {
                joined.emplace_back(samples.begin(), samples.end());
                return Print{1, 0};
            };
        return s;
    }
};

Print unit(double similarityToX) { return {float(similarityToX), float(std::sqrt(1 - similarityToX * similarityToX))}; }

TEST(SpeakerVoiceComparison, ClipsAreTheLongestPassagesOfEachRemoteVoice) {
    Scripted v;
    const std::vector<AttributedSegment> segments{
        spokenSegment(1, 3, "Ana"),                                          // starts before the file: from 0
        spokenSegment(10, 10.6, "Ana"),                                      // too short: never read
        spokenSegment(20, 32, "Ana"),                                        // 12 s: its first 8
        spokenSegment(40, 47, "Ana"),                                        //
        spokenSegment(50, 57, "Ana"),                                        // 8 + 7 + 7 ≥ 20: the walk ends
        spokenSegment(60, 66, "Ana"),                                        //
        spokenSegment(70, 80, "Me", "mine", AttributionSource::localMicrophone),  // the user's own: left out
    };
    const auto prints = SpeakerVoiceComparison::voiceprints(segments, v.audio, 2, v.sources());
    EXPECT_EQ(v.reads, (std::vector<std::pair<double, double>>{{18, 8}, {38, 7}, {48, 7}}));
    EXPECT_TRUE(prints.empty());  // no clip embedded

    v.reads.clear();
    const std::vector<AttributedSegment> early{spokenSegment(1, 3, "Ana")};
    v.voices[0] = {3, 4};
    const auto one = SpeakerVoiceComparison::voiceprints(early, v.audio, 2, v.sources());
    EXPECT_EQ(v.reads, (std::vector<std::pair<double, double>>{{0, 2}}));
    ASSERT_EQ(one.count("Ana"), 1u);
    EXPECT_FLOAT_EQ(one.at("Ana")[0], 0.6f);  // the sum scaled to unit length
    EXPECT_FLOAT_EQ(one.at("Ana")[1], 0.8f);
}

TEST(SpeakerVoiceComparison, EmbeddingsAreSummedAndAVanishingSumGivesNoVoiceprint) {
    Scripted v;
    const std::vector<AttributedSegment> segments{spokenSegment(0, 5, "Ana"), spokenSegment(10, 14, "Ana"),
                                                  spokenSegment(20, 23, "Ana"), spokenSegment(30, 35, "Bo"),
                                                  spokenSegment(40, 44, "Bo")};
    v.voices[0] = {1, 0, 5};  // a longer vector: the sum keeps the shortest length
    v.voices[10] = {0, 1};
    v.unreadable = {20};  // skipped, nothing added
    v.voices[30] = {1, 0};
    v.voices[40] = {-1, 0.0000001f};
    const auto prints = SpeakerVoiceComparison::voiceprints(segments, v.audio, 0, v.sources());
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints.at("Ana").size(), 2u);
    EXPECT_FLOAT_EQ(prints.at("Ana")[0], float(1 / std::sqrt(2.0)));

    // With the offline diarizer's models the clips go to it joined by 0.3 s of silence.
    v.reads.clear();
    const auto joined = SpeakerVoiceComparison::voiceprints({spokenSegment(0, 5, "Ana"), spokenSegment(10, 14, "Ana")},
                                                            v.audio, 0, v.sources(true));
    ASSERT_EQ(v.joined.size(), 1u);
    std::vector<float> expected{0, 5};
    expected.insert(expected.end(), 4800, 0.0f);
    expected.insert(expected.end(), {10, 4});
    EXPECT_EQ(v.joined[0], expected);
    EXPECT_EQ(joined.at("Ana"), (Print{1, 0}));

    EXPECT_TRUE(SpeakerVoiceComparison::voiceprints(segments, v.audio.parent_path() / "gone.wav", 0, v.sources()).empty());
}

TEST(SpeakerVoiceComparison, EachVoiceIsComparedWithTheMoreTalkativeOnes) {
    Scripted v;
    // Ana 40 s, Bo 29 s, Cy 29 s, Di 10 s; the closest of equal similarities is the more talkative.
    const std::vector<AttributedSegment> segments{
        spokenSegment(0, 8, "Ana"),   spokenSegment(8, 16, "Ana"),  spokenSegment(16, 24, "Ana"),
        spokenSegment(24, 32, "Ana"), spokenSegment(32, 40, "Ana"), spokenSegment(100, 108, "Bo"),
        spokenSegment(108, 116, "Bo"), spokenSegment(116, 124, "Bo"), spokenSegment(124, 129, "Bo"),
        spokenSegment(200, 208, "Cy"), spokenSegment(208, 216, "Cy"), spokenSegment(216, 224, "Cy"),
        spokenSegment(224, 229, "Cy"), spokenSegment(300, 310, "Di")};
    for (double s : {0, 8, 16, 24, 32}) v.voices[s] = {1, 0};
    for (double s : {100, 108, 116, 124}) v.voices[s] = unit(0.6);
    for (double s : {200, 208, 216, 224}) v.voices[s] = unit(0.6);
    v.voices[300] = unit(0.6);
    const auto closest = SpeakerVoiceComparison::closestVoices(segments, v.audio, 0, v.sources());
    EXPECT_EQ(closest.count("Ana"), 0u);  // the most talkative is never a key
    ASSERT_EQ(closest.count("Bo"), 1u);
    EXPECT_EQ(closest.at("Bo").speaker, "Ana");  // Cy talked as long: not a candidate
    EXPECT_EQ(closest.at("Cy").speaker, "Ana");
    EXPECT_EQ(closest.at("Di").speaker, "Bo");  // 1.0 with Bo and Cy: the earlier wins
    EXPECT_FLOAT_EQ(closest.at("Di").similarity, 1);
    // 29 s at 0.6 is a likely duplicate; the 10-s voice at 1.0 too.
    EXPECT_EQ(SpeakerVoiceComparison::likelyDuplicates(segments, v.audio, 0, v.sources()),
              (std::map<std::string, std::string>{{"Bo", "Ana"}, {"Cy", "Ana"}, {"Di", "Bo"}}));
}

TEST(SpeakerVoiceComparison, ALongTalkNeedsACloserVoice) {
    Scripted v;
    const std::vector<AttributedSegment> segments{
        spokenSegment(0, 8, "Ana"),    spokenSegment(8, 16, "Ana"),   spokenSegment(16, 24, "Ana"),
        spokenSegment(24, 32, "Ana"),  spokenSegment(32, 40, "Ana"),  spokenSegment(100, 108, "Bo"),
        spokenSegment(108, 116, "Bo"), spokenSegment(116, 124, "Bo"), spokenSegment(124, 131, "Bo"),
        spokenSegment(140, 150, "Me", "mine", AttributionSource::localMicrophone)};
    for (double s : {0, 8, 16, 24, 32}) v.voices[s] = {1, 0};
    for (double s : {100, 108, 116, 124}) v.voices[s] = unit(0.7);
    EXPECT_FLOAT_EQ(SpeakerVoiceComparison::closestVoices(segments, v.audio, 0, v.sources()).at("Bo").similarity, 0.7f);
    EXPECT_TRUE(SpeakerVoiceComparison::likelyDuplicates(segments, v.audio, 0, v.sources()).empty());  // 31 s
    for (double s : {100, 108, 116, 124}) v.voices[s] = unit(0.76);
    EXPECT_EQ(SpeakerVoiceComparison::likelyDuplicates(segments, v.audio, 0, v.sources()).at("Bo"), "Ana");

    // One remote voice: nothing to compare.
    const std::vector<AttributedSegment> alone{spokenSegment(0, 8, "Ana"), segments.back()};
    EXPECT_TRUE(SpeakerVoiceComparison::likelyDuplicates(alone, v.audio, 0, v.sources()).empty());
}

}  // namespace
