// Long audio through ONNX Runtime on the generated Parakeet model set: minutes of generated speech
// become one transcript, chunk by chunk on the worker pool, with nothing doubled or lost at seams.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <map>

#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerInternals.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/src/ASR/Parakeet/ChunkProcessor.h"
#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/testing/GeneratedSpeech.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/neural/testing/ScriptedModel.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;
using Internals = parakeet::AsrManagerInternals;
using DuzudAdeve::testing::GeneratedSpeech;
using DuzudAdeve::testing::generatedSpeech;
using DuzudAdeve::testing::SpokenToken;
namespace fs = std::filesystem;

const std::filesystem::path models = PARAKEET_TEST_MODELS;

AsrModels load(AsrModelVersion version) {
    const char* folder = version == AsrModelVersion::v3   ? "parakeet-tdt-0.6b-v3"
                         : version == AsrModelVersion::v2 ? "parakeet-tdt-0.6b-v2"
                                                          : "parakeet-tdt-ctc-110m";
    // The generated models are tiny: a thread pool inside each operator only spins beside the chunk workers.
    platform::ModelConfiguration configuration = AsrModels::defaultConfiguration();
    configuration.intraOpThreads = 1;
    return AsrModels::loadLocal(models / folder, version, configuration);
}

std::vector<int> ids(const GeneratedSpeech& speech) {
    std::vector<int> out;
    for (const auto& token : speech.tokens) out.push_back(token.id);
    return out;
}

// Where a transcript first departs from the spoken tokens, for the failure message.
std::string firstDifference(const std::vector<TokenTiming>& timings, const GeneratedSpeech& speech) {
    for (std::size_t k = 0; k < std::max(timings.size(), speech.tokens.size()); ++k) {
        const auto frameOf = [](const TokenTiming& t) { return std::lround(t.startTime / 0.08) + 1; };
        const std::string got = k < timings.size()
                                    ? std::to_string(timings[k].tokenId) + "@" + std::to_string(frameOf(timings[k]))
                                    : "nothing";
        const std::string spoken = k < speech.tokens.size() ? std::to_string(speech.tokens[k].id) + "@" +
                                                                  std::to_string(speech.tokens[k].frame)
                                                            : "nothing";
        if (got != spoken && !(speech.tokens[k].frame == 0 && got == std::to_string(speech.tokens[k].id) + "@1"))
            return "token " + std::to_string(k) + ": spoken " + spoken + ", transcribed " + got;
    }
    return "none";
}

TEST(ChunkProcessorModels, MinutesOfSpeechBecomeOneTranscriptWithCleanSeams) {
    const GeneratedSpeech speech = generatedSpeech(3 * 60 * 1000 / 80);  // three minutes
    for (const AsrModelVersion version : {AsrModelVersion::v3, AsrModelVersion::v2, AsrModelVersion::tdtCtc110m}) {
        SCOPED_TRACE(std::string(caseName(version)));
        AsrManager manager(ASRConfig::standard(), load(version));
        const auto progress = manager.transcriptionProgressStream();
        TdtDecoderState state(manager.decoderLayerCount());
        const ASRResult result = manager.transcribe(speech.samples, state);

        ASSERT_TRUE(result.tokenTimings);
        const std::vector<TokenTiming>& timings = *result.tokenTimings;
        std::vector<int> decoded;
        for (const TokenTiming& timing : timings) decoded.push_back(timing.tokenId);
        // Every seam: nothing doubled, nothing dropped.
        EXPECT_EQ(decoded, ids(speech)) << "first difference: " << firstDifference(timings, speech);
        ASSERT_EQ(timings.size(), speech.tokens.size());
        for (std::size_t k = 0; k < timings.size(); ++k) {
            // Starts carry the one-frame emission delay.
            EXPECT_EQ(std::lround(timings[k].startTime / 0.08), std::max(0, speech.tokens[k].frame - 1))
                << "token " << k;
            if (k > 0) {
                EXPECT_GE(timings[k].startTime, timings[k - 1].startTime);
            }
        }
        EXPECT_EQ(result.text, Internals::convertTokensToText(manager, ids(speech)));
        EXPECT_DOUBLE_EQ(result.duration, static_cast<double>(speech.samples.size()) / 16000.0);
        EXPECT_GT(result.confidence, 0.9f);

        std::vector<double> fractions;
        while (auto value = progress->next()) fractions.push_back(*value);
        ASSERT_GE(fractions.size(), 3u);
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_EQ(fractions.back(), 1.0);
    }
}

