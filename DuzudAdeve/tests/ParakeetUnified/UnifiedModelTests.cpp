// The unified recognisers over the generated set through ONNX Runtime, on a tone-spelled recording
// with faint noise: offline with merged seams and token times, and every streaming geometry fed in
// 20-ms blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "DuzudAdeve/ASR/ParakeetUnified/ParakeetUnifiedFamily.h"
#include "DuzudAdeve/ASR/Streaming/StreamingModelVariant.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioIntake.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/src/ASR/ParakeetUnified/ParakeetUnifiedInternals.h"
#include "DuzudAdeve/testing/GeneratedBoostingSpeech.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/audio/Resampler.h"
#include "platform/foundation/JsonLibrary.h"

namespace {

using namespace DuzudAdeve;

const std::filesystem::path models = PARAKEETUNIFIED_TEST_MODELS;
const std::filesystem::path folder = models / "parakeet-unified-en-0.6b";

struct Sample {
    std::vector<float> samples;
    std::string text;
    std::vector<int> frames;
};

const Sample& sample() {
    static const Sample loaded = [] {
        Sample s;
        s.samples = AudioConverter().resampleAudioFile(models / "sample-40s.wav");
        std::ifstream in(models / "sample-40s.json");
        const auto json = nlohmann::json::parse(in);
        s.text = json.at("text").get<std::string>();
        s.frames = json.at("frames").get<std::vector<int>>();
        return s;
    }();
    return loaded;
}

TEST(UnifiedAsrManager, TranscribesTheRecordingAcrossSeams) {
    UnifiedAsrManager manager(std::nullopt, UnifiedConfig::published(70, 13, 13), UnifiedEncoderPrecision::int8);
    manager.loadModels(folder);
    const auto result = manager.transcribeWithTimings(sample().samples);
    EXPECT_EQ(result.text, sample().text);
    ASSERT_EQ(result.tokenTimings.size(), sample().frames.size());
    for (std::size_t k = 0; k < result.tokenTimings.size(); ++k)
        EXPECT_NEAR(result.tokenTimings[k].startTime, sample().frames[k] * 0.08, 1e-9) << k;
}

// Every streaming geometry over the recording's first 8 s (each window is encoded whole, so the
// 320-ms geometry's 5.92-s windows every 160 ms make the whole recording a slow test).
TEST(StreamingUnifiedAsrManager, EveryGeometryStreamsTheSentences) {
    const std::size_t length = 8 * 16000;
    const std::span<const float> samples = std::span(sample().samples).first(length);
    std::string expected;
    std::vector<int> frames;
    {
        const nlohmann::json json = nlohmann::json::parse(std::ifstream(models / "sample-40s.json"));
        const auto ids = json.at("ids").get<std::vector<int>>();
        const auto pieces = nlohmann::json::parse(std::ifstream(folder / "vocab.json"));
        for (std::size_t k = 0; k < ids.size(); ++k) {
            if ((sample().frames[k] + 1) * 1280 > static_cast<int>(length)) break;
            expected += pieces.at(std::to_string(ids[k])).get<std::string>();
            frames.push_back(sample().frames[k]);
        }
        for (std::size_t at; (at = expected.find("\u2581")) != std::string::npos;) expected.replace(at, 3, " ");
        expected.erase(0, expected.find_first_not_of(' '));
    }
    for (const auto variant : allCases<StreamingModelVariant>()) {
        const auto config = StreamingModelVariants::unifiedConfig(variant);
        if (!config) continue;
        SCOPED_TRACE(std::string(rawValue(variant)));
        StreamingUnifiedAsrManager manager(std::nullopt, *config, UnifiedEncoderPrecision::int8);
        manager.loadModels(folder);
        std::vector<std::string> partials;
        manager.setPartialTranscriptCallback([&](const std::string& text) { partials.push_back(text); });
        for (std::size_t at = 0; at < samples.size(); at += 320) {
            manager.appendAudio(platform::PcmBlock::mono(samples.subspan(at, std::min<std::size_t>(320, samples.size() - at)), 16000));
            manager.processBufferedAudio();
        }
        EXPECT_EQ(manager.finish(), expected);
        ASSERT_FALSE(partials.empty());
        for (std::size_t k = 1; k < partials.size(); ++k)
            EXPECT_EQ(partials[k].rfind(partials[k - 1], 0), 0u) << "partial " << k << " does not grow";
        const auto timings = manager.consumeTokenTimings();
        ASSERT_EQ(timings.size(), frames.size());
        for (std::size_t k = 0; k < timings.size(); ++k)
            EXPECT_LE(std::abs(timings[k].startTime - frames[k] * 0.08), 0.0801) << k;
    }
}

// Through a local hub: the first load fetches the set, and an encoder damaged on disk fails the load,
// is purged with its folder, fetched again and loaded once more.
TEST(UnifiedModelLoading, TheHubRefetchesADamagedEncoder) {
    DuzudAdeve::testing::LocalHub hub;
    ModelRegistry::setBaseURL(hub.baseURL());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        hub.addFile("VirelInference/parakeet-unified-en-0.6b-coreml",
                    std::filesystem::relative(entry.path(), folder).string(),
                    DuzudAdeve::testing::readFile(entry.path()));
    }
    const std::string encoder = "parakeet_unified_encoder_int8.mlmodelc/model.onnx";
    DuzudAdeve::testing::ScratchFolder scratch{"unified-hub"};
    const auto root = scratch / "Models";
    const auto config = UnifiedConfig::published(70, 13, 13);
    UnifiedAsrManager manager(std::nullopt, config, UnifiedEncoderPrecision::int8);
    manager.loadModels(root, std::nullopt, {});
    EXPECT_EQ(hub.fileRequests(encoder).size(), 1u);
    EXPECT_TRUE(hub.fileRequests("parakeet_unified_encoder.mlmodelc/model.onnx").empty()) << "only its own encoder";

