#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "audio/Speakers/AcousticWindowDiarizer.h"
#include "audio/Speakers/SpeakerDiarizer.h"
#include "audio/testing/DiarizerVoices.h"
#include "audio/testing/MeetingDraws.h"
#include "audio/testing/NaiveClustering.h"
#include "audio/tests/TestSignals.h"
#include "platform/dsp/RealFFT.h"
#include "platform/dsp/Windows.h"

namespace LorvanAudio {
namespace {

using Embedding = VoiceFeatures::Embedding;

SpeakerDiarizer mfccDiarizer(std::string prefix = "s") {
    return SpeakerDiarizer(0.35f, 3.0, 3.0f, 0.5f, nullptr, prefix);
}

Embedding atAngle(double radians) {
    return Embedding{{float(std::cos(radians)), float(std::sin(radians)), 0.0f}};
}

// Two tight pairs 0.64 rad apart: merges at about 0.020, 0.030 and 0.21.
std::vector<Embedding> twoPairs() {
    return {atAngle(-0.0997), atAngle(0.0997), atAngle(0.6435 - 0.1225), atAngle(0.6435 + 0.1225)};
}

TEST(SpeakerDiarizerClustering, JumpRatioUndoesTheLastMergesForMfccOnly) {
    auto diarizer = mfccDiarizer();
    EXPECT_EQ(diarizer.cluster(twoPairs(), false), (std::vector<int>{0, 0, 2, 2}));
    EXPECT_EQ(diarizer.cluster(twoPairs(), true), (std::vector<int>{0, 0, 0, 0}));
    diarizer.minimumJumpRatio = 10;
    EXPECT_EQ(diarizer.cluster(twoPairs(), false), (std::vector<int>{0, 0, 0, 0}));
    diarizer.mergeThreshold = 0.025f;  // one merge only: no cut
    EXPECT_EQ(diarizer.cluster(twoPairs(), false), (std::vector<int>{0, 0, 2, 3}));
}

TEST(SpeakerDiarizerClustering, CutPointRatios) {
    const auto diarizer = mfccDiarizer();
    auto history = [](std::vector<float> distances) {
        std::vector<SpeakerDiarizer::Merge> h;
        for (std::size_t i = 0; i < distances.size(); ++i)
            h.push_back({distances[i], SpeakerDiarizer::ClusterMap{{int(i), {int(i)}}}});
        return h;
    };
    // Ratios 1.5 and 6.67: the state before the third merge.
    const auto cut = diarizer.cutPoint(history({0.02f, 0.03f, 0.2f}));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->begin()->first, 2);
    EXPECT_FALSE(diarizer.cutPoint(history({0.004f, 0.01f})));  // 0.01 / 0.02 = 0.5 < 3
    // Steps among the merges of one voice's stretches divide by the floor: 0.036 / 0.02 = 1.8 loses to
    // 0.255 / 0.082 = 3.1, the merge of two voices.
    EXPECT_EQ(diarizer.cutPoint(history({0.005f, 0.01f, 0.036f, 0.082f, 0.255f}))->begin()->first, 4);
    EXPECT_FALSE(diarizer.cutPoint(history({0.3f})));
    EXPECT_FALSE(diarizer.cutPoint(history({})));
    EXPECT_FALSE(diarizer.cutPoint(history({0.2f, 0.0f})));  // ratios that are not above 0 never count
    // The first of equal maxima wins.
    EXPECT_EQ(diarizer.cutPoint(history({0.0625f, 0.25f, 1.0f}))->begin()->first, 1);
}

TEST(SpeakerDiarizerClustering, ThresholdIsInclusiveAndTiesKeepThePairMetFirst) {
    auto diarizer = mfccDiarizer();
    const float below = 0.5f - 0x1p-24f;  // 1 − below is the next float above 0.5
    const std::vector<Embedding> atHalf{{{1, 0}}, {{0.5f, 0.8660254f}}};
    const std::vector<Embedding> pastHalf{{{1, 0}}, {{below, 0.8660254f}}};
    EXPECT_EQ(diarizer.cluster(atHalf, true), (std::vector<int>{0, 0}));
    EXPECT_EQ(diarizer.cluster(pastHalf, true), (std::vector<int>{0, 1}));

    // d(0,1) = d(1,2) = 0.5 exactly: (0,1) is met first; then {0,1} to 2 averages 0.75.
    diarizer.mergeThreshold = 0.5f;
    const std::vector<Embedding> chain{{{1, 0, 0}}, {{0.5f, 0.5f, 0}}, {{0, 1, 0}}};
    EXPECT_EQ(diarizer.cluster(chain, false), (std::vector<int>{0, 0, 2}));

    // A distance that is not a number never wins.
    const std::vector<Embedding> withNaN{{{NAN, 0}}, {{1, 0}}, {{1, 0}}};
    EXPECT_EQ(diarizer.cluster(withNaN, false), (std::vector<int>{0, 1, 1}));
}

TEST(SpeakerDiarizerClustering, CachedClusteringEqualsTheFromScratchOne) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        std::normal_distribution<float> noise(0, 1);
        const int speakers = 2 + int(seed % 4);
        const int count = 20 + int(seed * 7 % 50);
        const int dims = seed % 2 ? 26 : 256;
        std::vector<std::vector<float>> centres(speakers, std::vector<float>(dims));
        for (auto& c : centres)
            for (float& x : c) x = noise(random);
        std::vector<Embedding> vectors;
        for (int i = 0; i < count; ++i) {
            std::vector<float> v = centres[random() % speakers];
            const float spread = 0.3f + 0.1f * float(seed % 5);
            float norm = 0;
            for (float& x : v) {
                x += spread * noise(random);
                norm += x * x;
            }
            for (float& x : v) x /= std::sqrt(norm);
            vectors.push_back({v});
            if (i % 9 == 4) vectors.push_back(vectors.back());  // exact duplicates make exact ties
        }
        auto diarizer = mfccDiarizer();
        diarizer.minimumJumpRatio = seed % 3 == 0 ? 1.5f : 3.0f;
        for (bool neural : {false, true})
            EXPECT_EQ(diarizer.cluster(vectors, neural), testing::naiveCluster(diarizer, vectors, neural))
                << "seed " << seed << (neural ? " neural" : " mfcc");
    }
}

// Two synthetic voices MFCCs tell apart: a low buzz rich in harmonics, and a bright hiss.
std::vector<float> voice(bool low, std::size_t count, uint32_t seed) {
    auto noise = testing::whiteNoise(count, seed, 0.02f);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / 16000;
        double v = 0;
        if (low)
            for (int h = 1; h <= 8; ++h) v += 0.3 / h * std::sin(2 * M_PI * 130 * h * t + h);
        else v = 0.15 * std::sin(2 * M_PI * 3100 * t) + 0.1 * std::sin(2 * M_PI * 5300 * t) + 10 * noise[i];
        noise[i] = float(v * (0.7 + 0.3 * std::sin(2 * M_PI * 4 * t)));
    }
    return noise;
}

struct Recording {
    std::vector<float> samples;
    std::vector<LorvanCore::TranscriptSegment> segments;
    // Appends a stretch of one voice (or silence) as one segment.
    void add(int who, double seconds) {
        const double start = double(samples.size()) / 16000;
        const auto n = std::size_t(seconds * 16000);
        const auto part = who < 0 ? std::vector<float>(n, 0.0f) : voice(who == 0, n, uint32_t(samples.size() + 1));
        samples.insert(samples.end(), part.begin(), part.end());
        segments.push_back({start, start + seconds, "", LorvanCore::AudioTrack::microphone, 0});
    }
};

TEST(SpeakerDiarizer, ShortSegmentsInheritAndNumbersFollowFirstAppearance) {
    const auto diarizer = mfccDiarizer("Speaker");
    Recording r;
    r.add(0, 8);
    r.add(1, 1);
    r.add(1, 8);
    EXPECT_EQ(diarizer.label(r.segments, r.samples, 16000, 0),
              (std::vector<std::string>{"Speaker 1", "Speaker 1", "Speaker 2"}));

    // A short first segment takes the key of the first segment with a vector; the voice that speaks
    // first is 1 even when it speaks least.
    Recording s;
    s.add(1, 1);
    s.add(1, 4);
    s.add(0, 8);
    s.add(0, 8);
    s.add(1, 0.5);
    const auto labels = diarizer.label(s.segments, s.samples, 16000, 0);
    EXPECT_EQ(labels, (std::vector<std::string>{"Speaker 1", "Speaker 1", "Speaker 2", "Speaker 2", "Speaker 2"}));
    EXPECT_EQ(SpeakerDiarizer::speakerCount(labels), 2u);
}

TEST(SpeakerDiarizer, TooLittleAudioIsOneSpeaker) {
    const auto diarizer = mfccDiarizer("local");
    EXPECT_TRUE(diarizer.label({}, std::vector<float>(100), 16000, 0).empty());
    Recording one;
    one.add(0, 1);
    EXPECT_EQ(diarizer.label(one.segments, one.samples, 16000, 0), (std::vector<std::string>{"local 1"}));
    Recording shortOnes;
    shortOnes.add(0, 2.9);
    shortOnes.add(1, 2.9);
    shortOnes.add(0, 2.9);
    EXPECT_EQ(diarizer.label(shortOnes.segments, shortOnes.samples, 16000, 0), std::vector<std::string>(3, "local 1"));
    Recording two;
    two.add(0, 4);
    two.add(1, 4);
    EXPECT_EQ(diarizer.label(two.segments, {}, 16000, 0), std::vector<std::string>(2, "local 1"));
    // Silence gives no vectors either.
    Recording quiet;
    quiet.add(-1, 4);
    quiet.add(-1, 4);
    EXPECT_EQ(diarizer.label(quiet.segments, quiet.samples, 16000, 0), std::vector<std::string>(2, "local 1"));
}

TEST(AcousticWindowDiarizer, MapsSpansOntoTheWindow) {
    AcousticWindowDiarizer window(mfccDiarizer("local"));
    Recording r;
    r.add(0, 8);
    r.add(1, 8);
    const int64_t start = 60000;
    using Span = LorvanCore::SpeakerReconciler::Span;
    const std::vector<Span> spans{
        {"x", start, start + 8000},           // voice 0
        {"y", start + 8000, start + 16000},   // voice 1
        {"z", start + 15000, start + 16000},  // too short: inherits
        {"w", start + 30000, start + 40000},  // wholly outside the window: inherits
        {"v", start - 5000, start + 6000},    // reaches before the window: cut to it, voice 0
    };
    const auto result = window.cluster(r.samples, start, spans, 16000);
    ASSERT_EQ(result.size(), spans.size());
    const char* expected[] = {"local 1", "local 2", "local 2", "local 2", "local 1"};
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(result[i].label, expected[i]) << i;
        EXPECT_EQ(result[i].startMs, spans[i].startMs);
        EXPECT_EQ(result[i].endMs, spans[i].endMs);
    }
    EXPECT_TRUE(window.cluster(r.samples, start, {}, 16000).empty());
    EXPECT_TRUE(window.cluster({}, start, spans, 16000).empty());
    const std::vector<Span> shortSpans{{"", start, start + 2000}, {"", start + 9000, start + 11000}};
    for (const auto& span : window.cluster(r.samples, start, shortSpans, 16000)) EXPECT_EQ(span.label, "local 1");
}

}  // namespace
}  // namespace LorvanAudio

namespace LorvanAudio {
namespace {

// The fallback every user without the speaker models gets, on calls of espeak-ng voices of
// different pitch and accent: 2, 3 and 4 voices over one, two and three minutes, over the speech
// spans the live transcriber's detector finds (some hold the end of one turn and the start of the
// next). Each cell's wrong-speaker time stays within a fifth of the speech, and the number of
// speakers found within one of the truth; all voices under one label fails both.
TEST(SpeakerDiarizerVoices, TellsEspeakVoicesApartInEveryCellOfTheTable) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    for (int voices : {2, 3, 4})
        for (double seconds : {60.0, 120.0, 180.0}) {
            const auto meeting = testing::voiceMeeting(voices, seconds);
            const auto labelled = diarizer.cluster(meeting.samples, 0, testing::speechSpans(meeting), 16000);
            const auto result = testing::score(meeting, labelled);
            EXPECT_LE(result.error, 0.20) << voices << " voices, " << seconds << " s";
            EXPECT_LE(std::abs(int(result.clusters) - voices), 1) << voices << " voices, " << seconds << " s";
        }
}

// The same goal at one pitch: 2 to 4 voices that differ only in accent and timbre, on the table tuned
// on (the same twelve sentences) and on the held-out one (other voices, other sentences), which no
// setting of the diarizer was chosen on. One voice whose every other turn comes over a noisier or a
// quieter line stays one speaker, in both tables and in a third synthesizer's (festival's diphone voices).
TEST(SpeakerDiarizerVoices, TellsVoicesOfOnePitchApartAndKeepsOneVoiceOverAWorseLineTogether) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    ASSERT_TRUE(testing::festivalVoicesAvailable())
        << "needs festival and its kal, ked, pc and lp diphone voices (scripts/bootstrap)";
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    for (auto table : {testing::VoiceTable::level, testing::VoiceTable::heldOut})
        for (int voices : {2, 3, 4})
            for (double seconds : {60.0, 120.0, 180.0}) {
                const auto meeting = testing::voiceMeeting(voices, seconds, 1, table);
                const auto labelled = diarizer.cluster(meeting.samples, 0, testing::speechSpans(meeting), 16000);
                const auto result = testing::score(meeting, labelled);
                const std::string cell = std::string(table == testing::VoiceTable::level ? "level" : "held out") +
                                         ", " + std::to_string(voices) + " voices, " + std::to_string(int(seconds)) +
                                         " s";
                EXPECT_LE(result.error, 0.20) << cell;
                EXPECT_LE(std::abs(int(result.clusters) - voices), 1) << cell;
            }
    struct Line {
        const char* what;
        std::optional<double> noiseDb;
        double quieterDb;
    } lines[] = {{"noise 25 dB below every other turn", 25.0, 0}, {"every other turn 12 dB quieter", std::nullopt, 12}};
    struct Table {
        const char* what;
        testing::VoiceTable table;
    } tables[] = {{"level", testing::VoiceTable::level},
                  {"held out", testing::VoiceTable::heldOut},
                  {"festival", testing::VoiceTable::festival}};
    for (const auto& table : tables)
        for (const auto& line : lines)
            for (int voice : {0, 1, 2, 3}) {
                auto meeting = testing::soloMeeting(voice, 120, table.table);
                testing::alterEveryOtherTurn(meeting, line.noiseDb, line.quieterDb);
                const auto labelled = diarizer.cluster(meeting.samples, 0, testing::speechSpans(meeting), 16000);
                const auto result = testing::score(meeting, labelled);
                EXPECT_EQ(result.clusters, 1u) << table.what << ", " << line.what << ", voice " << voice;
            }
}

// A window of the fallback's judging set holds every voice it is judged on: three labels for a window
// of "three voices" in which one of them never spoke would be one too many. Drawn freely, a 30-s window of
// three holds three to five turns of one to three sentences, and half of the espeak-ng tables' left a voice
// out (the pitched table's windows 0 1 2, 2 3 4 and 4 5 0 among them).
TEST(SpeakerDiarizerVoices, EveryVoiceOfAFallbackWindowSpeaksInIt) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    for (auto table : {testing::VoiceTable::pitched, testing::VoiceTable::level, testing::VoiceTable::heldOut})
        for (const auto& window : testing::fallbackWindows(table)) {
            std::set<int> heard;
            for (const auto& turn : window.meeting.turns) heard.insert(turn.speaker);
            std::string cast;
            for (int v : window.cast) cast += " " + std::to_string(v);
            EXPECT_EQ(heard.size(), window.cast.size()) << window.kind << ":" << cast << " of table " << int(table);
        }
}

// The long-term spectrum of the speech in `turns` of `meeting`: the power of its 32-ms frames within 30 dB of the
// loudest, averaged, in 32 bands up to 8 kHz, in dB about their mean (so a louder voice is not another one).
std::vector<double> longTermSpectrum(const testing::VoiceMeeting& meeting,
                                     const std::vector<testing::VoiceMeeting::Turn>& turns) {
    constexpr std::size_t n = 512, bands = 32;
    platform::RealFFT fft(n);
    const auto window = platform::hannWindow(n, platform::WindowSymmetry::periodic);
    std::vector<float> frame(n), power(n / 2 + 1);
    std::vector<std::vector<float>> spectra;
    for (const auto& turn : turns)
        for (auto at = std::size_t(turn.startMs) * 16; at + n <= std::size_t(turn.endMs) * 16; at += n / 2) {
            for (std::size_t i = 0; i < n; ++i) frame[i] = meeting.samples[at + i] * window[i];
            fft.powerSpectrum(frame.data(), power.data());
            spectra.push_back(power);
        }
    double loudest = 0;
    auto energy = [](const std::vector<float>& p) { return std::accumulate(p.begin(), p.end(), 0.0); };
    for (const auto& p : spectra) loudest = std::max(loudest, energy(p));
    std::vector<double> sum(n / 2 + 1, 0);
    for (const auto& p : spectra)
        if (energy(p) > loudest * 1e-3)
            for (std::size_t k = 0; k < p.size(); ++k) sum[k] += p[k];
    std::vector<double> out(bands);
    const std::size_t per = (n / 2) / bands;
    for (std::size_t b = 0; b < bands; ++b)
        out[b] = 10 * std::log10(std::accumulate(sum.begin() + long(1 + b * per), sum.begin() + long(1 + (b + 1) * per),
                                                 1e-12));
    const double mean = std::accumulate(out.begin(), out.end(), 0.0) / bands;
    for (double& x : out) x -= mean;
    return out;
}