// Each spoken token exactly once, in order, within one frame of where it was spoken; the transcript's
// frames carry the one-frame emission delay. Empty when it holds, else the first departure.
std::string departure(const std::vector<TokenTiming>& timings, const GeneratedSpeech& speech) {
    for (std::size_t k = 0; k < std::max(timings.size(), speech.tokens.size()); ++k) {
        if (k >= timings.size())
            return "token " + std::to_string(k) + " (" + std::to_string(speech.tokens[k].id) + "@" +
                   std::to_string(speech.tokens[k].frame) + ") and after lost";
        const long frame = std::lround(timings[k].startTime / 0.08) + 1;
        const std::string got = std::to_string(timings[k].tokenId) + "@" + std::to_string(frame);
        if (k >= speech.tokens.size()) return "extra token " + got + " after the last spoken one";
        const SpokenToken& spoken = speech.tokens[k];
        if (timings[k].tokenId != spoken.id || std::abs(frame - std::max(1, spoken.frame)) > 1)
            return "token " + std::to_string(k) + ": spoken " + std::to_string(spoken.id) + "@" +
                   std::to_string(spoken.frame) + ", transcribed " + got;
    }
    return {};
}

// Seeded recordings of one to three minutes with each kind of ending, on the main path of both
// families and on the dual-decode path.
TEST(ChunkProcessorModels, OrdinarySpeechComesBackTokenForTokenAcrossJoinsAndAtTheEnd) {
    using DuzudAdeve::testing::SpeechTail;
    struct Path {
        const char* name;
        AsrModelVersion version;
        bool dualDecode;
    };
    const Path paths[] = {{"v3", AsrModelVersion::v3, false},
                          {"v2", AsrModelVersion::v2, false},
                          {"v3 dual decode", AsrModelVersion::v3, true}};
    const std::pair<SpeechTail, const char*> tails[] = {{SpeechTail::quiet, "quiet tail"},
                                                        {SpeechTail::digitalSilence, "silent tail"},
                                                        {SpeechTail::cutMidSentence, "cut mid-sentence"}};
    for (const Path& path : paths) {
        ASRConfig config;
        config.dualDecodeArbitration = path.dualDecode;
        AsrManager manager(config, load(path.version));
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            for (const auto& [tail, tailName] : tails) {
                const int frames = 750 + static_cast<int>((seed * 977u + static_cast<unsigned>(tail) * 331u) % 1500u);
                const GeneratedSpeech speech = generatedSpeech(frames, seed, tail);
                TdtDecoderState state(manager.decoderLayerCount());
                const ASRResult result = manager.transcribe(speech.samples, state);
                ASSERT_TRUE(result.tokenTimings);
                EXPECT_EQ(departure(*result.tokenTimings, speech), "")
                    << path.name << ", seed " << seed << ", " << tailName << ", " << frames * 8 / 100 << " s";
            }
        }
    }
}

TEST(ChunkProcessorModels, AStoppedTranscriptionEndsCancelled) {
    const GeneratedSpeech speech = generatedSpeech(60 * 1000 / 80);
    AsrManager manager(ASRConfig::standard(), load(AsrModelVersion::v3));
    TdtDecoderState state(2);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(manager.transcribe(speech.samples, state, std::nullopt, stop.get_token()),
                 platform::CancellationError);
}