    DuzudAdeve::testing::writeFile(root / "parakeet-unified-en-0.6b" / encoder, "not a model");
    manager.loadModels(root, std::nullopt, {});
    EXPECT_EQ(hub.fileRequests(encoder).size(), 2u) << "fetched again after the failed load";
    EXPECT_EQ(DuzudAdeve::testing::readFile(root / "parakeet-unified-en-0.6b" / encoder),
              DuzudAdeve::testing::readFile(folder / encoder));
}

// The CTC set where the boosting session looks for it, and a recording in which the unified set hears
// "big cat" while the CTC set hears "Bigcat".
struct NearMiss {
    DuzudAdeve::testing::GeneratedCtcHome ctc{std::filesystem::path(CTC_TEST_MODELS) / "parakeet-ctc-110m-coreml"};
    std::vector<float> samples = DuzudAdeve::testing::unifiedNearMissRecording(*ctc.tokenizer);
    CustomVocabularyContext vocabulary;

    NearMiss() {
        vocabulary.terms.emplace_back("Bigcat");
        vocabulary.terms.emplace_back("Zelkova");
    }
};

TEST(UnifiedVocabularyRescoring, TheNearMissComesBackAsTheTermOfflineAndStreaming) {
    NearMiss recording;
    const auto config = UnifiedConfig::published(70, 13, 13);
    UnifiedAsrManager offline(std::nullopt, config, UnifiedEncoderPrecision::int8);
    offline.loadModels(folder);
    ASSERT_EQ(offline.transcribe(recording.samples), "big cat");
    offline.configureVocabularyBoosting(recording.vocabulary, recording.ctc.models);
    EXPECT_EQ(offline.transcribe(recording.samples), "Bigcat");

    StreamingUnifiedAsrManager streaming(std::nullopt, config, UnifiedEncoderPrecision::int8);
    streaming.loadModels(folder);
    streaming.configureVocabularyBoosting(recording.vocabulary, recording.ctc.models);
    const std::span<const float> samples(recording.samples);
    for (std::size_t at = 0; at < samples.size(); at += 320) {
        streaming.appendAudio(platform::PcmBlock::mono(samples.subspan(at, std::min<std::size_t>(320, samples.size() - at)), 16000));
        streaming.processBufferedAudio();
    }
    EXPECT_EQ(streaming.finish(), "Bigcat");
}

