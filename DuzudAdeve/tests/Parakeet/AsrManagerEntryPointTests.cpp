// The recogniser's entry points for buffers and files on the generated Parakeet model set: what is
// converted, what is decoded in memory and what goes through a disk copy to the chunk processor.
#include <gtest/gtest.h>

#include <fstream>

#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerInternals.h"
#include "DuzudAdeve/ASR/ASRConstants.h"
#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/testing/GeneratedParakeetSet.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "DuzudAdeve/testing/GeneratedParakeetSet.h"

namespace {

using namespace DuzudAdeve;
using Internals = parakeet::AsrManagerInternals;
namespace fs = std::filesystem;
using DuzudAdeve::testing::knownSentence;
using DuzudAdeve::testing::loadGeneratedSet;
using DuzudAdeve::testing::spokenAudio;

// The known sentence followed by a blank frame, one sample short of whole frames (zeros would spell
// tokens in the generated set, so every decoded frame is written).
constexpr int sentenceSamples = 31 * 1280 - 1;

ASRConfig withStreaming(bool enabled, int threshold) {
    ASRConfig config = ASRConfig::standard();
    config.streamingEnabled = enabled;
    config.streamingThreshold = threshold;
    return config;
}

// What the installed chunk processor saw of one call.
struct ChunkCall {
    std::int64_t totalSamples = 0;
    bool diskBacked = false;
    bool fileExisted = false;
    fs::path file;
};

// Points the package's cache (where disk copies go) at a scratch folder and gives the managers a
// chunk processor that records its calls and decodes audio of one window on the manager it is given.
class EntryPoints : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = getenv("XDG_CACHE_HOME")) oldCacheHome = old;
        setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    }
    ChunkProcessorFunction recorder() {
        return [this](const ChunkProcessorRequest& request, AsrManager& manager, std::chrono::steady_clock::time_point,
                      const std::function<void(double)>& progress, std::optional<Language> language) {
            ChunkCall call{request.totalSamples};
            if (const auto* disk = dynamic_cast<const DiskBackedAudioSampleSource*>(&request.sampleSource)) {
                call.diskBacked = true;
                call.file = disk->fileURL();
                call.fileExisted = fs::exists(disk->fileURL());
            }
            calls.push_back(call);
            if (failing) throw ASRError::processingFailed("chunk failed");
            progress(0.5);
            if (request.totalSamples > ASRConstants::maxModelSamples) return ASRResult{"long", 0.9f, 20.0, 1.0};
            std::vector<float> samples(static_cast<size_t>(request.totalSamples));
            request.sampleSource.copySamples(samples.data(), 0, request.totalSamples);
            TdtDecoderState state = TdtDecoderState::make(manager.decoderLayerCount());
            return Internals::transcribeWithState(manager, samples, state, language);
        };
    }
    void TearDown() override {
        if (oldCacheHome) setenv("XDG_CACHE_HOME", oldCacheHome->c_str(), 1);
        else unsetenv("XDG_CACHE_HOME");
    }

    fs::path wav(const std::string& name, const std::vector<float>& samples, double rate) const {
        const auto bytes = AudioWAV::data(samples, rate, false);
        const fs::path path = scratch / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    bool temporaryFilesLeft() const {
        const fs::path folder = AudioSourceFactory::temporaryFolder();
        return fs::exists(folder) && !fs::is_empty(folder);
    }

    platform::testing::ScratchFolder scratch{"asr-entry"};
    std::optional<std::string> oldCacheHome;
    std::vector<ChunkCall> calls;
    bool failing = false;
};