// The fourth family renders as four people speaking: the live detector hears speech through nearly all of
// every voice's turns (a voice that renders silence fails here), and the spectrum of each voice's even turns
// is nearer its own odd turns than any other voice's, by half at least (a voice name festival took for
// another voice, or a render of noise, would leave two alike). What the diarizer makes of them is not asked.
TEST(SpeakerDiarizerVoices, TheFourthFamilyIsFourDistinctVoicesOfSpeech) {
    ASSERT_TRUE(testing::foreignVoicesAvailable())
        << "needs festival and its Czech (machac, dita), Finnish (mv) and Catalan (ona) voices (scripts/bootstrap)";
    std::vector<std::vector<double>> even, odd;
    for (int v = 0; v < testing::foreignVoices; ++v) {
        const auto meeting = testing::soloMeeting(v, 60, testing::VoiceTable::foreign);
        double turnMs = 0, heardMs = 0;
        for (const auto& turn : meeting.turns) turnMs += double(turn.endMs - turn.startMs);
        for (const auto& span : testing::speechSpans(meeting))
            for (const auto& turn : meeting.turns)
                heardMs += double(
                    std::max<std::int64_t>(0, std::min(span.endMs, turn.endMs) - std::max(span.startMs, turn.startMs)));
        EXPECT_GT(heardMs / turnMs, 0.8) << "voice " << v << ": speech heard in " << heardMs / turnMs
                                         << " of its turns";
        std::vector<testing::VoiceMeeting::Turn> halves[2];
        for (std::size_t t = 0; t < meeting.turns.size(); ++t) halves[t % 2].push_back(meeting.turns[t]);
        even.push_back(longTermSpectrum(meeting, halves[0]));
        odd.push_back(longTermSpectrum(meeting, halves[1]));
    }
    auto distance = [](const std::vector<double>& a, const std::vector<double>& b) {
        double squares = 0;
        for (std::size_t k = 0; k < a.size(); ++k) squares += (a[k] - b[k]) * (a[k] - b[k]);
        return std::sqrt(squares / double(a.size()));
    };
    for (std::size_t v = 0; v < even.size(); ++v) {
        const double own = distance(even[v], odd[v]);
        for (std::size_t w = 0; w < odd.size(); ++w) {
            if (w == v) continue;
            EXPECT_LT(2 * own, distance(even[v], odd[w])) << "voice " << v << " is " << own << " dB from itself, "
                                                          << distance(even[v], odd[w]) << " dB from voice " << w;
        }
    }
}

// A window in which one voice takes over from another without a pause the detector hears: the stretch of
// both is cut where the voice changes, so the voice heard only in it gets a name of its own. Told as one
// slice, its frames were a blend of the two, grouped with neither and holding the place of the second: one
// voice, then a man and a woman, one after the other in one stretch, came out as two speakers. The call
// table's voices, on which nothing of the windows was set.
TEST(SpeakerDiarizerVoices, TwoVoicesInOneStretchOfAShortWindowAreTwo) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    const auto call = testing::voiceMeeting({0, 1, 2}, 40, 1, testing::VoiceTable::call, true);
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    struct Order {
        int alone, first, second;
    };
    for (const Order order : {Order{2, 0, 1}, Order{0, 1, 2}, Order{1, 2, 0}}) {
        testing::VoiceMeeting window;
        std::vector<LorvanCore::SpeakerReconciler::Span> spans;
        auto add = [&](int voice, double pauseAfter) {
            const auto turn = testing::firstTurnOf(call, voice);
            ASSERT_GT(turn.size(), std::size_t(4 * 16000)) << "voice " << voice;
            const auto start = std::int64_t(window.samples.size() / 16);
            window.samples.insert(window.samples.end(), turn.begin(), turn.end());
            window.turns.push_back({start, std::int64_t(window.samples.size() / 16), voice});
            window.samples.insert(window.samples.end(), std::size_t(pauseAfter * 16000), 0.0f);
        };
        add(order.alone, 0.8);
        add(order.first, 0);
        add(order.second, 0.5);
        spans.push_back({"", window.turns[0].startMs, window.turns[0].endMs});
        spans.push_back({"", window.turns[1].startMs, window.turns[2].endMs});
        const auto result = testing::score(window, diarizer.cluster(window.samples, 0, spans, 16000));
        EXPECT_EQ(result.clusters, 3u) << "voice " << order.alone << ", then " << order.first << " and " << order.second
                                       << " in one stretch";
        EXPECT_LE(result.error, 0.1) << "voice " << order.alone << ", then " << order.first << " and " << order.second;
    }
}

// A cut is a guess made on its stretch alone, and one voice's stretch parts where its sentences change: a cut
// stands only where its sides go to different groups that lie farther apart than one voice's own slices.
// Two men of the pitched table, a stretch of each in one: the second's side went to the first's group with
// his other turn, and the window, two speakers uncut, was one; undone, the stretch is described whole again.
// And one voice, every pause shorter than the detector's (stretches of two to four turns), at its level or
// with every other turn 6 dB quieter: cut where its sentences change, its sides lie as far apart as its turns
// do, and it stays one speaker.
TEST(SpeakerDiarizerVoices, ACutStandsOnlyWhereItsSidesAreTwoVoices) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    auto labels = [&](const testing::VoiceMeeting& meeting) {
        return testing::score(meeting, diarizer.cluster(meeting.samples, 0, testing::speechSpans(meeting), 16000))
            .clusters;
    };
    bool found = false;
    for (const auto& window : testing::fallbackWindows(testing::VoiceTable::pitched))
        if (window.kind == "two men" && window.cast == std::vector<int>{1, 2}) {
            found = true;
            EXPECT_EQ(labels(window.meeting), 2u) << "two men, 1 and 2, of the pitched table";
        }
    EXPECT_TRUE(found);
    for (int voice = 0; voice < 4; ++voice)
        for (double quieter : {0.0, 6.0})
            for (std::uint32_t seed : {1u, 2u}) {
                const auto drawn = testing::voiceMeeting(std::vector<int>{voice}, 30, seed, testing::VoiceTable::level);
                testing::VoiceMeeting window;
                for (const auto& turn : drawn.turns) {
                    const auto start = std::int64_t(window.samples.size() / 16);
                    window.samples.insert(window.samples.end(), drawn.samples.begin() + turn.startMs * 16,
                                          drawn.samples.begin() + turn.endMs * 16);
                    window.turns.push_back({start, std::int64_t(window.samples.size() / 16), 0});
                    window.samples.insert(window.samples.end(), std::size_t(0.3 * 16000), 0.0f);
                }
                if (quieter > 0) testing::alterEveryOtherTurn(window, std::nullopt, quieter);
                EXPECT_EQ(labels(window), 1u)
                    << "level voice " << voice << ", every other turn " << quieter << " dB quieter, seed " << seed;
            }
}

// `frames` frames (a hundred a second) drawn about `mean`, each coefficient spread by its `sd`.
VoiceFeatures::Moments drawnFrames(const double (&mean)[3], const double (&sd)[3], int frames,
                                   std::normal_distribution<double>& noise, std::mt19937& random) {
    VoiceFeatures::Moments m;
    m.sum.assign(3, 0);
    m.products.assign(9, 0);
    for (int f = 0; f < frames; ++f) {
        double x[3];
        for (int k = 0; k < 3; ++k) x[k] = mean[k] + sd[k] * noise(random);
        for (int i = 0; i < 3; ++i) {
            m.sum[std::size_t(i)] += x[i];
            for (int j = 0; j < 3; ++j) m.products[std::size_t(i * 3 + j)] += x[i] * x[j];
        }
    }
    m.frames = frames;
    m.seconds = frames / 100.0;
    return m;
}

// A round of stretches heard `playings` times, every playing the same frames: `draw(pieces, playing, run,
// noise, same)` appends the pieces of one of a stretch's runs.
template <class Draw>
VoicePieces playedAgain(const std::vector<std::vector<int>>& round, std::size_t playings, Draw&& draw) {
    VoicePieces pieces;
    for (std::size_t playing = 0; playing < playings; ++playing)
        for (std::size_t s = 0; s < round.size(); ++s) {
            pieces.stretchStart.push_back(pieces.moments.size());
            pieces.stretchCopies.push_back(playings);
            std::mt19937 same{unsigned(s)};
            std::normal_distribution<double> noise(0, 1);
            for (int run : round[s]) draw(pieces, playing, run, noise, same);
        }
    pieces.stretchStart.push_back(pieces.moments.size());
    pieces.heardAgain = true;
    return pieces;
}

// The one followed voice of each group (per piece: `groupOf`, `voiceOf`); none where a group has two.
std::optional<std::map<int, int>> oneVoiceEach(const std::vector<int>& groupOf, const std::vector<int>& voiceOf) {
    std::map<int, int> voice;
    for (std::size_t p = 0; p < groupOf.size(); ++p)
        if (voice.try_emplace(groupOf[p], voiceOf[p]).first->second != voiceOf[p]) return std::nullopt;
    return voice;
}

// The same judgement on frames drawn from Gaussians: voice A's sentences each a little apart from its others
// (as a voice's sentences are), voice B far from A. Slices of 200 frames; the keys are the groups'.
TEST(SpeakerDiarizer, ACutsSidesAreJudgedAgainstHowFarOneVoicesSlicesLieApart) {
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0, 1);
    auto sentence = [&](double voiceOffset) {
        double mean[3];
        for (double& m : mean) m = 0.3 * gauss(random);
        mean[0] += voiceOffset;
        return drawnFrames(mean, {1, 1, 1}, 200, gauss, random);
    };
    const auto diarizer = AcousticWindowDiarizer::defaultDiarizer(nullptr);
    // Slices 0-2: A's, 3-4: B's; 5 and 6 the sides of a cut.
    std::vector<VoiceFeatures::Moments> slices;
    for (double offset : {0.0, 0.0, 0.0, 4.0, 4.0}) slices.push_back(sentence(offset));
    auto withSides = [&](double first, double second) {
        auto all = slices;
        all.push_back(sentence(first));
        all.push_back(sentence(second));
        return all;
    };
    const std::vector<std::pair<int, int>> cut{{5, 6}};
    struct Case {
        const char* what;
        double first, second;
        std::vector<int> keys;
        bool stands;
    } cases[] = {
        {"A then B, each side with its voice", 0, 4, {0, 0, 0, 3, 3, 0, 3}, true},
        {"A then B, the second side alone", 0, 4, {0, 0, 0, 3, 3, 0, 6}, true},
        {"two sentences of A, the second side alone", 0, 0, {0, 0, 0, 3, 3, 0, 6}, false},
        {"two sentences of A, the second side with B", 0, 0, {0, 0, 0, 3, 3, 0, 3}, false},
        {"both sides in one group", 0, 4, {0, 0, 0, 3, 3, 0, 0}, false},
        {"no group of two slices to measure against", 0, 0, {0, 1, 2, 3, 4, 5, 6}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diarizer.cutsThatStand(withSides(c.first, c.second), c.keys, cut), std::vector<bool>{c.stands})
            << c.what;
    EXPECT_EQ(diarizer.cutsThatStand(withSides(0, 4), {0, 0, 0, 3, 3, 0, 3}, {{5, -1}}), std::vector<bool>{false})
        << "a side not described";
    // A's third sentence far from its others (a turn under noise), B near it: the cut's sides lie less than
    // twice as far apart as A's own farthest two, each side still nearest its own group. It stands only
    // where its sides lie a semitone apart in pitch or more; one voice's two groups, its line changing, do not.
    std::vector<VoiceFeatures::Moments> farA;
    for (double offset : {0.0, 0.0, 2.0, 2.6, 2.6, 0.0, 2.6}) farA.push_back(sentence(offset));
    const std::vector<int> keys{0, 0, 0, 3, 3, 0, 3};
    ASSERT_EQ(diarizer.cutsThatStand(farA, keys, cut), std::vector<bool>{false}) << "beneath the bar, no pitch";
    const float semitone = float(std::log(2.0) / 12);
    struct PitchCase {
        const char* what;
        std::optional<float> first, second;
        bool stands;
    } pitchCases[] = {
        {"two semitones apart", std::log(120.0f), std::log(120.0f) + 2 * semitone, true},
        {"half a semitone apart", std::log(120.0f), std::log(120.0f) + semitone / 2, false},
        {"one side without a pitch", std::log(120.0f), std::nullopt, false},
    };
    for (const auto& c : pitchCases)
        EXPECT_EQ(diarizer.cutsThatStand(farA, keys, cut, {{c.first, c.second}}), std::vector<bool>{c.stands})
            << c.what;
    EXPECT_EQ(diarizer.cutsThatStand(farA, {0, 0, 0, 3, 3, 0, 0}, cut,
                                     {{std::log(120.0f), std::log(120.0f) + 2 * semitone}}),
              std::vector<bool>{false})
        << "apart in pitch, but both sides in one group";
    // A side alone in its group has no slice of its own to lie nearer: apart in pitch, it stands where it lies
    // outside the other side's group (farther from every slice of it than its farthest two lie apart).
    const std::optional<float> low = std::log(120.0f), high = std::log(120.0f) + 2 * semitone;
    const Case loneCases[] = {
        {"A's side alone, outside B's group", 0, 2.6, {0, 0, 0, 3, 3, 5, 3}, true},
        {"B's side alone, within its spread (A's far sentence in B's group)", 2.6, 2.6, {0, 0, 3, 3, 3, 5, 3}, false},
        {"both sides alone", 0, 2.6, {0, 0, 0, 3, 3, 5, 6}, false},
    };
    for (const auto& c : loneCases) {
        auto slicesOf = farA;
        slicesOf[5] = sentence(c.first);
        slicesOf[6] = sentence(c.second);
        EXPECT_EQ(diarizer.cutsThatStand(slicesOf, c.keys, cut, {{low, high}}), std::vector<bool>{c.stands}) << c.what;
        EXPECT_EQ(diarizer.cutsThatStand(slicesOf, c.keys, cut, {{low, low}}), std::vector<bool>{false})
            << c.what << ", one pitch";
    }
}

// A window of the fallback's set drawn at other seeds than the table's own, and what it must come out as.
struct DrawnWindow {
    testing::VoiceTable table;
    std::uint32_t seeds;
    const char* kind;
    std::vector<int> cast;
    double error = 0.1;  // the most of its speech under another voice's label
};

// Each window found, and a speaker per voice in it, almost every turn under its voice's name.
void expectASpeakerPerVoice(const std::vector<DrawnWindow>& drawn) {
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    for (const auto& d : drawn) {
        bool found = false;
        for (const auto& window : testing::fallbackWindows(d.table, 30, d.seeds)) {
            if (window.kind != d.kind || window.cast != d.cast) continue;
            found = true;
            const auto result = testing::score(
                window.meeting,
                diarizer.cluster(window.meeting.samples, 0, testing::speechSpans(window.meeting), 16000));
            EXPECT_EQ(result.clusters, d.cast.size()) << d.kind << ", seeds past " << d.seeds;
            EXPECT_LE(result.error, d.error) << d.kind << ", seeds past " << d.seeds;
        }
        EXPECT_TRUE(found) << d.kind << ", seeds past " << d.seeds;
    }
}

// Two voices of one pitch taking turns in a short window: their turns' voiceprints lay 1.4-1.6 apart, within
// the linkage's 1.6, so the linkage pooled the two voices' groups before the frames' evidence was asked, and the
// evidence only pools groups, never parts one: one speaker. Every turn of one voice lay more than twice as far
// (in what two Gaussians of their frames gain over one) from every turn of the other as any two of its own
// turns lay apart, and one Gaussian of both explained them worse than two. Windows of the one-pitch table drawn
// at other seeds than the table's own, each one speaker on the old clustering.
TEST(SpeakerDiarizerVoices, TwoVoicesOfOnePitchTakingTurnsAreTwo) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    expectASpeakerPerVoice({{testing::VoiceTable::level, 100, "two men", {0, 3}},
                            {testing::VoiceTable::level, 200, "woman and man", {1, 0}},
                            {testing::VoiceTable::level, 300, "two men, each sometimes under noise", {2, 3}}});
}

// A detector's stretch holding two of a short window's voices, cut where they change, its sides taken by
// their voices' groups: the cut fell all the same, its sides less than twice as far apart as the farthest two
// slices of one voice (a voice's turn under noise, or a side of a few seconds, lies far from its others), and
// the stretch, read whole, a blend of both voices, ended a speaker of its own. flite's voices: three voices
// ended with four speakers, two men with three. Their sides lay 2.9 and 6.1 semitones apart in pitch.
TEST(SpeakerDiarizerVoices, ACutBetweenTwoVoicesApartInPitchStandsBeneathTheBar) {
    ASSERT_TRUE(testing::fliteVoicesAvailable()) << "needs ffmpeg with its flite source (scripts/bootstrap)";
    expectASpeakerPerVoice({{testing::VoiceTable::flite, 3000, "three voices", {0, 1, 2}, 0.15},
                            {testing::VoiceTable::flite, 3000, "two men, each sometimes under noise", {1, 2}}});
}

// The same cut, one of its sides alone in its group (a voice heard only there): it has no slice of its own to
// lie nearer than the other side, so the cut fell, and its stretch, read whole, a blend, took one voice's place.
// flite's three voices (sides 9 semitones apart) and two men (7 semitones) each ended a speaker short.
TEST(SpeakerDiarizerVoices, ACutWhoseSideIsAVoiceAloneStandsApartInPitch) {
    ASSERT_TRUE(testing::fliteVoicesAvailable()) << "needs ffmpeg with its flite source (scripts/bootstrap)";
    expectASpeakerPerVoice({{testing::VoiceTable::flite, 4400, "three voices", {1, 2, 3}},
                            {testing::VoiceTable::flite, 4300, "two men", {0, 2}, 0.15}});
}