// A vocabulary configured mid-stream: the near miss decoded before stays as decoded, the one after comes
// back as the term with one space before it, and while nothing is pending the kept audio stays within one
// window. Blocks of one frame keep every cut of the kept audio on the CTC set's frame grid.
TEST(UnifiedVocabularyRescoring, AVocabularyConfiguredMidStreamRescoresOnlyWhatFollows) {
    NearMiss nearMiss;
    const auto samples = DuzudAdeve::testing::unifiedNearMissRecording(*nearMiss.ctc.tokenizer, "Bigcat", {5, 160}, 175);
    const auto config = UnifiedConfig::published(70, 13, 13);
    StreamingUnifiedAsrManager manager(std::nullopt, config, UnifiedEncoderPrecision::int8);
    manager.loadModels(folder);
    std::string partial;
    manager.setPartialTranscriptCallback([&](const std::string& text) { partial = text; });
    const auto& state = ParakeetUnifiedInternals::impl(manager);
    std::size_t mostKeptWhileIdle = 0;
    for (std::size_t at = 0; at < samples.size(); at += 1280) {
        if (at == 48 * 1280) {
            ASSERT_EQ(partial, "big cat") << "decoded before the vocabulary";
            manager.configureVocabularyBoosting(nearMiss.vocabulary, nearMiss.ctc.models);
        }
        manager.appendAudio(platform::PcmBlock::mono(std::span(samples).subspan(at, 1280), 16000));
        manager.processBufferedAudio();
        if (state.vocabTimings.empty()) mostKeptWhileIdle = std::max(mostKeptWhileIdle, state.vocabAudio.size());
    }
    EXPECT_EQ(mostKeptWhileIdle, static_cast<std::size_t>(config.windowSamples()));
    EXPECT_EQ(manager.finish(), "big cat Bigcat");
}

}  // namespace

