/*
 * Feeds synthetic 16 kHz audio to the voice activity detector and checks the times of the segments
 * it returns. Samples are gathered into 20 ms frames of 320; append() returns a segment once a
 * long enough silence or the length cap closes it, and flush() hands over one that is still open.
 * Segments are padded by 300 ms before the speech and 500 ms after it, which the expected times
 * include. The detector carries state between calls, so separate recordings need separate
 * detectors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "audio/Voice/VoiceActivityDetector.h"
#include "audio/tests/TestSignals.h"

using namespace LorvanAudio;

namespace {

VoiceActivityDetector makeDetector(
    const LorvanCore::MeetingConfiguration& config = LorvanCore::MeetingConfiguration::defaultConfiguration()) {
    return VoiceActivityDetector(config, 16000, 3, 0.0008f, 600);
}

// A square-ish signal of exact RMS `level` (alternating ±level) between two times.
void addBurst(std::vector<float>& x, double fromSeconds, double toSeconds, float level) {
    // The end is exclusive and x must already reach that far: 1.0 to 2.0 fills samples 16000 to
    // 31999.
    for (auto i = static_cast<std::size_t>(fromSeconds * 16000); i < static_cast<std::size_t>(toSeconds * 16000); ++i)
        x[i] = (i % 2 ? level : -level);
}

// The default block is no multiple of 320, so frames straddle the calls. A segment still open at
// the end is not in the result; it stays in vad for flush().
std::vector<LorvanCore::AudioSegmentRecord> runAll(VoiceActivityDetector& vad, const std::vector<float>& x,
                                                   std::size_t block = 1234) {
    std::vector<LorvanCore::AudioSegmentRecord> out;
    for (std::size_t at = 0; at < x.size(); at += block) {
        auto got =
            vad.append(std::span(x).subspan(at, std::min(block, x.size() - at)), LorvanCore::AudioTrack::systemAudio);
        out.insert(out.end(), got.begin(), got.end());
    }
    return out;
}

}  // namespace

TEST(VoiceActivityDetector, HoldsPartialFramesAndSettlesOnSilence) {
    auto vad = makeDetector();
    // 319 samples are one short of a frame, so the position stays at 0 until the next sample
    // completes it and adds 20 ms.
    EXPECT_TRUE(vad.append(std::vector<float>(319, 0.0f), LorvanCore::AudioTrack::microphone).empty());
    EXPECT_EQ(vad.positionMilliseconds(), 0);
    vad.append(std::vector<float>(1, 0.0f), LorvanCore::AudioTrack::microphone);
    EXPECT_EQ(vad.positionMilliseconds(), 20);
    EXPECT_TRUE(runAll(vad, std::vector<float>(10 * 16000, 0.0f)).empty());
    EXPECT_FLOAT_EQ(vad.threshold(), 0.0008f);
    EXPECT_FALSE(vad.openSegmentStartMs());
    EXPECT_FALSE(vad.flush(LorvanCore::AudioTrack::microphone));
}

TEST(VoiceActivityDetector, ToneBurstGivesOnePaddedSegment) {
    std::vector<float> x(4 * 16000, 0.0f);
    addBurst(x, 1.0, 2.0, 0.01f);
    auto vad = makeDetector();
    std::vector<LorvanCore::AudioSegmentRecord> segments;
    std::optional<std::int64_t> startDuringSpeech;
    // Blocks of one frame make the loop hit sample 24000 exactly, 1.5 s in and mid-burst, where
    // the open segment already reports its padded start of 1000 - 300 = 700 ms.
    for (std::size_t at = 0; at < x.size(); at += 320) {
        auto got = vad.append(std::span(x).subspan(at, 320), LorvanCore::AudioTrack::systemAudio);
        segments.insert(segments.end(), got.begin(), got.end());
        if (at == 24000) startDuringSpeech = vad.openSegmentStartMs();
    }
    EXPECT_EQ(startDuringSpeech, 700);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].startMs, 700);
    EXPECT_EQ(segments[0].endMs, 2500);
    EXPECT_EQ(segments[0].source, LorvanCore::AudioTrack::systemAudio);
    EXPECT_EQ(segments[0].id.size(), 36u);
    EXPECT_FALSE(vad.openSegmentStartMs());
}

TEST(VoiceActivityDetector, ShortBurstIsDropped) {
    std::vector<float> x(3 * 16000, 0.0f);
    // Five times louder than the burst kept in the test above, so it is the 200 ms length that
    // gets it dropped.
    addBurst(x, 1.0, 1.2, 0.05f);
    auto vad = makeDetector();
    EXPECT_TRUE(runAll(vad, x).empty());
}

TEST(VoiceActivityDetector, SpeechLikeNoiseWithPausesSplitsAtPauses) {
    // Bursts of noise with 0.9 s pauses (longer than the hangover) and one 0.5 s pause (shorter).
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> x(12 * 16000, 0.0f);
    for (auto [a, b] : {std::pair{0.5, 2.0}, std::pair{2.9, 4.0}, std::pair{4.5, 6.0}, std::pair{6.9, 7.1}})
        for (auto i = std::size_t(a * 16000); i < std::size_t(b * 16000); ++i) x[i] = noise(rng);
    auto vad = makeDetector();
    const auto segments = runAll(vad, x, 777);
    // With the padding, the segments are 500 - 300 = 200 to 2000 + 500 = 2500, and 2900 - 300 =
    // 2600 to 6000 + 500 = 6500.
    ASSERT_EQ(segments.size(), 2u);
    // Segment bounds fall within one frame (20 ms) of the burst edges plus pre/post roll.
    EXPECT_NEAR(static_cast<double>(segments[0].startMs), 200, 20);
    EXPECT_NEAR(static_cast<double>(segments[0].endMs), 2500, 20);
    EXPECT_NEAR(static_cast<double>(segments[1].startMs), 2600, 20);  // the 0.5 s pause does not close it
    EXPECT_NEAR(static_cast<double>(segments[1].endMs), 6500, 20);
    // The 0.2 s burst at 6.9 s is too short to keep.
}

TEST(VoiceActivityDetector, LongSpeechIsCutAtMaximumOrAtAPauseAfterSixtyPercent) {
    std::vector<float> continuous(65 * 16000, 0.0f);
    addBurst(continuous, 0.1, 65, 0.01f);
    auto vad = makeDetector();
    const auto segments = runAll(vad, continuous);
    ASSERT_EQ(segments.size(), 2u);
    // The padded start, 100 - 300, is negative and is held at 0. At the cap the next segment
    // begins where the last ended, without padding, and the final 5 s stay open because nothing
    // flushes them.
    EXPECT_EQ(segments[0].startMs, 0);
    EXPECT_EQ(segments[0].endMs, 30000);
    EXPECT_EQ(segments[1].startMs, 30000);
    EXPECT_EQ(segments[1].endMs, 60000);

    // 60% of the 30 s cap is 18 s, and past that a short pause is enough to cut. Four quiet frames
    // after 19000 ms give 19080, where the next segment opens at once.
    std::vector<float> paused(25 * 16000, 0.0f);
    addBurst(paused, 0.0, 19.0, 0.01f);
    addBurst(paused, 19.1, 25.0, 0.01f);  // a 100 ms pause after 19 s
    auto vad2 = makeDetector();
    const auto cut = runAll(vad2, paused);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].startMs, 0);
    EXPECT_EQ(cut[0].endMs, 19080);  // 80 ms into the pause
    EXPECT_EQ(vad2.openSegmentStartMs(), 19080);
}

TEST(VoiceActivityDetector, FlushClosesWhatIsOpenOnce) {
    std::vector<float> x(2 * 16000, 0.0f);
    addBurst(x, 1.0, 2.0, 0.01f);
    auto vad = makeDetector();
    EXPECT_TRUE(runAll(vad, x, 320).empty());
    auto copy = vad;  // a value: the copy has its own open segment
    const auto flushed = vad.flush(LorvanCore::AudioTrack::microphone);
    ASSERT_TRUE(flushed);
    EXPECT_EQ(flushed->startMs, 700);
    // No audio follows the burst, so the end is the current position, without the 500 ms of
    // padding.
    EXPECT_EQ(flushed->endMs, 2000);
    EXPECT_FALSE(vad.flush(LorvanCore::AudioTrack::microphone));
    EXPECT_EQ(copy.openSegmentStartMs(), 700);
    EXPECT_EQ(vad.positionMilliseconds(), 2000);

    std::vector<float> brief(16000 + 200 * 16, 0.0f);
    // The burst runs to the last sample, so the segment is still open and flush() itself must
    // apply the minimum length.
    addBurst(brief, 1.0, 1.2, 0.01f);
    auto vad2 = makeDetector();
    runAll(vad2, brief, 320);
    EXPECT_FALSE(vad2.flush(LorvanCore::AudioTrack::microphone));  // 200 ms voiced: below the minimum
}

// Room noise as recordings have it: most of its energy low (a fan, an air conditioner), at a steady
// level given in dBFS of RMS.
std::vector<float> roomNoise(std::size_t count, double dbfs, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> white(0.0f, 1.0f);
    std::vector<float> out(count);
    float low = 0;
    double energy = 0;
    for (float& x : out) {
        low = 0.95f * low + white(random);
        x = low + 0.3f * white(random);
        energy += double(x) * x;
    }
    // Dividing by the measured RMS makes the level exact: -40 dBFS comes out as 0.01. A count of 0
    // would divide by zero.
    const double gain = std::pow(10.0, dbfs / 20) / std::sqrt(energy / double(count));
    for (float& x : out) x = float(x * gain);
    return out;
}

TEST(VoiceActivityDetector, SteadyRoomNoiseClosesSegmentsAndSpeechOverItIsStillFound) {
    // These levels are RMS values of about 0.0028 to 0.018, above the 0.0008 given to
    // makeDetector, so the noise can pass for speech until the floor has been learnt.
    for (double dbfs : {-51.0, -45.0, -40.0, -35.0}) {
        SCOPED_TRACE(dbfs);
        // Noise alone: at most what opened while the floor was being learnt, nothing later.
        auto quietRoom = makeDetector();
        auto alone = runAll(quietRoom, roomNoise(40 * 16000, dbfs, 7));
        // Without the flush, a segment that the noise held open to the end would go unseen.
        if (auto last = quietRoom.flush(LorvanCore::AudioTrack::microphone)) alone.push_back(*last);
        for (const auto& s : alone) EXPECT_LT(s.startMs, 6000) << s.startMs << "-" << s.endMs;

        // Two utterances over the noise: each found, neither run on towards the 30 s cap.
        auto x = roomNoise(40 * 16000, dbfs, 11);
        // Spelled out in full because plain testing:: would be ambiguous here between GoogleTest's
        // namespace and LorvanAudio's.
        const auto first = LorvanAudio::testing::speechLike(4 * 16000, 3, 0.2f);
        const auto second = LorvanAudio::testing::speechLike(3 * 16000, 4, 0.2f);
        for (std::size_t i = 0; i < first.size(); ++i) x[12 * 16000 + i] += first[i];
        for (std::size_t i = 0; i < second.size(); ++i) x[25 * 16000 + i] += second[i];
        auto vad = makeDetector();
        auto segments = runAll(vad, x);
        if (auto last = vad.flush(LorvanCore::AudioTrack::microphone)) segments.push_back(*last);
        bool firstFound = false, secondFound = false;
        for (const auto& s : segments) {
            // The longer utterance is 4 s, or 4.8 s with padding, so 8 s leaves room yet catches a
            // segment that runs on.
            EXPECT_LT(s.endMs - s.startMs, 8000) << s.startMs << "-" << s.endMs;
            if (s.startMs < 6000) continue;
            firstFound |= s.startMs < 16000 && s.endMs > 12000;
            secondFound |= s.startMs < 28000 && s.endMs > 25000;
            // The utterances lie at 12 to 16 s and 25 to 28 s; a later segment must overlap one of
            // them, widened by 500 ms on both sides.
            EXPECT_TRUE((s.endMs > 11500 && s.startMs < 16500) || (s.endMs > 24500 && s.startMs < 28500))
                << s.startMs << "-" << s.endMs;
        }
        EXPECT_TRUE(firstFound);
        EXPECT_TRUE(secondFound);
    }
}

TEST(VoiceActivityDetector, NonFiniteFramesCountAsQuietAndKeepTheFloor) {
    std::vector<float> x(3 * 16000, 0.0f);
    // The NaN falls in the first frame and the infinity in the third, samples 640 to 959. A NaN
    // averaged into a running floor would stay there, and comparisons with the threshold would
    // then be false.
    x[100] = NAN;
    x[700] = INFINITY;
    addBurst(x, 1.0, 2.0, 0.01f);
    auto vad = makeDetector();
    const auto segments = runAll(vad, x);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].startMs, 700);
    EXPECT_TRUE(std::isfinite(vad.threshold()));
}