// The same judgement on frames drawn from Gaussians, every voiceprint within the linkage's threshold of every
// other: two voices alternating are kept apart, but not one voice whose one sentence stands apart (a single
// slice, however far), nor one whose turns lie as far apart across its two groups as within them, nor two
// groups whose frames one Gaussian explains as well as two.
TEST(SpeakerDiarizer, TheLinkageKeepsTwoVoicesTakingTurnsApart) {
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(0, 1);
    // 200 frames of unit covariance about a sentence's mean: its voice's place, moved by the sentence.
    auto sentence = [&](double voiceOffset, double spread) {
        double mean[3];
        for (double& m : mean) m = spread * gauss(random);
        mean[0] += voiceOffset;
        VoiceFeatures::Moments m;
        m.frames = 200;
        m.seconds = 4;
        for (int i = 0; i < 3; ++i) {
            m.sum.push_back(m.frames * mean[i]);
            for (int j = 0; j < 3; ++j) m.products.push_back(m.frames * ((i == j ? 1 : 0) + mean[i] * mean[j]));
        }
        return m;
    };
    // Voiceprints on a line, 0.4 apart: the linkage alone pools them all (the farthest two 1.2 apart).
    std::vector<Embedding> prints;
    for (float at : {0.0f, 0.4f, 0.8f, 1.2f}) prints.push_back(Embedding{{at, 0.0f}, true});
    const auto diarizer = AcousticWindowDiarizer::defaultDiarizer(nullptr);
    struct Case {
        const char* what;
        std::vector<double> offsets;  // per slice, its voice's place on the first coefficient
        double spread;                // of a voice's sentences about it
        std::vector<int> keys;
    } cases[] = {
        {"A, A, B, B", {0, 0, 3, 3}, 0.1, {0, 0, 2, 2}},
        {"A, A, A and one sentence of A far from the rest", {0, 0, 0, 3}, 0.1, {0, 0, 0, 0}},
        {"one voice, its sentences apart as much as its groups", {0, 0, 0, 0}, 0.6, {0, 0, 0, 0}},
        {"two groups of one voice, apart by less than the evidence needs", {0, 0, 0.45, 0.45}, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<VoiceFeatures::Moments> frames;
        for (double offset : c.offsets) frames.push_back(sentence(offset, c.spread));
        EXPECT_EQ(diarizer.cluster(prints, frames), c.keys) << c.what;
        EXPECT_EQ(diarizer.cluster(prints, false), (std::vector<int>{0, 0, 0, 0})) << c.what << ", by the prints alone";
    }
}

// One voice of a short window heard in a single stretch, the other in two or more: the rule above never parts a
// single slice, and the linkage pooled the stretch with the other voice's turns (their voiceprints within 1.6),
// one speaker. Read with its pitch, one voice's odd sentence lay at most 3.4 (per frame, in what two Gaussians
// gain over one) from the rest of its turns in the espeak-ng windows (6.5 without the pitch), these stretches
// 9.5-13 from the other voice's. Each window one speaker on the old clustering.
TEST(SpeakerDiarizerVoices, AVoiceHeardInOneStretchOfAShortWindowIsAVoice) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    expectASpeakerPerVoice({{testing::VoiceTable::pitched, 100, "two men, each sometimes under noise", {1, 5}},
                            {testing::VoiceTable::pitched, 300, "two men", {1, 5}},
                            {testing::VoiceTable::level, 300, "woman and man", {1, 0}}});
}

// One voice taking over from another within a stretch, its best cut weighed at a penalty of 2 short of
// telling two: the stretch stayed whole and its blend took the place of the voice heard only in it (a voice
// short; the pitched table's three voices, one heard for 3.5 s; two men of one pitch, one heard only
// in stretches shared with the other). At 1.5 the cut is made and its sides stand.
TEST(SpeakerDiarizerVoices, AStretchWhoseVoiceChangesIsCutOnFainterEvidence) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    expectASpeakerPerVoice({{testing::VoiceTable::pitched, 200, "three voices", {3, 4, 5}},
                            {testing::VoiceTable::level, 300, "two men, each sometimes under noise", {0, 3}, 0.15}});
}

// Three voices of a short window, each heard in one stretch: no group of two slices has a spread to measure
// against, no lone stretch a group to lie far from, so the linkage joined two of them (voiceprints within 1.6)
// with nothing weighed, though their pitched frames lay 9.1-10.7 apart (two stretches of one voice at most 5.5,
// 4.7 where their frames' evidence said two) and their frames' evidence said two: two speakers, each window, on
// the old clustering.
TEST(SpeakerDiarizerVoices, ThreeVoicesEachHeardInOneStretchAreThree) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    // The second's three labels still leave a sixth of its speech under another voice's.
    expectASpeakerPerVoice({{testing::VoiceTable::level, 100, "three voices", {0, 1, 2}},
                            {testing::VoiceTable::pitched, 300, "three voices", {2, 3, 4}, 0.2}});
}

// 200 frames of unit covariance about `at` on the first of three coefficients.
VoiceFeatures::Moments unitFrames(double at) {
    VoiceFeatures::Moments m;
    m.frames = 200;
    m.seconds = 4;
    const double mean[3] = {at, 0, 0};
    for (int i = 0; i < 3; ++i) {
        m.sum.push_back(m.frames * mean[i]);
        for (int j = 0; j < 3; ++j) m.products.push_back(m.frames * ((i == j ? 1 : 0) + mean[i] * mean[j]));
    }
    return m;
}

// The same on Gaussian frames: a single slice whose pitched frames lie farther than loneApart from a group's is
// kept apart from it, however near its voiceprint and its frames without the pitch, and so is any group it then
// joins; one nearer is not, nor one with no pitched frames.
TEST(SpeakerDiarizer, TheLinkageKeepsAVoiceHeardInOneStretchApartByItsPitchedFrames) {
    // The first three prints are linked first, the fourth joins them last (at 1.1, within the linkage's 1.6).
    std::vector<Embedding> prints;
    for (float at : {0.0f, 0.4f, 0.8f, 1.5f}) prints.push_back(Embedding{{at, 0.0f}, true});
    const std::vector<VoiceFeatures::Moments> unpitched(4, unitFrames(0));
    const auto diarizer = AcousticWindowDiarizer::defaultDiarizer(nullptr);
    // A slice of 200 unit-Gaussian frames `d` from a group's 600 gains about 2 ln(1 + 3 d^2 / (16 * 1.05)) per
    // frame of the slice over one Gaussian (the variances' floor 0.05): 11.3 at 40, 4.0 at 6, against 5.
    ASSERT_DOUBLE_EQ(diarizer.loneApart, 5);
    struct Case {
        const char* what;
        std::vector<std::optional<double>> pitchedAt;  // per slice, its pitched frames' place; none: too few
        std::vector<int> keys;
    } cases[] = {
        {"the last stretch far by its pitch", {0, 0, 0, 40}, {0, 0, 0, 3}},
        {"the last stretch apart by its pitch, but no farther than one voice's odd sentence",
         {0, 0, 0, 6},
         {0, 0, 0, 0}},
        {"the last stretch without pitched frames", {0, 0, 0, std::nullopt}, {0, 0, 0, 0}},
        {"two stretches far together: the first kept apart alone, the group it then forms too",
         {0, 0, 40, 40},
         {0, 0, 2, 2}},
    };
    for (const auto& c : cases) {
        std::vector<std::optional<VoiceFeatures::Moments>> pitched;
        for (const auto& at : c.pitchedAt) pitched.push_back(at ? std::optional(unitFrames(*at)) : std::nullopt);
        EXPECT_EQ(diarizer.cluster(prints, unpitched, pitched), c.keys) << c.what;
        EXPECT_EQ(diarizer.cluster(prints, unpitched), (std::vector<int>{0, 0, 0, 0})) << c.what << ", unpitched";
    }
    // Two single slices, neither with a spread of its own to measure the other against: kept apart where their
    // pitched frames lie farther than loneApart and their frames are better told as two (200 frames each 2 apart
    // gain 2 ln 2 per frame, far past the penalty), linked where either says one. Pitched frames 100 apart lie
    // about 7.8 apart per frame, 1 apart 0.2.
    const std::vector<Embedding> two{Embedding{{0.0f, 0.0f}, true}, Embedding{{1.0f, 0.0f}, true}};
    struct Pair {
        const char* what;
        double framesAt;
        std::optional<double> pitchedAt;  // the second's; the first's at 0
        std::vector<int> keys;
    } pairs[] = {
        {"far by their pitch, two by their frames", 2, 100, {0, 1}},
        {"far by their pitch, one by their frames", 0, 100, {0, 0}},
        {"near by their pitch, two by their frames", 2, 1, {0, 0}},
        {"the second without pitched frames", 2, std::nullopt, {0, 0}},
    };
    for (const auto& p : pairs) {
        const std::vector<VoiceFeatures::Moments> sides{unitFrames(0), unitFrames(p.framesAt)};
        const std::vector<std::optional<VoiceFeatures::Moments>> pitched{
            unitFrames(0), p.pitchedAt ? std::optional(unitFrames(*p.pitchedAt)) : std::nullopt};
        EXPECT_EQ(diarizer.cluster(two, sides, pitched), p.keys) << p.what;
        EXPECT_EQ(diarizer.cluster(two, sides), (std::vector<int>{0, 0})) << p.what << ", unpitched";
    }
}

// The linkage kept a voice heard in one stretch apart by its pitched frames, and the frames' evidence then pooled
// it with the other voice it lay nearest: a stretch of a few seconds is too few frames to pay the penalty for a
// Gaussian of its own (its frames' evidence 3 to 30 short of it), so a window of three voices came out as two, or
// as one where the pooling undid the cut that had parted the third. The evidence keeps such a slice apart as the
// linkage does. The pitched table's three voices 2, 3 and 4, each window two speakers or one before.
TEST(SpeakerDiarizerVoices, TheEvidenceKeepsAVoiceHeardInOneStretchApartAsTheLinkageDoes) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    expectASpeakerPerVoice({{testing::VoiceTable::pitched, 700, "three voices", {2, 3, 4}, 0.15},
                            {testing::VoiceTable::pitched, 1800, "three voices", {2, 3, 4}}});
}

// The same on Gaussian frames, every slice's frames near alike, so the evidence alone pools them all: a single slice
// whose pitched frames lie farther than loneApart from a group's of too few slices for a spread is not pooled with
// it, nor is any group it then joins; one nearer is, and so is one with no pitched frames, one beside a group with
// a spread of its own, or any slice where none are given.
TEST(SpeakerDiarizer, TheEvidenceKeepsAVoiceHeardInOneStretchApartByItsPitchedFrames) {
    const auto diarizer = AcousticWindowDiarizer::defaultDiarizer(nullptr);
    ASSERT_DOUBLE_EQ(diarizer.loneApart, 5);
    struct Case {
        const char* what;
        std::vector<int> start;                        // the linkage's groups
        std::vector<std::optional<double>> pitchedAt;  // per slice, its pitched frames' place; none: too few
        std::vector<int> keys;
    } cases[] = {
        {"the third far by its pitch", {0, 0, 2, 0}, {0, 0, 40, 0}, {0, 0, 2, 0}},
        {"the third apart by its pitch, but no farther than one voice's odd sentence",
         {0, 0, 2, 0},
         {0, 0, 6, 0},
         {0, 0, 0, 0}},
        {"the third without pitched frames", {0, 0, 2, 0}, {0, 0, std::nullopt, 0}, {0, 0, 0, 0}},
        {"the last two far, each alone: pooled with each other, the group they form kept apart too",
         {0, 0, 2, 3},
         {0, 0, 40, 40},
         {0, 0, 2, 2}},
        {"the last far, but its group of four has a spread of its own to judge it by",
         {0, 0, 0, 0, 4},
         {0, 0, 0, 0, 40},
         {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // A tenth apart: no copies of each other (copiesOf()), and far too near for the evidence to keep apart.
        std::vector<VoiceFeatures::Moments> alike;
        std::vector<std::optional<VoiceFeatures::Moments>> pitched;
        for (std::size_t k = 0; k < c.start.size(); ++k) {
            alike.push_back(unitFrames(0.1 * double(k)));
            pitched.push_back(c.pitchedAt[k] ? std::optional(unitFrames(*c.pitchedAt[k])) : std::nullopt);
        }
        EXPECT_EQ(diarizer.clusterByEvidence(alike, c.start, 1, {}, false, pitched), c.keys) << c.what;
        EXPECT_EQ(diarizer.clusterByEvidence(alike, c.start), std::vector<int>(c.start.size(), 0))
            << c.what << ", unpitched";
    }
}

// A voice heard in one stretch that the evidence keeps apart joins no group by its spread where its pitched frames lie
// far from it: the linkage's group may be two voices, spread as far as they lie apart. Of the foreign voices' three
// (the Czech woman, the two men), the men's four turns were one group (voiceprints 1.58 apart, within 1.6), its
// spread 5.9 the quieter man's turn from the rest; the woman's one turn, 5.1 from it (7.5 by her pitched frames),
// joined it: one label for all three. The two men stay one; the woman is a label of her own.
TEST(SpeakerDiarizerVoices, AVoiceHeardInOneStretchJoinsNoGroupItsPitchKeepsApart) {
    ASSERT_TRUE(testing::foreignVoicesAvailable())
        << "needs festival's Czech, Finnish and Catalan voices (scripts/bootstrap)";
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    bool found = false;
    for (const auto& window : testing::fallbackWindows(testing::VoiceTable::foreign, 30, 4600)) {
        if (window.kind != "three voices" || window.cast != std::vector<int>{3, 0, 1}) continue;
        found = true;
        const auto labelled = diarizer.cluster(window.meeting.samples, 0, testing::speechSpans(window.meeting), 16000);
        // Milliseconds of each label over the woman's turns (speaker 0) and over the men's.
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> heard;
        for (const auto& span : labelled)
            for (const auto& turn : window.meeting.turns) {
                const auto both = std::min(span.endMs, turn.endMs) - std::max(span.startMs, turn.startMs);
                if (both <= 0) continue;
                (turn.speaker == 0 ? heard[span.label].first : heard[span.label].second) += both;
            }
        ASSERT_FALSE(heard.empty());
        const auto hers = std::max_element(
            heard.begin(), heard.end(), [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
        std::int64_t woman = 0, men = 0;
        for (const auto& [label, ms] : heard) {
            woman += ms.first;
            men += ms.second;
        }
        EXPECT_GE(double(hers->second.first), 0.8 * double(woman));
        EXPECT_LE(double(hers->second.second), 0.05 * double(men));
    }
    EXPECT_TRUE(found);
}

// The same on Gaussian frames: a slice the evidence keeps apart joins a group of four by its spread, one of the
// four lying farther from the rest than the slice from them all, unless the slice's pitched frames lie farther
// than loneApart from the group's: then that spread is no voice's own to judge it by.
TEST(SpeakerDiarizer, ASliceFarByItsPitchJoinsNoGroupByItsSpread) {
    const auto diarizer = AcousticWindowDiarizer::defaultDiarizer(nullptr);
    ASSERT_DOUBLE_EQ(diarizer.loneApart, 5);
    // Unit-Gaussian frames centred at (x, y, 0).
    auto framesAt = [](double x, double y) {
        auto m = unitFrames(x);
        const double mean[3] = {x, y, 0};
        for (std::size_t i = 0; i < 3; ++i) {
            m.sum[i] = m.frames * mean[i];
            for (std::size_t j = 0; j < 3; ++j)
                m.products[i * 3 + j] = m.frames * ((i == j ? 1 : 0) + mean[i] * mean[j]);
        }
        return m;
    };
    // The group's fourth slice 4 off along one axis, the last slice 2 off along another.
    const std::vector<VoiceFeatures::Moments> slices{framesAt(0, 0), framesAt(0.1, 0), framesAt(0.2, 0), framesAt(4, 0),
                                                     framesAt(0, 2)};
    const std::vector<int> start{0, 0, 0, 0, 4};
    struct Case {
        const char* what;
        std::optional<double> pitchedAt;  // the last slice's pitched frames' place; none: too few
        std::vector<int> keys;
    } cases[] = {
        {"near by its pitch: joins by the spread", 0, {0, 0, 0, 0, 0}},
        {"far by its pitch: kept apart", 40, {0, 0, 0, 0, 4}},
        {"no pitched frames: joins by the spread", std::nullopt, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<std::optional<VoiceFeatures::Moments>> pitched(4, unitFrames(0));
        pitched.push_back(c.pitchedAt ? std::optional(unitFrames(*c.pitchedAt)) : std::nullopt);
        EXPECT_EQ(diarizer.clusterByEvidence(slices, start, 1, {}, false, pitched), c.keys) << c.what;
    }
    EXPECT_EQ(diarizer.clusterByEvidence(slices, start), std::vector<int>(5, 0)) << "unpitched";
}

// A clean voice of a short window is a voice, however few of its pieces it keeps: the rule that
// drops a group keeping less than half of its own pieces is for recordings too long to cut their stretches,
// whose blends of several voices make groups of their own. Of the pitched table's three voices 2, 3 and 4
// in 30 s, one, clean, kept too few of its pieces followed through and was dropped: two speakers.
TEST(SpeakerDiarizerVoices, AVoiceOfAShortWindowKeepingFewOfItsPiecesIsKept) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    bool found = false;
    for (const auto& window : testing::fallbackWindows(testing::VoiceTable::pitched))
        if (window.kind == "three voices" && window.cast == std::vector<int>{2, 3, 4}) {
            found = true;
            const auto result = testing::score(
                window.meeting,
                diarizer.cluster(window.meeting.samples, 0, testing::speechSpans(window.meeting), 16000));
            EXPECT_EQ(result.clusters, 3u);
            EXPECT_LE(result.error, 0.25);
        }
    EXPECT_TRUE(found);
}

// What the echo canceller leaves of a turn that came back through the room (37-52 dB under the turn, as the
// finish cleans the microphone track) is not the voice's spectrum: the part the filter could not predict,
// floored by the suppressor. Read by its sounds it was a voice of its own: the pitched table's voice 5 got a
// second label for its residue, which the detector heard as one stretch with the turn after it. Speech that
// faint founds no speaker; a window of one voice whose every other turn is its residue stays one.
TEST(SpeakerDiarizerVoices, WhatTheEchoCancellerLeavesOfATurnIsNoVoiceOfItsOwn) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    int windows = 0;
    for (auto table : {testing::VoiceTable::pitched, testing::VoiceTable::level, testing::VoiceTable::heldOut})
        for (const auto& window : testing::lineWindows(table)) {
            if (window.line != testing::FallbackWindow::Line::everyOtherEchoResidue) continue;
            ++windows;
            const auto labelled =
                diarizer.cluster(window.meeting.samples, 0, testing::speechSpans(window.meeting), 16000);
            EXPECT_EQ(testing::score(window.meeting, labelled).clusters, 1u)
                << "voice " << window.cast[0] << " of table " << int(table);
        }
    EXPECT_EQ(windows, 14);
}

// Speech is faint against the loud end of what was heard, not against its single loudest frame: one knock
// on the microphone 30 dB over the talk made every turn faint, and every turn then took the knock's label.
// The finish hands the whole meeting over as one window, where one such moment is all it takes.
TEST(SpeakerDiarizerVoices, OneLoudKnockLeavesTheVoicesAroundItApart) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    int windows = 0;
    for (auto window : testing::fallbackWindows(testing::VoiceTable::pitched)) {
        if (window.cast.size() != 2 || window.line != testing::FallbackWindow::Line::clean) continue;
        // A call heard 20 dB under the table's level, where a knock stands 30 dB over the talk.
        for (float& x : window.meeting.samples) x *= 0.1f;
        const auto spans = testing::speechSpans(window.meeting);
        if (testing::score(window.meeting, diarizer.cluster(window.meeting.samples, 0, spans, 16000)).clusters != 2)
            continue;
        const auto& turn = window.meeting.turns.front();
        const auto at = std::size_t((turn.startMs + turn.endMs) / 2) * 16;
        for (std::size_t i = at; i < std::min(window.meeting.samples.size(), at + 320); ++i)
            window.meeting.samples[i] = (i % 2 ? 0.95f : -0.95f);
        EXPECT_EQ(testing::score(window.meeting, diarizer.cluster(window.meeting.samples, 0, spans, 16000)).clusters,
                  2u)
            << window.kind << ", voices " << window.cast[0] << " and " << window.cast[1];
        if (++windows == 3) break;
    }
    EXPECT_EQ(windows, 3);
}

// The windows of a held-out table that came out otherwise than the rest, one a line, for a failure message.
std::string listed(const std::vector<std::string>& windows) {
    std::string text;
    for (const auto& w : windows) text += "\n  " + w;
    return text;
}

// The fallback's 30-s windows of a second and a third synthesizer's voices, which no setting was chosen on:
// one voice alone, quieter or under noise every other turn, or every other turn only what the echo canceller
// left of it, stays one speaker; a woman and a man, two men are two; three voices are never one, nor more
// than three. (The pairs under noise: the benchmark's.)
TEST(SpeakerDiarizerVoices, KeepsOneHeldOutVoiceTogetherAndTellsHeldOutVoicesApartInLiveWindows) {
    ASSERT_TRUE(testing::fliteVoicesAvailable()) << "needs ffmpeg with its flite source (scripts/bootstrap)";
    ASSERT_TRUE(testing::festivalVoicesAvailable())
        << "needs festival and its kal, ked, pc and lp diphone voices (scripts/bootstrap)";
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    std::vector<std::string> merged;
    for (auto [what, table] :
         {std::pair{"flite", testing::VoiceTable::flite}, std::pair{"festival", testing::VoiceTable::festival}}) {
        auto windows = testing::fallbackWindows(table);
        for (auto& window : testing::lineWindows(table))
            if (window.line == testing::FallbackWindow::Line::everyOtherEchoResidue)
                windows.push_back(std::move(window));
        for (const auto& window : windows) {
            if (window.cast.size() == 2 && window.line != testing::FallbackWindow::Line::clean) continue;
            const auto labelled =
                diarizer.cluster(window.meeting.samples, 0, testing::speechSpans(window.meeting), 16000);
            const auto labels = testing::score(window.meeting, labelled).clusters;
            std::string cast;
            for (int v : window.cast) cast += " " + std::to_string(v);
            const std::string name = std::string(what) + ", " + window.kind + ":" + cast;
            if (window.cast.size() < 3) {
                EXPECT_EQ(labels, window.cast.size()) << name;
            } else if (labels < 2 && table == testing::VoiceTable::festival) {
                merged.push_back(name + ": " + std::to_string(labels) + " label");
            } else {
                EXPECT_GE(labels, 2u) << name;
                EXPECT_LE(labels, 3u) << name;
            }
        }
    }
    // Held out, so nothing was set for it: of festival's four threes, pc, lp and kal (the woman between two
    // men) come out as one speaker, although each pair of them is told apart.
    EXPECT_LE(merged.size(), 1u) << "three of festival's voices under one label:" << listed(merged);
}

// Noise that comes and goes (a fan, a keyboard) makes no voice two: a held-out voice (flite's, festival's)
// whose every other turn has white noise about 25 dB below it stays one speaker, seed after seed, and two voices with the
// noise in some of their turns stay two. Read down to 17 dB below a slice's loudest with no band floored,
// the voiceprints' summaries put a voice's noisy turns as far from its clean ones as from another voice.
// The woman's voice (slt) kept one turn apart, noise or not, while the frames' evidence alone decided: a
// lone turn fits itself far better than the rest of its voice does.
TEST(SpeakerDiarizerVoices, NoiseThatComesAndGoesMakesNoVoiceTwo) {
    ASSERT_TRUE(testing::fliteVoicesAvailable()) << "needs ffmpeg with its flite source (scripts/bootstrap)";
    ASSERT_TRUE(testing::festivalVoicesAvailable())
        << "needs festival and its kal, ked, pc and lp diphone voices (scripts/bootstrap)";
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    // About 25 dB below these voices.
    constexpr double noiseRms = 0.0056;
    auto labels = [&](testing::VoiceTable table, const std::vector<int>& cast, std::uint32_t seed, bool everyOther) {
        const auto meeting = testing::noisyTurnsMeeting(cast, seed, table, noiseRms, everyOther).meeting;
        return testing::score(meeting, diarizer.cluster(meeting.samples, 0, testing::speechSpans(meeting), 16000))
            .clusters;
    };
    struct Table {
        const char* what;
        testing::VoiceTable table;
        std::vector<int> voices;
    } tables[] = {{"flite", testing::VoiceTable::flite, {1, 2, 3}},
                  {"festival", testing::VoiceTable::festival, {0, 1, 2, 3}}};
    std::vector<std::string> split;
    for (const auto& table : tables) {
        for (int voice : table.voices)
            for (std::uint32_t seed : {1u, 2u, 3u}) {
                const std::string window =
                    std::string(table.what) + " voice " + std::to_string(voice) + ", seed " + std::to_string(seed);
                const auto found = labels(table.table, {voice}, seed, true);
                if (found != 1 && table.table == testing::VoiceTable::festival) {
                    split.push_back(window + ": " + std::to_string(found) + " labels");
                    EXPECT_LE(found, 2u) << window;
                } else {
                    EXPECT_EQ(found, 1u) << window;
                }
            }
        for (std::uint32_t seed : {1u, 2u})
            EXPECT_EQ(labels(table.table, {3, 2}, seed, false), 2u) << table.what << ", seed " << seed;
    }
    // Held out, so nothing was set for it: festival's kal is two speakers in one window (seed 3) of twelve.
    EXPECT_LE(split.size(), 1u) << "festival's voices split:" << listed(split);
}

}  // namespace
}  // namespace LorvanAudio