// A long file goes through a disk copy; a stop request ends it at once, with no copy left behind.
TEST(ChunkProcessorModels, ALongFileFromDiskStopsWhenAskedAndLeavesNoCopy) {
    platform::testing::ScratchFolder scratch("asr-disk-stop");
    const std::optional<std::string> oldCacheHome =
        getenv("XDG_CACHE_HOME") ? std::optional<std::string>(getenv("XDG_CACHE_HOME")) : std::nullopt;
    setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    const fs::path file = scratch / "twenty-minutes.wav";
    {
        const auto bytes = AudioWAV::data(std::vector<float>(20 * 60 * 16000, 0.0f), 16000, false);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The third window asks to stop; every window the preprocessor is given after that is counted.
    AsrModels set = load(AsrModelVersion::v2);
    const auto real = set.preprocessor;
    auto preprocessor = std::make_shared<platform::ScriptedModel>(real->name(), real->description());
    std::stop_source stop;
    std::atomic<int> windows = 0, windowsAfterStop = 0;
    preprocessor->setResponder([&, real](const platform::FeatureMap& inputs) {
        if (stop.stop_requested()) ++windowsAfterStop;
        if (++windows == 3) stop.request_stop();
        return real->prediction(platform::DictionaryFeatureProvider(inputs)).features();
    });
    set.preprocessor = preprocessor;
    AsrManager manager(ASRConfig::standard(), set);
    ASSERT_EQ(manager.config.parallelChunkConcurrency, 4);
    TdtDecoderState state(2);
    EXPECT_THROW(manager.transcribe(file, state, std::nullopt, stop.get_token()), platform::CancellationError);
    // A window begun before the stop may still reach the preprocessor; never one begun after it.
    EXPECT_LE(windowsAfterStop.load(), 3);
    EXPECT_LT(windows.load(), 8);
    const fs::path copies = AudioSourceFactory::temporaryFolder();
    EXPECT_TRUE(!fs::exists(copies) || fs::is_empty(copies));

    // A stop before the conversion is through ends it too, and removes its file.
    std::stop_source early;
    early.request_stop();
    EXPECT_THROW(manager.transcribe(file, state, std::nullopt, early.get_token()), platform::CancellationError);
    EXPECT_TRUE(!fs::exists(copies) || fs::is_empty(copies));

    if (oldCacheHome) setenv("XDG_CACHE_HOME", oldCacheHome->c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
}

// Audio of `frames` frames: loud blanks (speech without tokens) or quiet blanks, with tokens where
// the map says.
std::vector<float> frameAudio(int frames, const std::map<int, int>& tokens, bool loud = true) {
    std::vector<float> samples(static_cast<std::size_t>(frames) * 1280, 0.0f);
    for (int f = 0; f < frames; ++f) {
        const auto token = tokens.find(f);
        const bool isToken = token != tokens.end();
        const float level = isToken || loud ? 1.0f : 0.01f;
        samples[static_cast<std::size_t>(f) * 1280 + static_cast<std::size_t>(isToken ? token->second : 15)] = level;
        samples[static_cast<std::size_t>(f) * 1280 + 17] = level;
    }
    return samples;
}

std::vector<ChunkToken> listOf(const std::map<int, int>& tokens) {
    std::vector<ChunkToken> out;
    for (const auto& [frame, id] : tokens) out.push_back({id, frame, 1.0f, 1});
    return out;
}

std::map<int, int> spokenMap(const std::vector<ChunkToken>& tokens) {
    std::map<int, int> out;
    for (const ChunkToken& t : tokens) out[t.timestamp] = t.token;
    return out;
}

// A v2 recogniser (no empty-decode retries) whose preprocessor counts the windows it is given.
struct CountingRecogniser {
    std::shared_ptr<platform::ScriptedModel> preprocessor;
    std::unique_ptr<AsrManager> manager;

    CountingRecogniser() {
        AsrModels set = load(AsrModelVersion::v2);
        const auto real = set.preprocessor;
        preprocessor = std::make_shared<platform::ScriptedModel>(real->name(), real->description());
        preprocessor->setResponder([real](const platform::FeatureMap& inputs) {
            return real->prediction(platform::DictionaryFeatureProvider(inputs)).features();
        });
        set.preprocessor = preprocessor;
        manager = std::make_unique<AsrManager>(ASRConfig::standard(), set);
    }

    std::vector<ChunkToken> repair(const std::vector<float>& samples, const std::vector<ChunkToken>& tokens,
                                   bool spliceSafe = true, float threshold = 0.008f) {
        ChunkProcessor processor;
        processor.totalSamples = static_cast<std::int64_t>(samples.size());
        processor.sampleSource = std::make_shared<ArrayAudioSampleSource>(samples);
        const TokenVocabulary vocabulary = manager->vocabulary();
        return processor.repairSeamGaps(tokens, *manager, 2, 240000, 1.5, threshold,
                                        spliceSafe ? ChunkProcessor::spliceSafeTokenIds(vocabulary) : std::nullopt,
                                        vocabulary, std::nullopt);
    }
};

TEST(ChunkProcessorModels, SeamGapRepairRestoresALostStretch) {
    const GeneratedSpeech speech = generatedSpeech(60 * 1000 / 80);
    std::vector<ChunkToken> full;
    for (const auto& token : speech.tokens) full.push_back({token.id, token.frame, 1.0f, 1});
    // Ten tokens lost after the first word start past token 200 (pieces 6, 9, 11 and 14 continue a word
    // or are punctuation, and a recovery never begins with them).
    std::size_t from = 200;
    while (!ChunkProcessor::isSpliceSafePiece(load(AsrModelVersion::v2).vocabulary.at(full[from].token)) ||
           ChunkProcessor::isPunctuationOnlyPiece(load(AsrModelVersion::v2).vocabulary.at(full[from].token)))
        ++from;
    std::vector<ChunkToken> holed = full;
    holed.erase(holed.begin() + static_cast<std::ptrdiff_t>(from),
                holed.begin() + static_cast<std::ptrdiff_t>(from + 10));

    CountingRecogniser recogniser;
    const std::vector<ChunkToken> repaired = recogniser.repair(speech.samples, holed);
    EXPECT_EQ(spokenMap(repaired), spokenMap(full));
    EXPECT_EQ(repaired.size(), full.size());
    EXPECT_EQ(recogniser.preprocessor->predictionCount(), 1u);  // one window, first proposal
}

TEST(ChunkProcessorModels, SeamGapRepairTrimsEchoesOfTheAnchorsAndWordPieces) {
    CountingRecogniser recogniser;
    // Left anchor ▁cat (1) at 100 with its echo at 103; right anchor ▁sat (2) at 140 with its echo at 136.
    const auto echoes = frameAudio(400, {{100, 1}, {103, 1}, {110, 3}, {120, 4}, {136, 2}, {140, 2}});
    EXPECT_EQ(spokenMap(recogniser.repair(echoes, listOf({{100, 1}, {140, 2}}))),
              (std::map<int, int>{{100, 1}, {110, 3}, {120, 4}, {140, 2}}));

    // A recovery starting with a word's continuation (s) and a full stop begins at the next word start.
    const auto pieces = frameAudio(400, {{100, 1}, {110, 6}, {112, 11}, {120, 5}, {140, 2}});
    EXPECT_EQ(spokenMap(recogniser.repair(pieces, listOf({{100, 1}, {140, 2}}))),
              (std::map<int, int>{{100, 1}, {120, 5}, {140, 2}}));
    EXPECT_EQ(spokenMap(recogniser.repair(pieces, listOf({{100, 1}, {140, 2}}), false)),
              (std::map<int, int>{{100, 1}, {110, 6}, {112, 11}, {120, 5}, {140, 2}}));
}

TEST(ChunkProcessorModels, SeamGapRepairDecodesOnlyLongGapsOverSpeech) {
    struct Case {
        const char* name;
        int nextStart;   // the token after the gap; the one before ends at frame 101
        int loudFrames;  // loud frames inside the gap, the rest quiet
        std::size_t windows;
    };
    const Case cases[] = {
        {"17 frames", 118, 17, 0},
        {"18 frames", 119, 18, 2},  // nothing to recover: both proposals are tried
        {"6 frames of speech", 140, 6, 0},
        {"7 frames of speech", 140, 7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples = frameAudio(400, {{100, 1}, {c.nextStart, 2}}, false);
        const std::vector<float> loud = frameAudio(400, {});
        std::copy_n(loud.begin() + 101 * 1280, c.loudFrames * 1280, samples.begin() + 101 * 1280);
        CountingRecogniser recogniser;
        const auto list = listOf({{100, 1}, {c.nextStart, 2}});
        EXPECT_EQ(recogniser.repair(samples, list), list);
        EXPECT_EQ(recogniser.preprocessor->predictionCount(), c.windows);
    }
}

TEST(ChunkProcessorModels, SeamGapRepairFillsLongGapsOverThreePassesAndStopsAt32Gaps) {
    // A gap of 800 frames over speech with a token every ten frames: each pass reaches one window
    // (187 frames) further, and the third pass is the last.
    std::map<int, int> spoken{{0, 1}, {900, 2}};
    for (int f = 10; f < 890; f += 10) spoken[f] = 3 + (f / 10) % 2;
    CountingRecogniser recogniser;
    const auto repaired = spokenMap(recogniser.repair(frameAudio(1000, spoken), listOf({{0, 1}, {900, 2}})));
    int last = 0;
    for (const auto& [frame, id] : repaired)
        if (frame < 900) last = frame;
    EXPECT_GT(last, 1 + 2 * 187);
    EXPECT_LT(last, 1 + 3 * 187);
    EXPECT_EQ(recogniser.preprocessor->predictionCount(), 3u);

    // Forty empty gaps over speech: 32 are decoded, each with both proposals, then nothing more.
    std::map<int, int> sparse;
    for (int k = 0; k <= 40; ++k) sparse[k * 20] = 1 + k % 2;
    CountingRecogniser capped;
    const auto list = listOf(sparse);
    EXPECT_EQ(capped.repair(frameAudio(900, {}), list), list);
    EXPECT_EQ(capped.preprocessor->predictionCount(), 64u);
}

TEST(ChunkProcessorModels, OneChunkWithAWarmupEmitsOnlyFromItsStart) {
    const GeneratedSpeech speech = generatedSpeech(1000);
    CountingRecogniser recogniser;
    ChunkProcessor processor;
    processor.totalSamples = static_cast<std::int64_t>(speech.samples.size());
    processor.sampleSource = std::make_shared<ArrayAudioSampleSource>(speech.samples);
    const auto tokens = processor.decodeOneChunk(207360, 1, 239360, 8960, processor.totalSamples, *recogniser.manager,
                                                 2, 240000, std::nullopt);
    std::map<int, int> expected;
    for (const auto& token : speech.tokens)
        if (token.frame >= 162 && token.frame < 162 + 180) expected[token.frame] = token.id;
    // The window is 187 frames from 155; its last frame's token waits for the next chunk.
    std::map<int, int> got = spokenMap(tokens);
    expected.erase(expected.upper_bound(155 + 185), expected.end());
    got.erase(got.upper_bound(155 + 185), got.end());
    EXPECT_EQ(got, expected);
    const auto input = recogniser.preprocessor->recordedInputs().back();
    EXPECT_EQ(input.at("audio_length").value(std::int64_t{0}), 239360);
    EXPECT_EQ(input.at("audio_signal").value(std::int64_t{0}), speech.samples[198400]);

    // A start at or past the end reads and decodes nothing.
    EXPECT_TRUE(processor
                    .decodeOneChunk(processor.totalSamples, 9, 239360, 0, processor.totalSamples, *recogniser.manager,
                                    2, 240000, std::nullopt)
                    .empty());
    EXPECT_EQ(recogniser.preprocessor->predictionCount(), 1u);
}

TEST(ChunkProcessorModels, AChunkWithMelContextStampsItsLastFrameWhereItIs) {
    // The last chunk of a v2 recording, read with one frame of context before its start at frame
    // 161, ends on a token at frame 300.
    const std::vector<float> samples = frameAudio(301, {{250, 1}, {300, 3}});
    ChunkProcessor::ChunkJob job;
    job.start = 161 * 1280;
    job.segmentStart = job.start;
    job.contextSamples = 1280;
    job.samples.assign(samples.begin() + 160 * 1280, samples.end());
    job.isLastChunk = true;
    CountingRecogniser recogniser;
    EXPECT_EQ(spokenMap(ChunkProcessor::decodeChunk(job, *recogniser.manager, 2, std::nullopt)),
              (std::map<int, int>{{250, 1}, {300, 3}}));
}

TEST(ChunkProcessorModels, DualDecodePathGivesTheSameTranscript) {
    const GeneratedSpeech speech = generatedSpeech(90 * 1000 / 80);
    ASRConfig config;
    config.dualDecodeArbitration = true;
    AsrManager manager(config, load(AsrModelVersion::v3));
    TdtDecoderState state(2);
    const ASRResult result = manager.transcribe(speech.samples, state);
    ASSERT_TRUE(result.tokenTimings);
    std::vector<int> decoded;
    for (const TokenTiming& timing : *result.tokenTimings) decoded.push_back(timing.tokenId);
    EXPECT_EQ(decoded, ids(speech)) << "first difference: " << firstDifference(*result.tokenTimings, speech);
}

}  // namespace
