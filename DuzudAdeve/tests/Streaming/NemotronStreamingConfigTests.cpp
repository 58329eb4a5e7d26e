// The pieces every cache-aware streaming recogniser shares: zero caches, the Nemotron geometry read
// from metadata.json, the chunk sizes and the band-major mel features.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/EncoderCacheManager.h"
#include "DuzudAdeve/ASR/NemotronStreamingConfig.h"
#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/JsonLibrary.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::ScratchFolder;
using platform::ArrayDataType;
using platform::MultiArray;

// Walks the flat element index whatever the shape or element type, so one helper serves the
// float32 caches and the int32 length. An array with no elements counts as all zero, which is why
// the tests check count() as well; a NaN would fail, since NaN != 0 is true.
bool allZero(const MultiArray& array) {
    for (std::int64_t i = 0; i < array.count(); ++i) {
        if (array.value(i) != 0) return false;
    }
    return true;
}

TEST(EncoderCacheManager, InitialCachesAreZeroFilledOfTheirShapesAndTypes) {
    const auto caches = EncoderCacheManager::createInitialCaches({{17, 1, 70, 512}, {17, 1, 512, 8}, {1}});
    // The count is the product of the shape: 17 * 1 * 70 * 512 = 609,280, and for the time cache
    // 17 * 1 * 512 * 8 = 69,632.
    EXPECT_EQ(caches.channel.count(), 609280);
    EXPECT_EQ(caches.time.count(), 69632);
    EXPECT_EQ(caches.len.count(), 1);
    EXPECT_EQ(caches.channel.dataType(), ArrayDataType::float32);
    EXPECT_EQ(caches.time.dataType(), ArrayDataType::float32);
    EXPECT_EQ(caches.len.dataType(), ArrayDataType::int32);
    EXPECT_TRUE(allZero(caches.channel) && allZero(caches.time) && allZero(caches.len));

    const auto preCache = EncoderCacheManager::createZeroArray({1, 128, 9}, ArrayDataType::float32);
    EXPECT_EQ(preCache.count(), 1152);
    EXPECT_TRUE(allZero(preCache));

    // A negative dimension in any one of the shapes refuses the whole call; here the first and
    // last shapes are valid.
    EXPECT_THROW(EncoderCacheManager::createInitialCaches({{1, 2}, {-1, 3}, {1}}), std::invalid_argument);
}

TEST(EncoderCacheManager, ExtractionLeavesOnlyTheMissingOutputAbsent) {
    const auto channel = MultiArray::of<float>({1, 2}, {1, 2});
    const auto len = MultiArray::of<std::int32_t>({1}, {3});
    const platform::DictionaryFeatureProvider output({{"cache_channel_out", channel}, {"cache_len_out", len}});
    // The names are looked up one by one: the output has no cache_time_out, so that member comes
    // back empty while the other two are filled and nothing is thrown.
    const auto caches =
        EncoderCacheManager::extractCachesFromOutput(output, "cache_channel_out", "cache_time_out", "cache_len_out");
    // This has to be an ASSERT, because the sharing checks below dereference both optionals.
    ASSERT_TRUE(caches.channel && caches.len);
    EXPECT_FALSE(caches.time);
    // The model's own arrays, not copies: the next chunk hands them straight back.
    EXPECT_TRUE(caches.channel->sharesBufferWith(channel));
    EXPECT_TRUE(caches.len->sharesBufferWith(len));
}

class NemotronStreamingConfigFile : public ::testing::Test {
protected:
    // Each call replaces the same metadata.json, so a test must load one text before writing the
    // next. The temporary stream is closed at the end of its statement, so the text is on disk
    // before the path is returned.
    std::filesystem::path write(const std::string& text) {
        const auto path = folder / "metadata.json";
        std::ofstream(path) << text;
        return path;
    }
    ScratchFolder folder{"nemotron-config"};
};

TEST(NemotronStreamingConfig, TheTwoDefaultSetsDescribeDifferentChunks) {
    const NemotronStreamingConfig made;
    EXPECT_EQ(made.chunkMs, 2240);
    EXPECT_EQ(made.chunkMelFrames, 224);
    EXPECT_EQ(made.totalMelFrames, 233);
    // 224 mel frames of 160 samples each: 224 * 160 = 35,840.
    EXPECT_EQ(made.chunkSamples(), 35840);
    EXPECT_EQ(made.cacheChannelShape, (std::vector<std::int64_t>{1, 24, 70, 1024}));
    EXPECT_EQ(made.cacheTimeShape, (std::vector<std::int64_t>{1, 24, 1024, 8}));
}