namespace LorvanAudio {
namespace {

// The voiceprints and the frames' moments of a call's speech spans, as the diarizer takes them.
struct DescribedCall {
    std::vector<VoiceFeatures::Moments> moments;
    std::vector<VoiceFeatures::Embedding> prints;
};
DescribedCall describe(const testing::VoiceMeeting& call, double minimumSeconds) {
    std::vector<std::span<const float>> slices;
    for (const auto& span : testing::speechSpans(call)) {
        if (double(span.endMs - span.startMs) / 1000 < minimumSeconds) continue;
        const auto from = std::size_t(span.startMs * 16),
                   to = std::min(call.samples.size(), std::size_t(span.endMs * 16));
        slices.push_back(std::span<const float>(call.samples).subspan(from, to - from));
    }
    std::vector<std::optional<VoiceFeatures::Moments>> moments;
    const auto prints = VoiceFeatures::voiceprints(slices, &moments);
    DescribedCall out;
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (moments[i] && prints[i]) {
            out.moments.push_back(*moments[i]);
            out.prints.push_back(*prints[i]);
        }
    return out;
}

// What `times` runs of the same speech add up to.
VoiceFeatures::Moments repeated(VoiceFeatures::Moments m, double times) {
    m.frames *= times;
    m.seconds *= times;
    for (double& v : m.sum) v *= times;
    for (double& v : m.products) v *= times;
    return m;
}

std::size_t groups(const std::vector<int>& keys) {
    return std::set<int>(keys.begin(), keys.end()).size();
}

// A call of the voices of one table.
struct TableCall {
    const char* what;
    testing::VoiceTable table;
    std::vector<int> cast;
    std::uint32_t seed = 1;
};

// A voice whose every other turn comes 12 dB quieter (a speaker leaning back, a second microphone) is one
// speaker: every window of eight 3.5-6-s turns of one voice of a synthesizer nothing was set on (flite's;
// kal16 gave two labels in one window of two; festival's diphone voices, all but one window) and of the
// call's espeak-ng voices; and the generator's
// one-voice meetings of three minutes, each turn at a level of its own from 0 to -12 dB, some under a fan
// or typing. The windows' turns are cut off mid-word: each quieter turn is quieter to its last sample.
// Its last millisecond left at the old level, a click 12 dB above the rest, had put one of flite's voices
// in two.
TEST(SpeakerDiarizerVoices, AVoiceWhoseTurnsComeQuieterIsOneSpeaker) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable() && testing::fliteVoicesAvailable())
        << "needs espeak-ng and ffmpeg with its flite source (scripts/bootstrap)";
    ASSERT_TRUE(testing::festivalVoicesAvailable())
        << "needs festival and its kal, ked, pc and lp diphone voices (scripts/bootstrap)";
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    auto labels = [&](const testing::VoiceMeeting& meeting) {
        return testing::score(meeting, diarizer.cluster(meeting.samples, 0, testing::speechSpans(meeting), 16000))
            .clusters;
    };
    struct Table {
        const char* what;
        testing::VoiceTable table;
        int voices;
    } tables[] = {{"flite", testing::VoiceTable::flite, testing::fliteVoices},
                  {"festival", testing::VoiceTable::festival, testing::festivalVoices},
                  {"espeak-ng call", testing::VoiceTable::call, 3}};
    const float gain = float(std::pow(10.0, -12.0 / 20));
    std::vector<std::string> split;
    for (const auto& table : tables)
        for (int voice = 0; voice < table.voices; ++voice)
            for (std::uint32_t seed : {1u, 2u, 3u}) {
                const std::string window =
                    std::string(table.what) + " voice " + std::to_string(voice) + ", seed " + std::to_string(seed);
                const auto level = testing::noisyTurnsMeeting({voice}, seed, table.table, 0, true).meeting;
                auto meeting = level;
                testing::alterEveryOtherTurn(meeting, std::nullopt, 12);
                std::size_t louder = 0;
                for (std::size_t k = 1; k < meeting.turns.size(); k += 2) {
                    const auto from = std::size_t(meeting.turns[k].startMs * 16);
                    const auto to = k + 1 < meeting.turns.size() ? std::size_t(meeting.turns[k + 1].startMs * 16)
                                                                 : meeting.samples.size();
                    for (std::size_t i = from; i < to; ++i)
                        louder += std::abs(meeting.samples[i] - gain * level.samples[i]) > 1e-6f;
                }
                EXPECT_EQ(louder, 0u) << window << ": samples of a quieter turn left at their level";
                const auto found = labels(meeting);
                if (found != 1 && table.table == testing::VoiceTable::festival) {
                    split.push_back(window + ": " + std::to_string(found) + " labels");
                    EXPECT_LE(found, 2u) << window;
                } else {
                    EXPECT_EQ(found, 1u) << window;
                }
            }
    // Held out, so nothing was set for it: festival's kal is two speakers in one window (seed 2) of twelve.
    // The second label holds its first quieter turn whole and three pieces of under a second cut inside the
    // next louder and quieter turns; its other quieter turns stay with the louder ones, so the level alone
    // does not part them.
    EXPECT_LE(split.size(), 1u) << "festival's voices split:" << listed(split);
    using testing::MeetingDraw;
    for (auto family : {MeetingDraw::Family::flite, MeetingDraw::Family::espeak})
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            const MeetingDraw draw{family, 1, 180, seed};
            EXPECT_EQ(labels(testing::drawnMeeting(draw).meeting()), 1u) << draw.description();
        }
}

// Where one voice follows another within a stretch the detector heard as one (every gap of these draws is
// shorter than its pause, some are overlaps), the names follow the voices: the speakers found are the
// voices, and at most a tenth of the speech is under another voice's name, in ten-minute draws of three
// voices of each family on seeds nothing was set on.
TEST(SpeakerDiarizerVoices, NamesFollowVoicesThatFollowEachOtherWithoutAPause) {
    using testing::MeetingDraw;
    ASSERT_TRUE(testing::meetingGeneratorAvailable(MeetingDraw::Family::espeak) &&
                testing::meetingGeneratorAvailable(MeetingDraw::Family::flite))
        << "needs espeak-ng and ffmpeg with its flite source (scripts/bootstrap)";
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    for (auto family : {MeetingDraw::Family::espeak, MeetingDraw::Family::flite}) {
        MeetingDraw draw{family, 3, 600, 401};
        draw.longestGap = 0.5;
        const auto drawn = testing::drawnMeeting(draw);
        const auto meeting = drawn.meeting();
        const auto score =
            testing::scoreDraw(drawn.truth, diarizer.cluster(meeting.samples, 0, testing::speechSpans(meeting), 16000));
        EXPECT_EQ(score.speakers, 3u) << draw.description();
        EXPECT_LE(score.mislabelled, 0.10)
            << draw.description() << ": the share of the speech under another voice's name";
    }
}

// A meeting whose voices do not change keeps its number of speakers however long it runs: the groups of
// four minutes of three voices, their speech heard thirty times over (two hours), are pooled as they are
// after four minutes, in the voices' own table and a second synthesizer's. Weighed on all of it, the
// evidence that one voice's groups differ grows with the meeting and keeps them apart.
TEST(SpeakerDiarizerVoices, TheVoicesOfALongMeetingArePooledAsInAShortOne) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable() && testing::fliteVoicesAvailable())
        << "needs espeak-ng and ffmpeg with its flite source (scripts/bootstrap)";
    const auto diarizer = AcousticWindowDiarizer::defaultDiarizer(nullptr);
    const TableCall calls[] = {{"espeak-ng call voices", testing::VoiceTable::call, {0, 1, 2}},
                               {"flite", testing::VoiceTable::flite, {0, 3, 2}}};
    for (const auto& call : calls) {
        const auto described = describe(testing::voiceMeeting(call.cast, 240, 1, call.table), diarizer.minimumDuration);
        const auto start = diarizer.cluster(described.prints, false);
        const auto fourMinutes = diarizer.clusterByEvidence(described.moments, start);
        EXPECT_EQ(groups(fourMinutes), 3u) << call.what;
        std::vector<VoiceFeatures::Moments> hours;
        for (const auto& m : described.moments) hours.push_back(repeated(m, 30));
        EXPECT_EQ(diarizer.clusterByEvidence(hours, start), fourMinutes) << call.what;
    }
}

// A call that plays its audio again (a recording looped) holds each turn many times over. Forty copies of
// a turn are no new evidence of its voice: a call of three voices heard forty times over is grouped as
// heard once, each copy with its original. Weighed forty times, the copies of a turn the evidence keeps
// apart (a lone slice, which then joins its voice) had stayed a group of their own, of no spread to
// measure a lone slice against, and ended a speaker too many.
TEST(SpeakerDiarizerVoices, ACallHeardOverAndOverIsGroupedAsHeardOnce) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable() && testing::fliteVoicesAvailable())
        << "needs espeak-ng and ffmpeg with its flite source (scripts/bootstrap)";
    const auto diarizer = AcousticWindowDiarizer::defaultDiarizer(nullptr);
    const TableCall calls[] = {{"espeak-ng call voices", testing::VoiceTable::call, {0, 1, 2}, 1},
                               {"espeak-ng call voices", testing::VoiceTable::call, {0, 1, 2}, 2},
                               {"flite", testing::VoiceTable::flite, {0, 3, 2}, 1}};
    constexpr std::size_t playings = 40;
    for (const auto& call : calls) {
        const std::string what = std::string(call.what) + ", seed " + std::to_string(call.seed);
        const auto described =
            describe(testing::voiceMeeting(call.cast, 180, call.seed, call.table), diarizer.minimumDuration);
        const std::size_t n = described.moments.size();
        const auto once = diarizer.clusterByEvidence(described.moments, diarizer.cluster(described.prints, false));
        DescribedCall looped;
        for (std::size_t r = 0; r < playings; ++r) {
            looped.moments.insert(looped.moments.end(), described.moments.begin(), described.moments.end());
            looped.prints.insert(looped.prints.end(), described.prints.begin(), described.prints.end());
        }
        const auto keys = diarizer.clusterByEvidence(looped.moments, diarizer.cluster(looped.prints, false));
        EXPECT_EQ(groups(keys), groups(once)) << what;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                ASSERT_EQ(keys[i] == keys[j], once[i] == once[j]) << what << ": slices " << i << " and " << j;
        for (std::size_t k = n; k < keys.size(); ++k) ASSERT_EQ(keys[k], keys[k % n]) << what << ": copy " << k;
    }
}

// The session hears a call from its stream's start, two seconds into the meeting: the track's first words
// are not in it, and its first slice comes shorter than the whole track's, or not at all. A long call's
// mixture trains on every few of its frames; counted across the slices as one run, those frames and the ones
// its components started at (evenly spaced through them) shifted with the first slice's and trained another
// mixture, which moved every other slice's voiceprint far enough to regroup the voices (espeak-ng's looped call 738 ended one speaker through the session, 58 % of its
// speech misnamed, and two read whole, 24 %; festival's 16 four and three). Three minutes of the call's
// voices played twenty times, some fifty thousand frames: cut short or left out, the first slice moved the
// others' voiceprints by some 0.7 of what parts two slices of the call (the median one); now by 0.01-0.12.
TEST(SpeakerDiarizerVoices, ALongCallsVoiceprintsDoNotHangOnItsFirstSlice) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    const auto call = testing::voiceMeeting({0, 1, 2}, 180, 1, testing::VoiceTable::call);
    std::vector<std::span<const float>> playing;
    for (const auto& span : testing::speechSpans(call)) {
        if (span.endMs - span.startMs < 3000) continue;
        const auto from = std::size_t(span.startMs * 16),
                   to = std::min(call.samples.size(), std::size_t(span.endMs * 16));
        playing.push_back(std::span<const float>(call.samples).subspan(from, to - from));
    }
    ASSERT_GE(playing.size(), 10u);
    constexpr std::size_t playings = 20;
    std::vector<std::span<const float>> whole;
    for (std::size_t r = 0; r < playings; ++r) whole.insert(whole.end(), playing.begin(), playing.end());
    const auto heard = VoiceFeatures::voiceprints(whole);
    std::vector<float> apart;
    for (std::size_t i = 0; i < playing.size(); ++i)
        for (std::size_t j = i + 1; j < playing.size(); ++j)
            if (heard[i] && heard[j]) apart.push_back(heard[i]->distance(*heard[j]));
    ASSERT_FALSE(apart.empty());
    std::nth_element(apart.begin(), apart.begin() + std::ptrdiff_t(apart.size() / 2), apart.end());
    const float typical = apart[apart.size() / 2];
    struct Late {
        const char* what;
        std::size_t cut;  // samples of the first slice not heard; all of them: no first slice
    };
    const Late lates[] = {{"its first second not heard", 16000}, {"its first slice not heard", whole.front().size()}};
    for (const auto& late : lates) {
        auto slices = whole;
        if (late.cut < slices.front().size()) slices.front() = slices.front().subspan(late.cut);
        else slices.erase(slices.begin());
        const auto prints = VoiceFeatures::voiceprints(slices);
        const std::size_t shift = whole.size() - slices.size();
        std::vector<float> moved;
        for (std::size_t k = 1; k < whole.size(); ++k) {
            ASSERT_EQ(bool(heard[k]), bool(prints[k - shift])) << late.what << ": slice " << k;
            if (heard[k]) moved.push_back(heard[k]->distance(*prints[k - shift]));
        }
        std::nth_element(moved.begin(), moved.begin() + std::ptrdiff_t(moved.size() / 2), moved.end());
        EXPECT_LE(moved[moved.size() / 2], 0.25f * typical)
            << late.what << ": how far the median voiceprint moved, against " << typical
            << " between two slices of the call";
    }
}