TEST_F(EntryPoints, FilesGoToDiskOnlyAboveTheStreamingThreshold) {
    const AsrModels models = loadGeneratedSet(AsrModelVersion::v3);
    const std::vector<float> oneMore = spokenAudio(knownSentence(), 31);
    const std::vector<float> spoken(oneMore.begin(), oneMore.end() - 1);
    // At 32 kHz, 2 × threshold + 1 frames estimate a fraction above it, which counts as a sample.
    std::vector<float> doubleRate(2 * sentenceSamples, 0.0f);
    const fs::path atThreshold = wav("at.wav", spoken, 16000), above = wav("above.wav", oneMore, 16000);
    const fs::path rateAt = wav("rate-at.wav", doubleRate, 32000);
    doubleRate.push_back(0.0f);
    const fs::path rateAbove = wav("rate-above.wav", doubleRate, 32000);

    struct Case {
        fs::path file;
        bool streaming;
        bool diskBacked;
    };
    for (const Case& c : {Case{atThreshold, true, false}, Case{above, true, true}, Case{above, false, false},
                          Case{rateAt, true, false}, Case{rateAbove, true, true}}) {
        SCOPED_TRACE(c.file.filename().string() + (c.streaming ? " streaming" : ""));
        AsrManager manager(withStreaming(c.streaming, sentenceSamples), models, recorder());
        TdtDecoderState state = TdtDecoderState::make(manager.decoderLayerCount());
        state.lastToken = 42;
        calls.clear();
        const ASRResult result = manager.transcribe(c.file, state);
        ASSERT_EQ(calls.size(), c.diskBacked ? 1u : 0u);
        if (c.file == rateAt || c.file == rateAbove) continue;
        EXPECT_EQ(result.text, "cat sats on mat");
        if (c.diskBacked) {
            EXPECT_TRUE(calls[0].diskBacked);
            EXPECT_TRUE(calls[0].fileExisted);
            EXPECT_EQ(calls[0].totalSamples, sentenceSamples + 1);
            EXPECT_FALSE(fs::exists(calls[0].file));  // the copy is gone afterwards
            EXPECT_EQ(state.lastToken, 42);           // the disk path leaves the caller's state alone
        } else {
            EXPECT_EQ(state.lastToken, 5);
        }
    }
    EXPECT_FALSE(temporaryFilesLeft());

    AsrManager manager(ASRConfig::standard(), models, recorder());
    TdtDecoderState state = TdtDecoderState::make(2);
    EXPECT_ANY_THROW(manager.transcribe(scratch / "missing.wav", state));
}

TEST_F(EntryPoints, DiskBackedPathChecksLengthModelsAndCleansUp) {
    AsrManager manager(ASRConfig::standard(), loadGeneratedSet(AsrModelVersion::v3), recorder());
    TdtDecoderState state = TdtDecoderState::make(2);
    auto stream = manager.transcriptionProgressStream();

    const fs::path tooShort = wav("short.wav", std::vector<float>(4799, 0.0f), 16000);
    try {
        Internals::transcribeDiskBacked(manager, tooShort, state);
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.kind(), ASRError::Kind::invalidAudioData);
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(temporaryFilesLeft());

    const ASRResult shortest =
        Internals::transcribeDiskBacked(manager, wav("4800.wav", std::vector<float>(4800, 0.0f), 16000), state);
    EXPECT_DOUBLE_EQ(shortest.duration, 0.3);
    ASSERT_EQ(calls.size(), 1u);

    // Long audio: a progress session from 0 to 1 around the chunk processor. (The session made at
    // construction was already open and took the short file's report too.)
    const fs::path longFile = wav("long.wav", std::vector<float>(240001, 0.0f), 16000);
    EXPECT_EQ(Internals::transcribeDiskBacked(manager, longFile, state).text, "long");
    std::vector<double> fractions;
    while (auto value = stream->next()) fractions.push_back(*value);
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.5, 0.5, 1.0}));

    // A failing processor: its error comes through, the session fails, the copy is deleted.
    failing = true;
    stream = manager.transcriptionProgressStream();
    EXPECT_THROW(Internals::transcribeDiskBacked(manager, longFile, state), ASRError);
    EXPECT_EQ(stream->next(), 0.0);
    EXPECT_THROW(stream->next(), ASRError);
    EXPECT_FALSE(temporaryFilesLeft());
    failing = false;

    manager.cleanup();
    try {
        Internals::transcribeDiskBacked(manager, longFile, state);
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.kind(), ASRError::Kind::notInitialized);
    }
}

TEST_F(EntryPoints, BuffersInTheRecognisersFormatAreTakenAsTheyAre) {
    AsrManager manager(ASRConfig::standard(), loadGeneratedSet(AsrModelVersion::v3), recorder());
    const std::vector<float> spoken = spokenAudio(knownSentence(), 31);

    TdtDecoderState state = TdtDecoderState::make(2);
    const ASRResult direct = manager.transcribe(platform::PcmBlock::mono(spoken, 16000), state);
    EXPECT_EQ(direct.text, "cat sats on mat");
    EXPECT_EQ(state.lastToken, 5);

    // Any other format is converted to 16 kHz first: 48000 frames at 48 kHz are one second.
    TdtDecoderState other = TdtDecoderState::make(2);
    const ASRResult converted =
        manager.transcribe(platform::PcmBlock::mono(std::vector<float>(48000, 0.0f), 48000), other);
    EXPECT_DOUBLE_EQ(converted.duration, 1.0);
}

}  // namespace