// A capture at the rates devices give, in the blocks they give it (mono 20-ms blocks, and interleaved
// 16-bit stereo in blocks that do not divide the rate), gives the text and token times of the same
// sentences whole at 16 kHz: one resampler serves the stream, so block edges leave no trace and no
// sample is lost.
TEST(StreamingUnifiedAsrManager, DeviceRatesInSmallBlocksGiveTheTextOfTheWhole) {
    constexpr std::size_t seconds = 8;
    StreamingUnifiedAsrManager manager(std::nullopt, UnifiedConfig::published(70, 13, 13),
                                       UnifiedEncoderPrecision::int8);
    manager.loadModels(folder);
    const auto run = [&](const std::vector<platform::PcmBlock>& blocks) {
        manager.reset();
        for (const auto& block : blocks) {
            manager.appendAudio(block);
            manager.processBufferedAudio();
        }
        const auto text = manager.finish();
        return std::pair{text, manager.consumeTokenTimings()};
    };
    const auto whole = run({platform::PcmBlock::mono(std::span(sample().samples).first(seconds * 16000), 16000)});
    ASSERT_FALSE(whole.first.empty());

    struct Case {
        double rate;
        std::size_t block;
        bool stereo16;
    };
    for (const auto& c : {Case{48000, 960, false}, Case{44100, 882, false}, Case{48000, 1000, true}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz in blocks of " + std::to_string(c.block));
        auto capture = AudioConverter(c.rate, false).resampleAudioFile(models / "sample-40s.wav");
        capture.resize(static_cast<std::size_t>(seconds * c.rate));
        std::vector<platform::PcmBlock> blocks;
        for (std::size_t at = 0; at < capture.size(); at += c.block) {
            const auto piece = std::span<const float>(capture).subspan(at, std::min(c.block, capture.size() - at));
            if (!c.stereo16) {
                blocks.push_back(platform::PcmBlock::mono(piece, c.rate));
                continue;
            }
            auto block = platform::PcmBlock::make({platform::SampleFormat::int16, true, 2, c.rate},
                                                  static_cast<std::int64_t>(piece.size()));
            auto* out = block.data<std::int16_t>();
            for (std::size_t i = 0; i < piece.size(); ++i)
                out[2 * i] = out[2 * i + 1] =
                    static_cast<std::int16_t>(std::lround(std::clamp(piece[i], -1.0f, 1.0f) * 32767.0f));
            blocks.push_back(std::move(block));
        }
        const auto streamed = run(blocks);
        // Every sample of the capture reached the recogniser: as many as the rate promises.
        const auto& impl = ParakeetUnifiedInternals::impl(manager);
        EXPECT_EQ(impl.samplesGlobalStart + static_cast<std::int64_t>(impl.samples.size()),
                  AudioIntake::outputLength(static_cast<std::int64_t>(capture.size()), c.rate, 16000));
        EXPECT_EQ(streamed.first, whole.first);
        ASSERT_EQ(streamed.second.size(), whole.second.size());
        for (std::size_t k = 0; k < whole.second.size(); ++k)
            EXPECT_DOUBLE_EQ(streamed.second[k].startTime, whole.second[k].startTime) << k;
    }
}

// A block at a rate no device gives is refused in words that say so, and the stream is left as it was.
TEST(StreamingUnifiedAsrManager, RatesNoDeviceGivesAreRefused) {
    StreamingUnifiedAsrManager manager(std::nullopt, UnifiedConfig::published(70, 13, 13),
                                       UnifiedEncoderPrecision::int8);
    manager.loadModels(folder);
    const std::vector<float> audio(320, 0.1f);
    for (const double rate : std::vector<double>{0, -48000, NAN, INFINITY, 16, 1, 1e7}) {
        SCOPED_TRACE(rate);
        try {
            manager.appendAudio(platform::PcmBlock::mono(audio, rate));
            ADD_FAILURE() << "accepted";
        } catch (const AudioConverterError& error) {
            EXPECT_EQ(error.kind(), AudioConverterError::Kind::invalidSampleRate);
            EXPECT_EQ(std::string(error.what()).rfind("The sample rate ", 0), 0u) << error.what();
        }
    }
    EXPECT_EQ(manager.finish(), "");
}

// The offline recogniser's buffered stream: blocks at 48 kHz pass one resampler, so the text is that of
// the same sentences given whole at 16 kHz.
TEST(UnifiedAsrManager, BufferedDeviceBlocksGiveTheTextOfTheWhole) {
    constexpr std::size_t seconds = 8;
    UnifiedAsrManager manager(std::nullopt, UnifiedConfig::published(70, 13, 13), UnifiedEncoderPrecision::int8);
    manager.loadModels(folder);
    const auto whole = manager.transcribe(std::vector<float>(sample().samples.begin(),
                                                             sample().samples.begin() + seconds * 16000));
    ASSERT_FALSE(whole.empty());
    auto capture = AudioConverter(48000.0, false).resampleAudioFile(models / "sample-40s.wav");
    capture.resize(seconds * 48000);
    for (std::size_t at = 0; at < capture.size(); at += 1000) {
        const auto block = std::span<const float>(capture).subspan(at, std::min<std::size_t>(1000, capture.size() - at));
        manager.appendAudio(platform::PcmBlock::mono(block, 48000));
    }
    // What waits for finish() is the capture converted as one stream, but for the filter's held-back end.
    const auto converted = platform::Resampler::resample(capture, 48000, 16000);
    const auto& buffered = ParakeetUnifiedInternals::impl(manager).bufferedSamples;
    ASSERT_LT(buffered.size(), converted.size());
    EXPECT_TRUE(std::equal(buffered.begin(), buffered.end(), converted.begin()));
    EXPECT_EQ(manager.finish(), whole);
}