// A call that plays its audio again: one stretch of it, two turns the detector heard as one (a blend of two
// voices), is heard at the same place of every playing. Its forty copies lie at no distance from each other
// and far from every voice: the linkage gives them a group of their own, which counted once is one slice
// that the evidence cannot pool and that lies farther from every group than the group's own slices do. It
// had ended a speaker too many (flite's looped calls 8 and 9: four speakers). Three minutes of the call's
// espeak-ng voices, two turns of different voices joined into one stretch, played forty times. (A voice
// heard in one stretch alone is no blend and stays: ACallHeardOverAndOverIsGroupedAsHeardOnce, flite.)
TEST(SpeakerDiarizerVoices, OneStretchOfACallPlayedAgainIsNoVoiceOfItsOwn) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    const auto diarizer = AcousticWindowDiarizer::defaultDiarizer(nullptr);
    struct Case {
        std::uint32_t seed;
        std::size_t joined;  // the first of the two turns heard as one
    };
    for (const Case c : {Case{2, 1}, Case{2, 13}, Case{2, 16}}) {
        const std::string what = "seed " + std::to_string(c.seed) + ", turns " + std::to_string(c.joined) + " and " +
                                 std::to_string(c.joined + 1) + " as one stretch";
        const auto call = testing::voiceMeeting({0, 1, 2}, 180, c.seed, testing::VoiceTable::call);
        ASSERT_LT(c.joined + 1, call.turns.size());
        const auto& first = call.turns[c.joined];
        const auto& second = call.turns[c.joined + 1];
        ASSERT_NE(first.speaker, second.speaker) << what;
        std::vector<LorvanCore::SpeakerReconciler::Span> spans;
        for (const auto& span : testing::speechSpans(call)) {
            if (span.endMs > second.startMs && span.startMs < second.endMs && !spans.empty())
                spans.back().endMs = span.endMs;
            else spans.push_back(span);
        }
        // Each slice's voice, -1 for the blend.
        std::vector<std::span<const float>> slices;
        std::vector<int> voiceOf;
        for (const auto& span : spans) {
            if (double(span.endMs - span.startMs) / 1000 < diarizer.minimumDuration) continue;
            const auto from = std::size_t(span.startMs * 16),
                       to = std::min(call.samples.size(), std::size_t(span.endMs * 16));
            slices.push_back(std::span<const float>(call.samples).subspan(from, to - from));
            auto overlap = [&span](const auto& turn) {
                return std::max<std::int64_t>(0,
                                              std::min(span.endMs, turn.endMs) - std::max(span.startMs, turn.startMs));
            };
            int voice = -1;
            std::int64_t most = 0;
            for (const auto& turn : call.turns)
                if (overlap(turn) > most) {
                    most = overlap(turn);
                    voice = turn.speaker;
                }
            voiceOf.push_back(overlap(first) > 0 && overlap(second) > 0 ? -1 : voice);
        }
        ASSERT_EQ(std::count(voiceOf.begin(), voiceOf.end(), -1), 1) << what;
        std::vector<std::optional<VoiceFeatures::Moments>> moments;
        const auto prints = VoiceFeatures::voiceprints(slices, &moments);
        DescribedCall looped;
        std::vector<int> voices;
        for (int playing = 0; playing < 40; ++playing)
            for (std::size_t i = 0; i < slices.size(); ++i)
                if (moments[i] && prints[i]) {
                    looped.moments.push_back(*moments[i]);
                    looped.prints.push_back(*prints[i]);
                    voices.push_back(voiceOf[i]);
                }
        // Heard again, the groups are kept as two at the least (as the diarizer keeps them for such a call).
        const auto keys = diarizer.clusterByEvidence(looped.moments, diarizer.cluster(looped.prints, false), 2);
        EXPECT_EQ(groups(keys), 3u) << what;
        for (std::size_t i = 0; i < keys.size(); ++i)
            for (std::size_t j = i + 1; j < keys.size(); ++j)
                if (voices[i] >= 0 && voices[j] >= 0) {
                    ASSERT_EQ(keys[i] == keys[j], voices[i] == voices[j]) << what << ": slices " << i << " and " << j;
                }
    }
}

// A call that plays its audio again is, each copy counted once, a handful of turns a voice, and the
// evidence keeps two or three of a voice's turns apart from the rest of it as it keeps one: a voice is not
// one Gaussian. Forty copies of each, such a group is too few slices for a spread of its own and had ended
// a speaker too many (flite's looped calls 7 and 10: a voice's two stretches, forty copies each, kept apart
// by the evidence). Three minutes of three of flite's voices played forty times, the groups to start from
// the voices themselves but for two or three of one voice's turns, given a group of their own (two: four
// groups before; three the evidence pools back).
TEST(SpeakerDiarizerVoices, AFewTurnsOfAVoiceOfACallPlayedAgainAreNoVoiceOfTheirOwn) {
    ASSERT_TRUE(testing::fliteVoicesAvailable()) << "needs ffmpeg with its flite source (scripts/bootstrap)";
    const auto diarizer = AcousticWindowDiarizer::defaultDiarizer(nullptr);
    const auto call = testing::voiceMeeting({0, 3, 2}, 180, 2, testing::VoiceTable::flite);
    // The stretches of one turn each, and their voices.
    std::vector<std::span<const float>> slices;
    std::vector<int> voiceOf;
    for (const auto& span : testing::speechSpans(call)) {
        if (double(span.endMs - span.startMs) / 1000 < diarizer.minimumDuration) continue;
        std::vector<int> heard;
        for (const auto& turn : call.turns)
            if (std::min(span.endMs, turn.endMs) > std::max(span.startMs, turn.startMs)) heard.push_back(turn.speaker);
        if (heard.size() != 1) continue;
        const auto from = std::size_t(span.startMs * 16),
                   to = std::min(call.samples.size(), std::size_t(span.endMs * 16));
        slices.push_back(std::span<const float>(call.samples).subspan(from, to - from));
        voiceOf.push_back(heard[0]);
    }
    std::vector<std::optional<VoiceFeatures::Moments>> moments;
    VoiceFeatures::voiceprints(slices, &moments);
    std::vector<VoiceFeatures::Moments> once;
    std::vector<int> voices;
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (moments[i]) {
            once.push_back(*moments[i]);
            voices.push_back(voiceOf[i]);
        }
    struct Case {
        int voice;
        std::size_t apart;  // its last turns given a group of their own
    };
    for (const Case c : {Case{1, 2}, Case{1, 3}}) {
        const std::string what =
            "voice " + std::to_string(c.voice) + "'s last " + std::to_string(c.apart) + " turns apart";
        std::vector<int> start(once.size());
        std::map<int, int> firstOf;
        for (std::size_t i = 0; i < once.size(); ++i) start[i] = firstOf.emplace(voices[i], int(i)).first->second;
        std::size_t left = c.apart;
        for (std::size_t i = once.size(); i-- > 0 && left > 0;)
            if (voices[i] == c.voice) {
                --left;
                start[i] = -1 - c.voice;
            }
        ASSERT_EQ(left, 0u) << what;
        std::vector<VoiceFeatures::Moments> looped;
        std::vector<int> loopedStart, loopedVoices;
        for (int playing = 0; playing < 40; ++playing) {
            looped.insert(looped.end(), once.begin(), once.end());
            loopedStart.insert(loopedStart.end(), start.begin(), start.end());
            loopedVoices.insert(loopedVoices.end(), voices.begin(), voices.end());
        }
        const auto keys = diarizer.clusterByEvidence(looped, loopedStart, 2);
        EXPECT_EQ(groups(keys), 3u) << what;
        for (std::size_t i = 0; i < once.size(); ++i)
            for (std::size_t j = i + 1; j < once.size(); ++j)
                ASSERT_EQ(keys[i] == keys[j], loopedVoices[i] == loopedVoices[j])
                    << what << ": turns " << i << " and " << j;
    }
}

// Of a call heard again, two turns of a voice the linkage kept apart are, each copy counted once, too few
// slices for a spread of their own, and they join the group they lie near as a lone slice does, past the
// floor of two groups asked; held to it, they stay apart, a group to follow through. A call linked again
// whose group of both voices took them so had ended with one speaker (espeak-ng's two-voice 118 at 2 h
// through the session: 45 % under the other's name). Frames drawn from Gaussians: twenty sentences of two
// voices in one group, two of the first in another, each played forty times.
TEST(SpeakerDiarizer, AFewTurnsOfACallPlayedAgainJoinPastTheFloorUnlessHeldToIt) {
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(0, 1);
    std::vector<VoiceFeatures::Moments> once;
    std::vector<int> start;
    for (int i = 0; i < 22; ++i) {
        double mean[3];
        for (double& m : mean) m = 0.3 * gauss(random);
        mean[0] += i < 20 && i % 2 ? 3.0 : 0.0;
        once.push_back(drawnFrames(mean, {1, 1, 1}, 200, gauss, random));
        start.push_back(i < 20 ? 0 : 20);
    }
    std::vector<VoiceFeatures::Moments> looped;
    std::vector<int> loopedStart;
    for (int playing = 0; playing < 40; ++playing) {
        looped.insert(looped.end(), once.begin(), once.end());
        loopedStart.insert(loopedStart.end(), start.begin(), start.end());
    }
    const auto diarizer = AcousticWindowDiarizer::defaultDiarizer(nullptr);
    EXPECT_EQ(groups(diarizer.clusterByEvidence(looped, loopedStart, 2)), 1u) << "past the floor";
    EXPECT_EQ(diarizer.clusterByEvidence(looped, loopedStart, 2, {}, false, {}, true), loopedStart) << "held to it";
}

// The turns a repeating call's playings start at: where its first three turns come again, voice for voice
// and as long.
std::vector<std::size_t> playingsOf(const std::vector<testing::VoiceMeeting::Turn>& turns) {
    auto same = [&turns](std::size_t a, std::size_t b) {
        return turns[a].speaker == turns[b].speaker &&
               turns[a].endMs - turns[a].startMs == turns[b].endMs - turns[b].startMs;
    };
    std::vector<std::size_t> playings{0};
    for (std::size_t t = 1; t + 2 < turns.size(); ++t)
        if (same(0, t) && same(1, t + 1) && same(2, t + 2)) playings.push_back(t);
    return playings;
}

// The detector hears turns that follow each other closely as one stretch, a slice of several voices. The
// repeating call at half an hour: each playing opens with three voices a third of a second apart, heard as
// one stretch, and the first playing's a second later (a session that joined the call running), as the
// session's detector heard them. Counted once, the call is three minutes, too little for the hand-overs to
// judge; the two blends had stayed a group of their own, no single voice, and ended a speaker too many.
TEST(SpeakerDiarizerVoices, TurnsHeardAsOneStretchMakeNoVoiceOfTheirOwn) {
    ASSERT_TRUE(testing::meetingGeneratorAvailable(testing::MeetingDraw::Family::espeak))
        << "needs espeak-ng (scripts/bootstrap)";
    const auto drawn = testing::drawnMeeting(testing::repeatingCall(1800));
    const auto meeting = drawn.meeting();
    const auto& turns = meeting.turns;
    ASSERT_GE(turns.size(), 6u);
    const auto playings = playingsOf(turns);
    ASSERT_GE(playings.size(), 10u);
    ASSERT_LT(turns[1].startMs - turns[0].endMs, 500);
    ASSERT_LT(turns[2].startMs - turns[1].endMs, 500);
    std::vector<LorvanCore::SpeakerReconciler::Span> spans;
    for (const auto& span : testing::speechSpans(meeting)) {
        const bool joined = std::any_of(playings.begin(), playings.end(), [&](std::size_t t) {
            return span.endMs > turns[t].startMs && span.startMs < turns[t + 2].endMs;
        });
        if (!joined) spans.push_back(span);
    }
    for (std::size_t t : playings) spans.push_back({"", turns[t].startMs + (t == 0 ? 1200 : 0), turns[t + 2].endMs});
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.startMs < b.startMs; });
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    const auto score = testing::scoreDraw(drawn.truth, diarizer.cluster(meeting.samples, 0, spans, 16000));
    EXPECT_EQ(score.speakers, 3u);
    EXPECT_LE(score.mislabelled, 0.02) << "the share of the speech under another voice's name";
}

// A three-minute call played over and over (half an hour of espeak-ng's voices unless asked otherwise),
// through the fallback.
testing::DrawScore scoreLoopedCall(int voices, std::uint32_t seed, double seconds = 1800,
                                   testing::MeetingDraw::Family family = testing::MeetingDraw::Family::espeak) {
    testing::MeetingDraw draw{family, voices, seconds, seed};
    draw.loopSeconds = 180;
    const auto drawn = testing::drawnMeeting(draw);
    const auto meeting = drawn.meeting();
    AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    return testing::scoreDraw(drawn.truth, diarizer.cluster(meeting.samples, 0, testing::speechSpans(meeting), 16000));
}

// A looped call that should end with its voices' number, at most `mislabelled` of it under another's name.
struct LoopedCall {
    int voices;
    std::uint32_t seed;
    double seconds;
    testing::MeetingDraw::Family family;
    double mislabelled = 0.02;
};

void expectVoicesKept(const LoopedCall& c) {
    ASSERT_TRUE(testing::meetingGeneratorAvailable(c.family))
        << "needs espeak-ng, flite, festival and its Czech, Finnish and Catalan voices (scripts/bootstrap)";
    const auto score = scoreLoopedCall(c.voices, c.seed, c.seconds, c.family);
    EXPECT_EQ(score.speakers, std::size_t(c.voices)) << "seed " << c.seed;
    EXPECT_LE(score.mislabelled, c.mislabelled) << "seed " << c.seed << ": the share of the speech under another voice's name";
}

// A call that plays three minutes again and again is, each copy counted once, three minutes of speech,
// most of its slices blends of two or three voices (turns the detector hears as one stretch; only slices
// of three seconds or more are described), read by their loudest frames, some fifteen a second. Two voices
// alike in their sounds (seed 705's first and third) are then too few frames apart for the evidence even
// where the slices are pure (about 200 frames a voice): it had pooled the linkage's groups into one
// speaker. Kept as two groups at least, the pieces followed through part the one holding both by pitch.
// One voice's call heard again is as scarce: its two groups, kept apart, had stayed two speakers (seed 901:
// 14 % of its speech under a second name), though the pitch rule parted neither. So had seed 1015's two
// groups of its sentences, which the evidence kept apart, pooling them only weighed as a cut's sides, their
// runs 0.003 apart in ln pitch: half an hour of it had ended with two speakers, 14 % under the second name
// (two hours through the session, 49 %). Linked again, such groups may hand over as two voices do all the
// same (45 minutes of seed 989: 11 shared stretches, 2.0 changes each, runs of 4.4 s, 0.008 apart in ln
// pitch), and had ended with two speakers, 41 % under the second name. Read by turns, one voice's turns may
// link into two such groups too, which hand over as two voices do (two hours of flite's seed 2002: 9 shared
// stretches, 1.0 changes each, 0.011 apart in ln pitch), and it had ended with two speakers, 45 % under the
// second name. Two voices alike in their
// sounds but not in pitch (seed 706's first two) had been pooled into one group and stayed one speaker
// (31 % under another's name): parted by pitch, their runs explain 0.81 of their spread, under the 0.85 a
// call heard once needs, while one voice's runs of such a call explain up to 0.89; heard again, it is the
// hand-overs between the parts, and how far apart their pitches lie, that tell two voices from one. One
// voice's parts may hand over as two voices' do (ten minutes of flite's seed 7: its lower voice's parts
// shared four stretches, changing into each other in two of them), but they lay 0.034 apart in ln pitch,
// under a semitone, and the call had ended with three speakers (17 % under another's name). Seeds 705's
// and 706's two voices pooled into one group part 0.46 and 0.24 apart. A run of the voice holding both may
// be both, one answering the other without a pause the detector hears, its pitch between theirs: festival's
// seed 17 pools its second and third voices, and read whole (two hours) 9 of their 25 runs were so, their
// pitches explaining 0.78 of their spread, under the bar (the voices' own turns 0.93). At 25 minutes it had
// ended with two speakers, 30 % of the speech under another's name.
TEST(SpeakerDiarizerVoices, ACallPlayedAgainKeepsTheVoicesItsFewFramesCannotPart) {
    using Family = testing::MeetingDraw::Family;
    for (const auto& c : {LoopedCall{3, 705, 1800, Family::espeak}, LoopedCall{3, 706, 1800, Family::espeak},
                          LoopedCall{1, 901, 1800, Family::espeak}, LoopedCall{1, 1015, 1800, Family::espeak},
                          LoopedCall{1, 989, 2700, Family::espeak}, LoopedCall{2, 7, 600, Family::flite},
                          LoopedCall{3, 17, 1500, Family::festival}, LoopedCall{1, 2002, 7200, Family::flite}})
        expectVoicesKept(c);
}

// A voice of short turns holds no floor of four seconds: ten minutes of flite's seed 2, whose second voice
// answers in 3.1 s on average, pooled it with the first, and their runs' pitches parted the two cleanly
// (0.97 of their spread, twelve shared stretches, 1.3 changes each), but the second part's runs lasted
// 3.65 s: two speakers, 29 % of the speech under another's name. A part that short whose pitch lies within
// a semitone of another voice is that voice's runs left among the parted voice's turns: two hours of
// espeak-ng's seed 214 part such runs of its second voice off its first, 0.015 from the second's pitch,
// and ten minutes of it, parted so, had ended with four speakers (19 %). Nor need such a voice hold the
// floor where the call read by turns finds it beside the two its first reading found: 90 minutes of
// espeak-ng's seed 875, its second voice's runs 3.6 s long and 0.083 from the third's pitch, had ended
// with two speakers (31 %). But a third voice of short turns near another in pitch sounds like neither: its
// frames lie farther from that voice than from the part it was parted from, and are no runs of that voice.
// Ten minutes of flite's seeds 85 and 89, such a part 0.055 and 0.040 in ln pitch from another voice, had
// ended with two speakers (26 % under another's name).
TEST(SpeakerDiarizerVoices, ACallPlayedAgainPartsAVoiceOfShortTurnsByPitch) {
    using Family = testing::MeetingDraw::Family;
    for (const auto& c : {LoopedCall{3, 2, 600, Family::flite, 0.02}, LoopedCall{3, 214, 600, Family::espeak, 0.10},
                          LoopedCall{3, 875, 5400, Family::espeak, 0.05}, LoopedCall{3, 85, 600, Family::flite},
                          LoopedCall{3, 89, 600, Family::flite}})
        expectVoicesKept(c);
}