TEST_F(NemotronStreamingConfigFile, KeysAreReadAloneAndOddValuesFallBack) {
    // Only chunk_ms: nothing is derived from it.
    const auto only = NemotronStreamingConfig::fromFile(write(R"({"chunk_ms": 560})"));
    EXPECT_EQ(only.chunkMs, 560);
    EXPECT_EQ(only.chunkMelFrames, 112);
    EXPECT_EQ(only.totalMelFrames, 121);
    // The samples follow the mel frames and not chunk_ms: 112 * 160 = 17,920, although 560 ms at
    // 16 kHz would be 8,960.
    EXPECT_EQ(only.chunkSamples(), 17920);

    const auto odd = NemotronStreamingConfig::fromFile(write(
        R"({"chunk_ms": "560", "chunk_mel_frames": 1120.5, "mel_features": 80, "vocab_size": 1030,
            "cache_channel_shape": [1, 2, "3"], "cache_time_shape": [1, 2, 3, 4], "unknown": 7})"));
    // A string is not converted to a number and a fractional value is not rounded: both keys take
    // the file reader's defaults, 1120 and 112, which differ from those of a default-constructed
    // config.
    EXPECT_EQ(odd.chunkMs, 1120);
    EXPECT_EQ(odd.chunkMelFrames, 112);
    EXPECT_EQ(odd.melFeatures, 80);
    EXPECT_EQ(odd.vocabSize, 1030);
    // One element of the wrong type discards the whole shape; the leading 1 and 2 are not kept.
    EXPECT_EQ(odd.cacheChannelShape, (std::vector<std::int64_t>{1, 24, 70, 1024}));
    EXPECT_EQ(odd.cacheTimeShape, (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST_F(NemotronStreamingConfigFile, ARootThatIsNoObjectAndTextThatIsNoJsonFail) {
    try {
        NemotronStreamingConfig::fromFile(write("[1, 2]"));
        // Without this line a call that returned normally would skip the catch block and the test
        // would pass.
        FAIL() << "an array root was read";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        EXPECT_EQ(error.message(), "Invalid metadata.json format");
        EXPECT_STREQ(error.what(), "ASR processing failed: Invalid metadata.json format");
    }
    // Malformed text surfaces as the JSON library's own exception, not wrapped in an ASRError as
    // the wrong root is.
    EXPECT_THROW(NemotronStreamingConfig::fromFile(write("chunk_ms = 560")), nlohmann::json::parse_error);
    EXPECT_ANY_THROW(NemotronStreamingConfig::fromFile(folder / "absent.json"));
}

TEST(NemotronChunkSize, RawValuesRepositoriesAndFolders) {
    using namespace NemotronChunkSizes;
    EXPECT_EQ(NemotronChunkSizes::allCases.front(), NemotronChunkSize::ms2240);
    EXPECT_EQ(NemotronChunkSizes::allCases.back(), NemotronChunkSize::ms560);
    EXPECT_EQ(fromRawValue(1120), NemotronChunkSize::ms1120);
    // A number that is no listed size gives an empty result instead of the nearest size.
    EXPECT_FALSE(fromRawValue(640));
    EXPECT_FALSE(fromRawValue(0));
    EXPECT_EQ(repo(NemotronChunkSize::ms560), Repo::nemotronStreaming560);
    EXPECT_EQ(repo(NemotronChunkSize::ms2240), Repo::nemotronStreaming2240);
    for (const auto size : NemotronChunkSizes::allCases) {
        EXPECT_EQ(subdirectory(size), "nemotron_coreml_" + std::to_string(rawValue(size)) + "ms");
    }
}

TEST(NemotronMelExtractor, BandMajorFeaturesAreTheFrontEndsFrameMajorValuesTransposed) {
    std::vector<float> second(16000);
    for (std::size_t i = 0; i < second.size(); ++i) {
        second[i] = 0.3f * std::sin(0.07f * static_cast<float>(i)) + 0.1f * std::sin(0.9f * static_cast<float>(i));
    }
    const NemotronMelExtractor extractor(128);
    const auto features = extractor.melSpectrogram(second);
    // Integer division drops the remainder: 16,112 / 160 gives 100, plus 1 makes 101 frames.
    const std::int64_t frames = (16000 + 512 - 400) / 160 + 1;
    ASSERT_EQ(features.shape(), (MultiArray::Shape{1, 128, frames}));

    // The values are compared exactly below, so this front end has to be set up with the
    // extractor's own parameters; a different log floor or window would already break equality.
    AudioMelSpectrogram reference(16000, 128, 512, 160, 400, AudioMelSpectrogram::defaultPreemph, 1, 5.9604645e-8f,
                                  AudioMelSpectrogram::LogFloorMode::additive, false);
    const auto flat = reference.computeFlatTransposed(second);
    ASSERT_EQ(flat.numFrames, frames);
    for (std::int64_t i = 0; i < frames; ++i) {
        for (std::int64_t j = 0; j < 128; ++j) {
            // The same value sits at [0, band, frame] here and at frame * 128 + band in the flat
            // table: band 3 of frame 2 is [0, 3, 2] and flat index 259.
            const std::int64_t at[] = {0, j, i};
            ASSERT_EQ(features.value(at), flat.mel[i * 128 + j]) << "band " << j << " frame " << i;
        }
    }
    // A full 2,240-ms chunk gives one frame more than the chunk's mel frames.
    EXPECT_EQ(extractor.melSpectrogram(std::vector<float>(35840)).shape()[2], 225);
}

}  // namespace