// Two hours of a three-minute call are forty copies of each turn, and the linkage's groups of them may leave
// one voice's few distinct turns in groups of two or three, none with a spread of its own: festival's seed 80
// left its second voice in three (9-18 s of distinct speech each, their frames better told apart than
// pooled), which no other group could join, and ended with five speakers (13 % under another's name); the
// first two of them lie 1.17 apart, under the widest spread of a voice's own slices (2.05). The last of those
// groups, two turns heard forty times, then kept 1.5-s runs of that voice's pieces as a speaker of its own;
// so did one turn of flite's seed 2000's first voice (a fourth speaker, 8 %). A voice whose group holds turns
// enough for a spread of its own is no such speaker however short its runs: espeak-ng's seed 946, its slowest
// voice's group of nine turns followed in runs of 1.6 s (a neighbour's Gaussian as near its pieces), had lost
// that voice and ended with two speakers (15 minutes: 20 % under another's name).
TEST(SpeakerDiarizerVoices, ACallPlayedAgainPoolsAVoiceLeftInGroupsOfAFewTurns) {
    using Family = testing::MeetingDraw::Family;
    for (const auto& c : {LoopedCall{3, 80, 7200, Family::festival}, LoopedCall{3, 2000, 7200, Family::flite, 0.05},
                          LoopedCall{3, 946, 900, Family::espeak}})
        expectVoicesKept(c);
}

// Where a call heard again read by turns finds a voice beside the two its first reading found, the voice
// parted from the others' group stands as the pitch rule keeps a part: its runs longer than two seconds, and
// short of the floor only where its pitch lies a semitone or more from the other's. Six stretches, each a
// run of 6 s handing over to one of 3 s.
TEST(SpeakerDiarizerVoices, AVoiceOfShortTurnsFoundByTurnsStandsOnlyApartInPitch) {
    const VoiceRules rules;
    struct Case {
        double apart;  // ln pitch between the two voices' pieces
        bool byPitch;
        bool two;
    };
    for (const auto& c : {Case{0.083, false, false}, Case{0.083, true, true}, Case{0.03, true, false}}) {
        VoicePieces pieces;
        pieces.heardAgain = true;
        std::vector<int> pieceVoice;
        for (int s = 0; s < 6; ++s) {
            pieces.stretchStart.push_back(pieceVoice.size());
            for (int p = 0; p < 18; ++p) {
                const int voice = p < 12 ? 0 : 1;
                pieceVoice.push_back(voice);
                pieces.pitch.push_back(float(4.4 + voice * c.apart + 0.001 * (p % 3)));
            }
        }
        pieces.stretchStart.push_back(pieceVoice.size());
        EXPECT_EQ(handOverAsTwo(pieces, pieceVoice, 0, 1, rules, c.byPitch), c.two)
            << c.apart << " apart, by pitch " << c.byPitch;
    }
}

// Two voices answering each other inside a call's stretches hand over more often than a parting's parts may;
// kept apart by pitch, they are two where each holds runs the rules keep and they lie a semitone apart. Six
// stretches, each four runs taking turns (three changes a stretch).
TEST(SpeakerDiarizerVoices, VoicesAnsweringEachOtherInAStretchStandApartInPitchWhateverTheirChanges) {
    const VoiceRules rules;
    struct Case {
        double apart;  // ln pitch between the two voices' pieces
        int run;       // pieces of each run
        bool heardAgain;
        bool two;
    };
    for (const auto& c : {Case{0.11, 6, true, true}, Case{0.03, 6, true, false}, Case{0.11, 3, true, false},
                          Case{0.11, 6, false, false}}) {
        VoicePieces pieces;
        pieces.heardAgain = c.heardAgain;
        std::vector<int> pieceVoice;
        for (int s = 0; s < 6; ++s) {
            pieces.stretchStart.push_back(pieceVoice.size());
            for (int p = 0; p < 4 * c.run; ++p) {
                const int voice = (p / c.run) % 2;
                pieceVoice.push_back(voice);
                pieces.pitch.push_back(float(4.4 + voice * c.apart + 0.001 * (p % 3)));
            }
        }
        pieces.stretchStart.push_back(pieceVoice.size());
        EXPECT_FALSE(handOverAsTwo(pieces, pieceVoice, 0, 1, rules, true)) << "too many changes for a parting";
        EXPECT_EQ(keptApartInPitch(pieces, pieceVoice, 0, 1, rules), c.two)
            << c.apart << " apart, runs of " << c.run << " pieces, heard again " << c.heardAgain;
    }
}

// Each copy counted once, a turn of a call played again that the evidence keeps apart from its voice is one
// slice, heard at the same place of every playing, and it lies farther from its voice than the voice's own
// turns lie from the rest of it: ten minutes of espeak-ng's seed 767 (a turn of its second voice) and half
// an hour of its seed 772 (of its third) had ended with four speakers, 5.6 % and 4.4 % of the speech under
// another voice's name, the turn's Gaussian taking a part of its voice's pieces. Apart from its voice, such
// a turn is a cut of that voice's speech at the turn's ends: weighed as a cut's sides are, the evidence pools
// the two, and their runs part by pitch no better than one voice's do. A turn whose copy one playing cut
// otherwise (festival's seed 2003: 3.66 s of its first voice, and its copy in the twelfth playing, read
// apart) is two slices but one turn all the same: two hours of it had ended with four speakers (3.6 %).
// Even weighed as a cut's sides the evidence may keep such a turn apart, and it is one voice with the group
// it costs least beside unless pitch parts them: 90 minutes of the foreign voices' two-voice seed 79 (a 9-s
// turn of its second voice, 1.7 times its voice's spread from it) had ended with three speakers (15 %).
TEST(SpeakerDiarizerVoices, ACallPlayedAgainPoolsATurnTheEvidenceKeptApart) {
    using Family = testing::MeetingDraw::Family;
    for (const auto& c : {LoopedCall{3, 767, 600, Family::espeak}, LoopedCall{3, 772, 1800, Family::espeak},
                          LoopedCall{3, 2003, 7200, Family::festival}, LoopedCall{2, 79, 5400, Family::foreign}})
        expectVoicesKept(c);
}

// Two or three turns of one voice the evidence keeps apart from the rest of it are a group of too few turns
// for a spread of their own, and followed through they stay a voice beside it: two hours of espeak-ng's
// seed 281 (three turns, 23 s of distinct speech, a quarter of its second voice's), flite's seed 66 and
// festival's seed 95 (that group beside a voice the pitch rule parted) had ended with three speakers, 14 %,
// 20 % and 9 % of the speech under the third name. The group's runs lie 0.016-0.042 in ln pitch from its
// voice's and never hand over to them as two voices do; the calls' two voices lie 0.24-1.23 apart. A third
// voice whose turns the evidence mostly reads under the other groups is not such a group's: two hours of
// festival's three-voice seed 78 hold a group of fewer than four turns, its runs 0.021 in ln pitch from a
// voice's, under which only 39 % of the third voice was read; pooled, the call had ended with two speakers,
// 17 % under another's name.
TEST(SpeakerDiarizerVoices, ACallPlayedAgainPoolsAGroupOfAFewTurnsOfOneVoiceIntoIt) {
    using Family = testing::MeetingDraw::Family;
    for (const auto& c : {LoopedCall{2, 281, 7200, Family::espeak}, LoopedCall{2, 66, 7200, Family::flite},
                          LoopedCall{2, 95, 7200, Family::festival}, LoopedCall{3, 78, 7200, Family::festival}})
        expectVoicesKept(c);
}

// Of three voices or more, each read again from the pieces it was followed to, two of one voice (its sentences
// the groups told apart, or a group of blends read as one of the voices it blends) lie within a semitone in pitch
// and share few stretches, as two voices alike in pitch that a third speaks between do: the hand-overs cannot
// tell them, but the evidence pools their pieces weighed as a cut's sides. Two hours of festival's seed 79 and of
// espeak-ng's seed 864 had ended with four speakers, 14.6 % and 9.4 % of the speech under another's name (half an
// hour of either was right).
TEST(SpeakerDiarizerVoices, ACallPlayedAgainPoolsTwoVoicesOfOneVoicesSentences) {
    using Family = testing::MeetingDraw::Family;
    for (const auto& c : {LoopedCall{3, 79, 7200, Family::festival}, LoopedCall{3, 864, 7200, Family::espeak}})
        expectVoicesKept(c);
}

// The two groups the floor keeps are one voice only where their runs part by pitch no better than one
// voice's do. Seed 730's two en-gb voices (pitch 26 and 37) are pooled into one group, the Scottish voice
// apart in pitch is the other, and the pitch rule parts neither: the two voices' runs' pitches explain
// 0.96 of their spread, one voice's two groups of such a call 0.19-0.56 (seeds 901, 904, 914). Made one
// voice, the call had ended with one speaker, 64 % of its speech under another's name. The two voices
// pooled into one group stay one.
TEST(SpeakerDiarizerVoices, ACallPlayedAgainKeepsTwoGroupsApartInPitchApart) {
    ASSERT_TRUE(testing::meetingGeneratorAvailable(testing::MeetingDraw::Family::espeak))
        << "needs espeak-ng (scripts/bootstrap)";
    const auto score = scoreLoopedCall(3, 730);
    EXPECT_GE(score.speakers, 2u);
    EXPECT_LE(score.mislabelled, 0.35) << "the share of the speech under another voice's name";
}

// Heard again, a call's slices are blends of the stretches the detector heard as one, and two voices alike
// in their sounds and pitch (seed 717's) made one group of the two the call ended with: two speakers, 23 %
// of the speech under another voice's name. Read as its few minutes are, each stretch cut where its voice
// changes and the turns linked one by one, it finds three, whose third hands over to the voice it came from.
// A call of two voices read so may find a third as well (seed 9's: one voice's turns told apart, which share
// two stretches and never hand over): it stays two.
// The third voice found need not hold the floor where its runs lie a semitone from the other's in pitch, as a
// part of a parting by pitch need not: a quarter of an hour of the foreign voices' seed 70 and half an hour of
// flite's seed 63 find theirs, whose runs last 3.0 s and 3.3-3.5 s on average, 0.16 and 0.79 in ln pitch from
// the voice they were pooled with, and had ended with two speakers, 26 % and 25 % of the speech under another
// voice's name.
// Nor need two voices hand over in the stretches a call heard again asks where a third speaks between them and
// they share too few: an hour of espeak-ng's seed 2015 finds its third voice so, and had ended with two
// speakers, 28 % of the speech under another voice's name.
TEST(SpeakerDiarizerVoices, ACallPlayedAgainIsReadTurnByTurnWhereItsThirdVoiceHandsOver) {
    using Family = testing::MeetingDraw::Family;
    for (const auto& c : {LoopedCall{3, 717, 1800, Family::espeak}, LoopedCall{2, 9, 1800, Family::espeak},
                          LoopedCall{3, 70, 900, Family::foreign, 0.05}, LoopedCall{3, 63, 1800, Family::flite, 0.05},
                          LoopedCall{3, 2015, 3600, Family::espeak}})
        expectVoicesKept(c);
}

// A slice of a call heard again that holds a hand-over the detector heard no pause in gives its group the other
// voice's frames of that turn, and every playing brings them back: a quarter of an hour of flite's seed 84 had
// 13 % of its speech under another voice's name, festival's seed 85 2.2 %, the same seconds each playing. Each
// voice read again from the pieces it was followed to, they go to the voice that speaks them.
TEST(SpeakerDiarizerVoices, ACallPlayedAgainReadsEachVoiceFromThePiecesItSpeaks) {
    using Family = testing::MeetingDraw::Family;
    for (const auto& c : {LoopedCall{3, 84, 900, Family::flite}, LoopedCall{3, 85, 900, Family::festival}})
        expectVoicesKept(c);
}

// A third voice found by reading a call's turns stands only where it hands over as a voice does both as
// followed and with each voice read again from its own pieces. Judged only as read again, flite's seed 64
// (some 5 s of one voice's turns each playing, which as followed did not hand over as two) took a fifth of
// the call and ended with three speakers, 23 % misnamed; espeak-ng's seed 219, judged only as followed, had
// ended with three, 16 %. Flite's shows it from 90 minutes, espeak-ng's only at two hours.
TEST(SpeakerDiarizerVoices, ACallPlayedAgainKeepsAThirdVoiceOfItsTurnsOnlyWhereBothReadingsDo) {
    using Family = testing::MeetingDraw::Family;
    for (const auto& c : {LoopedCall{2, 64, 5400, Family::flite}, LoopedCall{2, 219, 7200, Family::espeak}})
        expectVoicesKept(c);
}

// Forty minutes of a three-minute call of two voices alike in their sounds (seed 5 of festival's voices
// reading English in Czech, Finnish and Catalan): its parts, copies of some twenty slices, link into one
// group, which the evidence cannot part, and the call had ended with one speaker, 45 % of its speech under
// the other's name. Linked again as a short recording's slices are, the two voices are two groups the
// evidence keeps apart.
// The linkage may find two groups that are one to the evidence all the same (seed 15 of flite's two
// voices, seventy minutes: at two hours 26 slices, each copy counted once, and 2 apart from them, too few
// for a spread of their own, which join the rest as a lone slice does): the call had ended with one
// speaker, 36 % of its speech under the other's name. Linked again, its two voices lie apart in pitch,
// but one of them holds the floor for 2.9 s a run, too short for the hand-over test a relinked call's
// voices stand by (which one voice's relinked groups may pass): judged by pitch, they stay two.
// Linked again, the two groups may be ones the evidence would pool, and had been taken for one voice's
// sentences (seed 135 of espeak-ng's, half an hour: one speaker, 46 %): they stay two where their voices hand
// over and lie a semitone apart in pitch, the part of one voice the pitch rule takes off the other group
// pooled with it. Where they do not stand so (seed 146, a quarter of an hour: one speaker, 42 %), the call
// is followed through as one group, whose runs the pitch rule may still part.
// Two voices half a semitone apart in pitch, most of the call's stretches holding both (seed 165, a quarter
// of an hour: the groups linked again are blends, their runs 0.012 apart in ln pitch; two hours: 0.029, under
// the semitone two relinked groups must part by) are no parting to the pitch rule, and the call had ended with
// one speaker, 44 % of its speech under the other's name. Read by turns, its stretches cut where their voice
// changes, the two voices hand over as two do: 0.4 %.
// Read by turns, the cuts undone may leave two groups all the same that the evidence would pool, one voice
// unless pitch parts them: seed 200's two voices, under a semitone apart (0.055 in ln pitch, their runs
// explaining 0.61 of their spread), had ended as one speaker, 49 % of its speech under the other's name, at
// half an hour and at two hours. With every cut kept, the evidence keeps its two groups apart: 0.4 % at half
// an hour, 4.6 % at two.
// Or two groups the evidence keeps apart, one of them a turn or two of a voice whose other turns the blends
// took: forty minutes of seed 272's two voices (their runs 0.021 apart in ln pitch at two hours, most of the
// stretches holding both) had ended as one speaker, 49 % of its speech under the other's name, the undone
// cuts' groups 247 slices of both voices and 14 of the second's (two turns). With every cut kept, its groups
// are the voices: 0.3 %.
TEST(SpeakerDiarizerVoices, ALongCallPlayedAgainThatLinksIntoOneGroupIsLinkedAgain) {
    using Family = testing::MeetingDraw::Family;
    struct Case {
        std::uint32_t seed;
        double seconds;
        Family family;
        double mislabelled;  // at most
    };
    for (const auto& c : {Case{5, 2400, Family::foreign, 0.02}, Case{15, 4200, Family::flite, 0.10},
                          Case{135, 1800, Family::espeak, 0.10}, Case{146, 900, Family::espeak, 0.15},
                          Case{165, 900, Family::espeak, 0.02}, Case{200, 1800, Family::espeak, 0.02},
                          Case{272, 2400, Family::espeak, 0.02}}) {
        ASSERT_TRUE(testing::meetingGeneratorAvailable(c.family))
            << "needs espeak-ng, flite, festival and its Czech, Finnish and Catalan voices (scripts/bootstrap)";
        const auto score = scoreLoopedCall(2, c.seed, c.seconds, c.family);
        EXPECT_EQ(score.speakers, 2u) << "seed " << c.seed;
        EXPECT_LE(score.mislabelled, c.mislabelled)
            << "seed " << c.seed << ": the share of the speech under another voice's name";
    }
}

// The detector hears two turns as one stretch through a pause shorter than its own, and a long call's parts,
// cut at even lengths, then hold both voices: two hours of espeak-ng's seed 271 (a three-minute call of two
// voices played forty times) had half of its hand-overs inside a stretch (614 of 1227, 0.32-0.60 s of
// silence) and 48 % of its parts blends, which chained the two voices into one group: one speaker, 48 %
// under the other's name (at an hour and a half, two). Cut where the stretches pause, its parts are its
// turns, which link into two groups the evidence keeps apart. One voice's turns so cut link into groups it
// pools, or only when linked again: seed 989, whose runs hand over as 271's two voices do, stays one.
// Cut so, two hours of seed 315's turns still linked into one group (41 of 1267 parts blends) and parted
// only linked again, into two groups the evidence keeps apart, their runs 0.062 apart in ln pitch: it had
// stayed one speaker, 49 % under the other's name. Seed 1050's one voice parts so too, but its two hand
// over as one voice's and lie not apart in pitch: it stays one. Seed 319's cut turns made two groups, each
// one voice's, and a third of one of the second's turns heard forty times, which the reading pools: it had
// stayed one speaker, 49 % misnamed, its voices' runs 0.28 apart in ln pitch.
TEST(SpeakerDiarizerVoices, ALongCallOfOneGroupIsReadAgainWithItsPartsCutAtPauses) {
    using Family = testing::MeetingDraw::Family;
    for (const auto& c : {LoopedCall{2, 271, 7200, Family::espeak}, LoopedCall{1, 989, 7200, Family::espeak},
                          LoopedCall{2, 315, 7200, Family::espeak}, LoopedCall{1, 1050, 7200, Family::espeak},
                          LoopedCall{2, 319, 7200, Family::espeak}})
        expectVoicesKept(c);
}

// The blends of a long call's parts may as well leave one voice in several groups of its sentences: two hours
// of espeak-ng's seed 322 left its lower voice in groups of 3, 4 and 6 turns (their runs 0.003-0.028 apart in
// ln pitch, the other voice 0.16 above them), and as the two larger each hold turns enough for a spread of
// their own, no rule pooled them: four speakers, 28 % of the speech under another's name. Pitch reads the
// three as one voice, and the turns cut at pauses link into the two voices. Only the two hours show it: half
// an hour to an hour and a half of the call end with two speakers.
TEST(SpeakerDiarizerVoices, ALongCallWhoseVoiceIsLeftInGroupsOfItsSentencesIsReadAgainAtPauses) {
    expectVoicesKept(LoopedCall{2, 322, 7200, testing::MeetingDraw::Family::espeak});
}

// Read as two voices, a call heard again may hold a third in one of them, two voices whose stretches mostly
// hold both: espeak-ng's seed 982 (three voices, a three-minute call played again) had two thirds of its
// parts blends of its first two, whose runs the pitch rule would not part (0.71 of their spread, short of the
// 0.78 a call heard again asks), and ended with two speakers, 38 % of the speech under another's name. Its
// turns cut at pauses link into three groups the evidence keeps apart, the third parting one of the first
// reading's two voices, each two of them handing over as two. Seventeen and a half minutes show it, as two
// hours do (ten minutes and half an hour end with three; a quarter of an hour still ends with two, its cut
// turns linking into five groups, two of them a few turns each). Seed 2001's two so found answer each other
// inside the stretches, 3.2 changes a shared stretch, more than a parting's parts may make, but lie 0.11
// apart in ln pitch, runs of 3.0 and 3.6 s: a quarter of an hour (and two hours) had ended with two
// speakers, 26-27 % of the speech under another's name.
TEST(SpeakerDiarizerVoices, ALongCallOfTwoVoicesIsReadAgainWithItsPartsCutAtPausesForAThird) {
    using Family = testing::MeetingDraw::Family;
    for (const auto& c : {LoopedCall{3, 982, 1050, Family::espeak}, LoopedCall{3, 2001, 900, Family::espeak, 0.05}})
        expectVoicesKept(c);
}

// Of a call heard again, the evidence weighs its groups before the turns it left alone join them, and the
// joins may leave one voice in two groups it would pool: two hours of flite's seed 44 (a three-minute call
// played forty times) left its second voice's turns in groups of 77 s and 44 s that the evidence, asked
// again, pools (by 21), and it had ended with three speakers, 13 % of its speech under the third name.
TEST(SpeakerDiarizerVoices, ACallPlayedAgainPoolsTheGroupsItsLoneTurnsLeave) {
    ASSERT_TRUE(testing::meetingGeneratorAvailable(testing::MeetingDraw::Family::flite)) << "needs flite (scripts/bootstrap)";
    const auto score = scoreLoopedCall(2, 44, 7200, testing::MeetingDraw::Family::flite);
    EXPECT_EQ(score.speakers, 2u);
    EXPECT_LE(score.mislabelled, 0.02) << "the share of the speech under another voice's name";
}

// The detector may cut a call that plays its audio again otherwise in one playing than in the next (two
// turns heard as one stretch, say): no slice of one cutting is then a copy of one of the other, and the
// call had been taken for one heard once, with more speech than it holds (a judged 2-h draw, seed 741:
// 251 s where 180 s are played; five speakers, 23 % of its speech under another voice's name). Half an
// hour of espeak-ng's voices, a three-minute call played over and over, every other playing heard with
// each pair of its stretches as one: seed 705's had ended with one speaker (60 %).
TEST(SpeakerDiarizerVoices, ACallPlayedAgainIsHeardAgainHoweverItsPlayingsAreCut) {
    ASSERT_TRUE(testing::meetingGeneratorAvailable(testing::MeetingDraw::Family::espeak))
        << "needs espeak-ng (scripts/bootstrap)";
    for (std::uint32_t seed : {705u, 741u}) {
        testing::MeetingDraw draw{testing::MeetingDraw::Family::espeak, 3, 1800, seed};
        draw.loopSeconds = 180;
        const auto drawn = testing::drawnMeeting(draw);
        const auto meeting = drawn.meeting();
        const auto& turns = meeting.turns;
        ASSERT_GE(turns.size(), 6u);
        std::vector<std::int64_t> playingStart;
        for (std::size_t t : playingsOf(turns)) playingStart.push_back(turns[t].startMs);
        ASSERT_GE(playingStart.size(), 8u) << "seed " << seed;
        auto playing = [&playingStart](std::int64_t ms) {
            return std::upper_bound(playingStart.begin(), playingStart.end(), ms) - playingStart.begin() - 1;
        };
        std::vector<LorvanCore::SpeakerReconciler::Span> spans;
        bool joinNext = false;
        for (const auto& span : testing::speechSpans(meeting)) {
            const bool odd = playing(span.startMs) % 2 == 1;
            if (odd && joinNext && !spans.empty() && playing(spans.back().startMs) == playing(span.startMs)) {
                spans.back().endMs = span.endMs;
                joinNext = false;
            } else {
                spans.push_back(span);
                joinNext = odd;
            }
        }
        AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
        const auto score = testing::scoreDraw(drawn.truth, diarizer.cluster(meeting.samples, 0, spans, 16000));
        EXPECT_EQ(score.speakers, 3u) << "seed " << seed;
        EXPECT_LE(score.mislabelled, 0.10) << "seed " << seed << ": the share of the speech under another voice's name";
    }
}

// Ten minutes of a three-minute call the detector cuts two ways in turn, playing after playing: each
// cutting's stretches are copies only of their own, so the stretches summed to more speech than the call
// holds heard once (seed 783: 308 s where its slices hold 187 s) and its voices' hand-overs were weighed
// as a call heard once's are. Two voices the evidence kept apart, trading runs of some two seconds, were
// pooled into one the pitch rule could not part again: two speakers, 30 % of the speech under another
// voice's name. Two voices pooled so are the pitch rule's to part anew, and where it does, that stands:
// seed 57's two groups were one voice and the other with the blends of both, and kept apart, 17 % of the
// speech went under the other voice's name where parted anew 0.3 % does.
TEST(SpeakerDiarizerVoices, ACallPlayedAgainPoolsTwoVoicesOnlyWherePitchPartsThemAnew) {
    ASSERT_TRUE(testing::meetingGeneratorAvailable(testing::MeetingDraw::Family::espeak))
        << "needs espeak-ng (scripts/bootstrap)";
    for (const auto& [voices, seed] : {std::pair{3, 783u}, std::pair{2, 57u}}) {
        const auto score = scoreLoopedCall(voices, seed, 600);
        EXPECT_EQ(score.speakers, std::size_t(voices)) << "seed " << seed;
        EXPECT_LE(score.mislabelled, 0.10) << "seed " << seed << ": the share of the speech under another voice's name";
    }
}

// A voice heard only in short runs, each following another voice's turn without a pause the detector
// hears (a listener putting in a word): three of the call table's voices, the third saying the first 2.5 s
// of its turns right after every other turn of the second, the conversation played ten times. Every stretch
// the third voice speaks in is a blend of it and the second voice; their group, followed through, gives its
// pieces of the second voice to the second voice and keeps the third's, under half of its own. Taken for a
// blend of voices it had been dropped, its pieces going to the others: two speakers (seed 6, 6.1 % under
// another name) or a third found again by pitch with 5.9 % of the speech under another name (seed 4).
TEST(SpeakerDiarizerVoices, AVoiceHeardOnlyBesideAnotherOfACallPlayedAgainIsAVoice) {
    ASSERT_TRUE(testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    using Turn = testing::VoiceMeeting::Turn;
    constexpr std::int64_t perMs = 16, wordMs = 2500, pauseMs = 900, joinedMs = 100;
    for (std::uint32_t seed : {4u, 6u}) {
        const auto base = testing::voiceMeeting({0, 1, 2}, 300, seed, testing::VoiceTable::call);
        std::vector<Turn> words;
        for (const auto& turn : base.turns)
            if (turn.speaker == 2 && turn.endMs - turn.startMs >= wordMs) words.push_back(turn);
        ASSERT_FALSE(words.empty());
        testing::VoiceMeeting once;
        auto append = [&](const Turn& from, std::int64_t ms, std::int64_t after) {
            once.samples.resize(once.samples.size() + std::size_t(after * perMs), 0.0f);
            const auto at = std::int64_t(once.samples.size()) / perMs;
            once.samples.insert(once.samples.end(), base.samples.begin() + from.startMs * perMs,
                                base.samples.begin() + (from.startMs + ms) * perMs);
            once.turns.push_back({at, at + ms, from.speaker});
        };
        std::size_t second = 0, word = 0;
        for (const auto& turn : base.turns) {
            if (turn.speaker == 2) continue;
            append(turn, turn.endMs - turn.startMs, pauseMs);
            if (turn.speaker == 1 && second++ % 2 == 1) append(words[word++ % words.size()], wordMs, joinedMs);
            if (once.turns.back().endMs > 180'000) break;
        }
        once.samples.resize(once.samples.size() + std::size_t(pauseMs * perMs), 0.0f);
        const auto spansOnce = testing::speechSpans(once);
        const auto playingMs = std::int64_t(once.samples.size()) / perMs;
        testing::VoiceMeeting call;
        std::vector<LorvanCore::SpeakerReconciler::Span> spans;
        for (std::int64_t playing = 0; playing < 10; ++playing) {
            call.samples.insert(call.samples.end(), once.samples.begin(), once.samples.end());
            for (auto turn : once.turns) {
                turn.startMs += playing * playingMs;
                turn.endMs += playing * playingMs;
                call.turns.push_back(turn);
            }
            for (auto span : spansOnce) {
                span.startMs += playing * playingMs;
                span.endMs += playing * playingMs;
                spans.push_back(span);
            }
        }
        AcousticWindowDiarizer diarizer(AcousticWindowDiarizer::defaultDiarizer(nullptr));
        const auto score = testing::score(call, diarizer.cluster(call.samples, 0, spans, 16000));
        EXPECT_EQ(score.clusters, 3u) << "seed " << seed;
        EXPECT_LE(score.error, 0.05) << "seed " << seed << ": the share of the speech under another voice's name";
    }
}

// A voice's runs at two pitches (one voice saying some sentences higher, or two voices alike in their
// sounds) are parted in two only where the parts hand over to each other in the stretches they share, as
// two voices do. One voice's runs share a stretch only with another voice between them; parted by its
// pitch alone, it had become two speakers. Five-second runs of 50-frame pieces drawn from Gaussians:
// voices A and B apart in their sounds, A's runs half low, half high. A call heard again plays each
// stretch many times, each copy counting a fraction of it: four stretches the parts shared, heard forty
// times each, had counted a hair under the four the rule asks of a call heard again, and two voices alike
// stayed one. A group of clicks between a voice's words hands over to it often enough to be pooled into it;
// the one voice left is still parted by its pitch (two voices alike had ended as one). A stretch cut short by
// the call's ends (its stream begun late, or stopped) is heard once, yet is one playing as the others are:
// counted as heard once, two such stretches where one voice's pitches hand over weighed as much as all the
// playings of two, and made the voice two.
TEST(VoiceChanges, PartsOfOnePitchEachAreTwoVoicesOnlyWhereTheyHandOver) {
    struct Case {
        const char* what;
        // Runs of each stretch: 0 A low, 1 A high, 2 B, 3 a click (a run of two pieces, no pitch).
        std::vector<std::vector<int>> stretches;
        std::size_t voices;
        // Empty: ten rounds of the stretches, each heard once. Else one round, stretch i played
        // copies[i % size] times, as a call that loops its audio plays it.
        std::vector<std::size_t> copies;
        // Stretches of such a call heard once, after its playings: turns cut short by its ends.
        std::vector<std::vector<int>> once = {};
    };
    const std::vector<std::vector<int>> oneVoice = {{0}, {2}, {1}, {0, 2, 1}, {2}, {1, 2, 0}, {0}, {2, 1}};
    const std::vector<std::vector<int>> twoVoices = {{0}, {2}, {1}, {0, 1}, {2}, {1, 0}, {0}, {2, 1}};
    auto withTwoMore = [](std::vector<std::vector<int>> stretches) {
        stretches.push_back(stretches[3]);
        stretches.push_back(stretches[5]);
        return stretches;
    };
    // Enough speech heard once for the hand-overs to count.
    auto fourTimes = [](const std::vector<std::vector<int>>& stretches) {
        std::vector<std::vector<int>> out;
        for (int i = 0; i < 4; ++i) out.insert(out.end(), stretches.begin(), stretches.end());
        return out;
    };
    const Case cases[] = {
        {"one voice at two pitches, another voice between its runs", oneVoice, 2, {}},
        {"two voices alike, handing over to each other", twoVoices, 3, {}},
        {"heard forty times: one voice at two pitches, another voice between its runs", withTwoMore(oneVoice), 2, {40}},
        {"heard forty times: two voices alike, handing over in four stretches", withTwoMore(twoVoices), 3, {40}},
        {"heard forty-one times: two voices alike, handing over in four stretches", withTwoMore(twoVoices), 3, {41}},
        {"heard twenty and twenty-one times: two voices alike, handing over in four stretches",
         withTwoMore(twoVoices),
         3,
         {20, 21}},
        {"heard forty-one times: two voices alike, handing over in two stretches only", twoVoices, 2, {41}},
        {"heard forty times: one voice at two pitches, its first and last turns cut short handing over",
         oneVoice,
         2,
         {40},
         {{0, 1}, {1, 0}}},
        {"heard forty times: two voices alike handing over, clicks between their words pooled into them",
         fourTimes({{0, 3, 0, 3, 0}, {1}, {0, 1}, {1, 3, 1, 3, 1}, {0}, {1, 0}, {0, 3, 0}, {0, 1}, {1, 0}, {1, 3, 1}}),
         2,
         {40}},
    };
    for (const auto& c : cases) {
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0, 1);
        VoicePieces pieces;
        auto piece = [&](int run) {
            const double mean[3] = {run == 2 ? 3.0 : 0.0, run == 3 ? 3.0 : 0.0, run == 1 ? 1.0 : -1.0};
            pieces.moments.push_back(drawnFrames(mean, {1, 1, 0.3}, 50, noise, random));
            pieces.pitch.push_back(run == 3 ? std::numeric_limits<float>::quiet_NaN()
                                            : float(run == 1 ? 5.3 + 0.01 * noise(random) : 5.0 + 0.01 * noise(random)));
        };
        std::vector<int> runOf;  // per piece
        for (int round = 0; round < (c.copies.empty() ? 10 : 1); ++round)
            for (const auto& stretch : c.stretches) {
                pieces.stretchStart.push_back(pieces.moments.size());
                for (int run : stretch)
                    for (int p = 0; p < (run == 3 ? 2 : 10); ++p) {
                        piece(run);
                        runOf.push_back(run);
                    }
            }
        if (!c.copies.empty()) {
            // The same frames again, playing after playing, each stretch as often as it is heard.
            const auto moments = pieces.moments;
            const auto pitch = pieces.pitch;
            const auto start = pieces.stretchStart;
            const auto runs = runOf;
            auto heard = [&c](std::size_t stretch) { return c.copies[stretch % c.copies.size()]; };
            pieces.moments.clear();
            pieces.pitch.clear();
            pieces.stretchStart.clear();
            runOf.clear();
            const std::size_t playings = *std::max_element(c.copies.begin(), c.copies.end());
            for (std::size_t playing = 0; playing < playings; ++playing)
                for (std::size_t s = 0; s < start.size(); ++s) {
                    if (playing >= heard(s)) continue;
                    const std::size_t to = s + 1 < start.size() ? start[s + 1] : moments.size();
                    pieces.stretchStart.push_back(pieces.moments.size());
                    pieces.stretchCopies.push_back(heard(s));
                    pieces.moments.insert(pieces.moments.end(), moments.begin() + std::ptrdiff_t(start[s]),
                                          moments.begin() + std::ptrdiff_t(to));
                    pieces.pitch.insert(pieces.pitch.end(), pitch.begin() + std::ptrdiff_t(start[s]),
                                        pitch.begin() + std::ptrdiff_t(to));
                    runOf.insert(runOf.end(), runs.begin() + std::ptrdiff_t(start[s]),
                                 runs.begin() + std::ptrdiff_t(to));
                }
            for (const auto& stretch : c.once) {
                pieces.stretchStart.push_back(pieces.moments.size());
                pieces.stretchCopies.push_back(1);
                for (int run : stretch)
                    for (int p = 0; p < 10; ++p) {
                        piece(run);
                        runOf.push_back(run);
                    }
            }
            pieces.heardAgain = true;
        }
        pieces.stretchStart.push_back(pieces.moments.size());
        // The clustering's groups: A's runs together, B's (or the clicks) apart.
        VoiceFeatures::Moments a, b;
        for (std::size_t p = 0; p < runOf.size(); ++p) (runOf[p] >= 2 ? b : a) += *pieces.moments[p];
        pieces.groups = {a, b};
        const auto followed = followVoices(pieces, VoiceRules{});
        const bool clicks = std::any_of(runOf.begin(), runOf.end(), [](int run) { return run == 3; });
        EXPECT_EQ(followed.voices, c.voices) << c.what;
        EXPECT_EQ(followed.parted, c.voices == (clicks ? 2u : 3u)) << c.what;
    }
}

// How many playings a stretch counts for: its copies; of a call heard again, a stretch heard once at its
// ends (a turn cut short where the call's stream began or stopped) as many as most stretches, but one heard
// once amid the playings, speech of its own, once.
TEST(VoiceChanges, AStretchHeardOnceCountsAsAPlayingOnlyAtACallsEnds) {
    VoicePieces pieces;
    pieces.stretchCopies = {1, 1, 40, 40, 1, 38, 40, 40, 40, 0};
    const std::vector<std::size_t> heardAgain{40, 40, 40, 40, 1, 38, 40, 40, 40, 40},
        heardOnce{1, 1, 40, 40, 1, 38, 40, 40, 40, 1};
    for (const bool again : {true, false}) {
        pieces.heardAgain = again;
        std::vector<std::size_t> counted;
        for (std::size_t s = 0; s < pieces.stretchCopies.size(); ++s) counted.push_back(pieces.copies(s));
        EXPECT_EQ(counted, again ? heardAgain : heardOnce) << (again ? "heard again" : "heard once");
    }
}

// Of a call heard again, one voice's turns may follow through as two voices apart in their sounds (two
// sentence sets said each its own way) that hand over seldom, beside the other voice: three voices, none of
// which the pitch rule parts, and no two apart in pitch as the pitch test asks of two. Those whose runs lie
// within a semitone in pitch are one voice to it: a two-voice call (espeak-ng's seed 98 from 5200 s on: the
// higher voice's two parts at 5.53 and 5.51 in ln pitch, the lower at 4.33) had ended with one speaker, 48 %
// of its speech under the other's name. Three groups of 50-frame pieces, each run five seconds, a round of
// nine stretches heard forty times.
TEST(VoiceChanges, OfThreeVoicesHeardAgainThoseOfOnePitchAreOneToThePitch) {
    struct Case {
        const char* what;
        double pitch[3];  // ln pitch of each group's runs
        bool two;         // pooled to two voices apart in pitch
    };
    const Case cases[] = {
        {"two groups at one pitch, a third higher", {5.0, 5.3, 5.0}, true},
        {"three pitches a semitone apart or more", {5.0, 5.3, 5.6}, false},
        {"all three within a semitone", {5.0, 5.02, 5.04}, false},
    };
    const std::vector<std::vector<int>> round = {{0, 1}, {2, 1}, {1, 0}, {1, 2}, {0}, {2}, {1}, {0, 1, 2}, {2, 1, 0}};
    for (const auto& c : cases) {
        std::vector<int> groupOf;  // per piece
        std::vector<VoiceFeatures::Moments> groups(3);
        auto pieces = playedAgain(round, 40, [&](VoicePieces& drawn, std::size_t playing, int group,
                                                 std::normal_distribution<double>& noise, std::mt19937& same) {
            for (int p = 0; p < 10; ++p) {
                const double mean[3] = {group == 2 ? 3.0 : 0.0, 0.0, group == 1 ? 1.0 : -1.0};
                const auto m = drawnFrames(mean, {1, 1, 0.3}, 50, noise, same);
                if (playing == 0) groups[std::size_t(group)] += m;
                drawn.moments.push_back(m);
                drawn.pitch.push_back(float(c.pitch[group] + 0.005 * noise(same)));
                groupOf.push_back(group);
            }
        });
        pieces.groups = groups;
        const auto followed = followVoices(pieces, VoiceRules{});
        ASSERT_EQ(followed.voices, 3u) << c.what << ": the case needs three voices followed, none parted";
        EXPECT_FALSE(followed.parted) << c.what;
        ASSERT_EQ(followed.twoByPitch.empty(), !c.two) << c.what;
        if (!c.two) continue;
        const auto voice = oneVoiceEach(groupOf, followed.twoByPitch);
        ASSERT_TRUE(voice) << c.what << ": each group one voice";
        EXPECT_EQ(voice->at(0), voice->at(2)) << c.what << ": the two groups at one pitch are one voice";
        EXPECT_NE(voice->at(0), voice->at(1)) << c.what;
    }
}

// Of a call heard again whose groups the evidence pools into one, the floor keeps two for the pitch rule, and it
// may part the second into two voices alike in their sounds: the first is then one of those two unless pitch
// tells it from both. Two-voice flite 35 (2 h), the first group a few turns of its higher voice, the parted
// group the lower voice and the rest of the higher one's turns, had ended with three speakers, 15 % of the
// speech under another's name. Groups of 50-frame pieces, five-second runs: the first group's sounds apart, the
// second's two voices alike but for their pitch; a round of eight stretches heard forty times.
TEST(VoiceChanges, OfAGroupKeptBesideOnePartedByPitchTheVoiceOfThePartItDoesNotPartFrom) {
    struct Case {
        const char* what;
        double first;  // ln pitch of the first group's runs; the parted group's voices 5.0 and 5.3
        bool pooled;
    };
    const Case cases[] = {
        {"the first group at the higher part's pitch", 5.3, true},
        {"the first group at a pitch of its own", 5.7, false},
    };
    // 0: the first group; 1 and 2, the second group's lower and higher voices.
    const std::vector<std::vector<int>> round = {{0, 1}, {1, 2}, {2, 1}, {0}, {1, 2, 1}, {2, 1}, {1, 0}, {2, 1, 2}};
    for (const auto& c : cases) {
        std::vector<int> runOf;  // per piece
        std::vector<VoiceFeatures::Moments> groups(2);
        auto pieces = playedAgain(round, 40, [&](VoicePieces& drawn, std::size_t playing, int run,
                                                 std::normal_distribution<double>& noise, std::mt19937& same) {
            const double pitch = (run == 0 ? c.first : run == 1 ? 5.0 : 5.3) + 0.03 * noise(same);
            for (int p = 0; p < 10; ++p) {
                const double mean[3] = {run == 0 ? 3.0 : 0.0, 0.0, run == 1 ? -1.0 : 1.0};
                const auto m = drawnFrames(mean, {1, 1, 0.3}, 50, noise, same);
                if (playing == 0) groups[run == 0 ? 0 : 1] += m;
                drawn.moments.push_back(m);
                drawn.pitch.push_back(float(pitch + 0.005 * noise(same)));
                runOf.push_back(run);
            }
        });
        pieces.groups = groups;
        const auto followed = followVoices(pieces, VoiceRules{});
        ASSERT_TRUE(followed.parted) << c.what << ": the case needs the second group parted";
        ASSERT_EQ(followed.voices, 3u) << c.what;
        ASSERT_EQ(followed.pooledAfterParting.empty(), !c.pooled) << c.what;
        if (!c.pooled) continue;
        const auto voice = oneVoiceEach(runOf, followed.pooledAfterParting);
        ASSERT_TRUE(voice) << c.what << ": each run's voice one voice";
        EXPECT_EQ(voice->at(0), voice->at(2)) << c.what << ": the first group is the higher part's voice";
        EXPECT_NE(voice->at(0), voice->at(1)) << c.what;
    }
}

// Of three voices read from their own pieces, two that cost less than nothing to pool are one voice where their
// runs lie within a semitone in pitch, and never two voices of a call apart so; the pooling stops at two voices.
// Pieces of 50 frames: X at 4.9 in ln pitch, Y a second voice by the case, Z far from both in sound and pitch
// (5.4); a round of eight stretches heard forty times. The cost: the two sets' divergence less one.
TEST(VoiceChanges, TwoVoicesOfOneSoundAndPitchArePooledWhileThreeAreLeft) {
    struct Case {
        const char* what;
        double yPitch, ySound, zSound;  // Y's ln pitch, Y's and Z's first mean coefficient (X's 0)
        std::size_t voices;
        bool xWithY;
    };
    const Case cases[] = {
        {"Y X's sound 0.02 from its pitch", 4.92, 0, 4, 2, true},
        {"Y X's sound a semitone and more from its pitch", 5.0, 0, 4, 3, false},
        {"Y a sound of its own 0.02 from X's pitch", 4.92, 4, 8, 3, false},
        {"Y and Z both X's sound and pitch", 4.92, 0, 0, 2, false},
    };
    const std::vector<std::vector<int>> round = {{0, 2}, {1, 2}, {2, 0}, {1}, {0, 2, 1}, {2, 1}, {0}, {2, 0}};
    for (const auto& c : cases) {
        std::vector<int> voiceOf;  // per piece: 0 X, 1 Y, 2 Z
        auto pieces = playedAgain(round, 40, [&](VoicePieces& drawn, std::size_t, int run,
                                                 std::normal_distribution<double>& noise, std::mt19937& same) {
            const double pitch = run == 0 ? 4.9 : run == 1 ? c.yPitch : c.zSound == 0 ? 4.91 : 5.4;
            for (int p = 0; p < 10; ++p) {
                const double mean[3] = {run == 0 ? 0.0 : run == 1 ? c.ySound : c.zSound, 0.0, 0.0};
                drawn.moments.push_back(drawnFrames(mean, {1, 1, 1}, 50, noise, same));
                drawn.pitch.push_back(float(pitch + 0.005 * noise(same)));
                voiceOf.push_back(run);
            }
        });
        auto pieceVoice = voiceOf;
        poolSentencesOfOneVoice(pieces, pieceVoice, VoiceRules{},
                                [](const VoiceFeatures::Moments& a, const VoiceFeatures::Moments& b) {
                                    return divergence(a, b, a.logDeterminant(), b.logDeterminant()) - 1;
                                });
        EXPECT_EQ(std::set<int>(pieceVoice.begin(), pieceVoice.end()).size(), c.voices) << c.what;
        // Three of one sound and pitch read as two: which pieces each takes is chance.
        if (c.zSound == 0) continue;
        const auto voice = oneVoiceEach(voiceOf, pieceVoice);
        ASSERT_TRUE(voice) << c.what << ": each drawn voice one voice";
        EXPECT_EQ(voice->at(0) == voice->at(1), c.xWithY) << c.what;
        EXPECT_NE(voice->at(1), voice->at(2)) << c.what;
    }
}

// Of a call heard again, some of one voice's runs may sound like another group's voices: that group's runs
// then part by pitch into those voices' and the runs left among them, a part that hands over as one voice
// with the voice it is (whose pitch it shares) and fails the test of two. Given to that voice, the rest is
// parted anew. Espeak-ng's three-voice seed 815 (2 h) had ended with two speakers, 37 % of its speech under
// another's name: voices at 4.73 and 4.81 in ln pitch in one group, with a third of the third voice's runs
// (5.38). Pieces of 50 frames; X and Y alike in their sounds, Z's runs pure or mixed with pieces (in runs of
// four and two) that sound like X and Y; a round of 26 stretches heard twenty times.
TEST(VoiceChanges, AVoicesRunsLeftInAnotherGroupGoToItAndTheRestIsPartedAnew) {
    struct Case {
        const char* what;
        bool withY;
        std::size_t voices;
    };
    const Case cases[] = {
        {"two voices alike in one group, the third's runs left among theirs", true, 3},
        {"one voice in the group, the other's runs left among its own", false, 2},
    };
    // Runs: 0 X, 1 Y (X's where it is not drawn), 2 Z, 3 Z mixed with pieces that sound like X and Y.
    const std::vector<std::vector<int>> some = {{0, 1}, {2, 0}, {3},    {1, 2},    {0, 3},    {1, 0, 2}, {3, 1},
                                                {2},    {0, 2}, {2, 1}, {1, 2, 0}, {2, 0, 1}, {1, 0}};
    std::vector<std::vector<int>> round;
    for (int i = 0; i < 2; ++i) round.insert(round.end(), some.begin(), some.end());
    for (const auto& c : cases) {
        std::vector<int> voiceOf;  // per piece: 0 X, 1 Y, 2 Z
        VoiceFeatures::Moments near, z;
        auto pieces = playedAgain(round, 20, [&](VoicePieces& drawn, std::size_t playing, int run,
                                                 std::normal_distribution<double>& noise, std::mt19937& same) {
            const int voice = run == 1 && !c.withY ? 0 : std::min(run, 2);
            // Z's mixed run: three of its own, four like X and Y, three, two, three.
            const std::string alike = run == 3 ? "000111100011000" : "0000000000";
            for (const char piece : alike) {
                const bool like = piece == '1';
                const double apart[3] = {-1.0, 1.0, 0.0};  // X's, Y's and Z's third coefficient
                const double mean[3] = {voice == 2 && !like ? 3.0 : 0.0, 0.0, apart[voice]};
                const auto m = drawnFrames(mean, {1, 1, 0.3}, 50, noise, same);
                if (playing == 0) (voice == 2 && !like ? z : near) += m;
                drawn.moments.push_back(m);
                const double pitch = voice == 2 ? 5.6 : voice == 1 ? 5.08 : 5.0;
                drawn.pitch.push_back(float(pitch + 0.005 * noise(same)));
                voiceOf.push_back(voice);
            }
        });
        pieces.groups = {near, z};
        const auto followed = followVoices(pieces, VoiceRules{});
        EXPECT_EQ(followed.voices, c.voices) << c.what;
        // Each true voice mostly one followed voice, none shared by two.
        std::map<int, std::map<int, int>> held;  // true voice -> followed voice -> pieces
        for (std::size_t p = 0; p < voiceOf.size(); ++p) ++held[voiceOf[p]][followed.pieceVoice[p]];
        std::set<int> named;
        for (const auto& [voice, by] : held) {
            const auto most =
                std::max_element(by.begin(), by.end(), [](auto a, auto b) { return a.second < b.second; });
            int all = 0;
            for (const auto& [k, n] : by) all += n;
            EXPECT_GE(most->second, 0.95 * all) << c.what << ": voice " << voice;
            EXPECT_TRUE(named.insert(most->first).second) << c.what << ": voice " << voice << " shares a name";
        }
    }
}

// Copies are the same frames played again, read at boundaries a frame or two apart; two turns of one voice
// are not copies, however alike their lengths.
TEST(VoiceCopies, CopiesAreTheSameFramesAndNothingElse) {
    auto moments = [](double frames, double level) {
        VoiceFeatures::Moments m;
        m.frames = frames;
        m.seconds = frames / 100;
        m.sum.assign(3, 0);
        m.products.assign(9, 0);
        for (std::size_t k = 0; k < 3; ++k) m.sum[k] = frames * (level + 0.1 * double(k));
        return m;
    };
    const std::vector<VoiceFeatures::Moments> sets{
        moments(300, 0.5),    // 0
        moments(302, 0.505),  // 1: 0 again, two frames longer
        moments(300, 0.9),    // 2: as long as 0, other frames
        moments(400, 0.5),    // 3: 0's mean, a third longer
        moments(0, 0),        // 4: no frames
        moments(301, 0.502),  // 5: 0 again
        moments(0, 0),        // 6: no frames
    };
    std::vector<const VoiceFeatures::Moments*> of;
    for (const auto& m : sets) of.push_back(&m);
    EXPECT_EQ(copiesOf(of, 0.03), (std::vector<std::size_t>{0, 0, 2, 3, 4, 0, 6}));
    EXPECT_TRUE(copiesOf({}, 0.03).empty());
}

// A call that plays 30 s again and again, read as frames of 10 ms whose coefficients follow the playing;
// the slices cut one way in some playings and another in others. A slice is heard again where its moments
// moved back one playing lie in slices heard before; the seconds of the sets that are their own first copy
// are then one playing's speech, however the playings were cut. Where the audio does not repeat, or its
// earlier playing was not heard there, nothing is a copy that copiesOf() does not find.
TEST(VoiceCopies, ACallPlayedAgainIsHeardAgainHoweverItIsCut) {
    constexpr double period = 30;
    using Cutting = std::vector<std::pair<double, double>>;  // within a playing
    const Cutting one{{0, 5}, {5.2, 11}, {11.3, 18}, {18.4, 24}, {24.2, 29.5}};
    const Cutting joined{{0, 11}, {11.3, 24}, {24.2, 29.5}};  // pairs of stretches heard as one
    const Cutting shortFirst{{0, 3}, {5.2, 11}, {11.3, 18}, {18.4, 24}, {24.2, 29.5}};
    const Cutting longFirst{{0, 5}, {5.2, 11}, {11.3, 24}, {24.2, 29.5}};
    struct Case {
        const char* what;
        std::vector<const Cutting*> playings;
        bool repeats;     // the audio plays again (or each playing is new)
        double distinct;  // seconds of the sets that are their own first copy
    };
    const double speech = 5 + 5.8 + 6.7 + 5.6 + 5.3;
    const std::vector<Case> cases{
        {"one cutting", {&one, &one, &one, &one, &one, &one}, true, speech},
        {"every other playing joined", {&one, &joined, &one, &joined, &one, &joined}, true, speech},
        {"joined from the fourth playing", {&one, &one, &one, &joined, &joined, &joined}, true, speech},
        {"joined first", {&joined, &one, &joined, &one, &joined, &one}, true, 11 + 12.7 + 5.3},
        // The first turn heard in part at first: the rest of it is heard first in the second playing.
        {"heard in part first", {&shortFirst, &one, &one, &one}, true, speech + 3},
        {"one playing cut otherwise", {&one, &one, &longFirst, &one, &one}, true, speech},
        {"no repeats", {&one, &joined, &one, &joined, &one, &joined}, false, 3 * (speech + 11 + 12.7 + 5.3)},
    };
    // Three coefficients a frame, following the time within a playing (or the time itself).
    auto read = [](double from, double to, bool repeats) -> std::optional<VoiceFeatures::Moments> {
        VoiceFeatures::Moments m;
        m.sum.assign(3, 0);
        m.products.assign(9, 0);
        for (auto frame = std::llround(from * 100); frame < std::llround(to * 100); ++frame) {
            const double t = repeats ? std::fmod(double(frame) / 100, period) : double(frame) / 100;
            const double x[3] = {std::sin(0.7 * t), std::cos(1.3 * t), std::sin(0.23 * t + 1)};
            for (std::size_t i = 0; i < 3; ++i) {
                m.sum[i] += x[i];
                for (std::size_t j = 0; j < 3; ++j) m.products[i * 3 + j] += x[i] * x[j];
            }
            m.frames += 1;
        }
        m.seconds = m.frames / 100;
        if (!(m.frames > 0)) return std::nullopt;
        return m;
    };
    for (const auto& c : cases) {
        std::vector<std::pair<double, double>> spans;
        for (std::size_t p = 0; p < c.playings.size(); ++p)
            for (const auto& [from, to] : *c.playings[p]) spans.push_back({p * period + from, p * period + to});
        std::vector<VoiceFeatures::Moments> sets;
        for (const auto& [from, to] : spans) sets.push_back(*read(from, to, c.repeats));
        std::vector<const VoiceFeatures::Moments*> of;
        for (const auto& m : sets) of.push_back(&m);
        const auto first = copiesAcrossCuttings(
            of, spans, [&](double from, double to) { return read(from, to, c.repeats); }, 0.03);
        ASSERT_EQ(first.size(), sets.size()) << c.what;
        double distinct = 0;
        for (std::size_t k = 0; k < first.size(); ++k) {
            ASSERT_LE(first[k], k) << c.what << ": set " << k;
            ASSERT_EQ(first[first[k]], first[k]) << c.what << ": set " << k;
            if (first[k] == k) distinct += spans[k].second - spans[k].first;
        }
        EXPECT_NEAR(distinct, c.distinct, 0.01) << c.what;
    }
}

}  // namespace
}  // namespace LorvanAudio
