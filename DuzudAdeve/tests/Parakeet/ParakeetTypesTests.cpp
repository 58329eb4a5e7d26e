/*
 * Pins down the constants, error texts, configuration rules and decoder state behaviour that
 * Parakeet decoding builds on, without loading a model. Version traits are checked against one
 * table, and configurations both where the constructor clamps a value and where validate() rejects
 * one. The state tests settle who shares memory: plain copies of a TdtDecoderState use the same
 * arrays, update() writes into them in place, and only deepCopy() separates them. Small constant
 * arrays take the place of network outputs.
 */
#include <gtest/gtest.h>

#include <functional>

#include "DuzudAdeve/ASR/ASRConfig.h"
#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModelVersion.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderV2.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDurationMapping.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtHypothesis.h"

namespace {

using namespace DuzudAdeve;
using platform::DictionaryFeatureProvider;
using platform::MultiArray;

MultiArray filled(const MultiArray::Shape& shape, float value) {
    MultiArray array(shape, platform::ArrayDataType::float32);
    array.fill(value);
    return array;
}

TEST(AsrModelVersion, PerVersionConstants) {
    struct Row {
        AsrModelVersion version;
        const char* name;
        bool v3Family;
        int layers;
        int blank;
        int hidden;
        bool fused;
    };
    // The rows must follow the order of allAsrModelVersions, because the loop compares the two by
    // index.
    const Row rows[] = {
        {AsrModelVersion::v2, "v2", false, 2, 1024, 1024, false},
        {AsrModelVersion::v3, "v3", true, 2, 8192, 1024, false},
        {AsrModelVersion::redux, "redux", true, 2, 8192, 1024, false},
        {AsrModelVersion::ultra, "ultra", true, 2, 8192, 1024, false},
        {AsrModelVersion::tdtCtc110m, "tdtCtc110m", false, 1, 1024, 512, true},
        {AsrModelVersion::tdtJa, "tdtJa", false, 2, 3072, 1024, false},
    };
    // A version added without a row fails here, and the fatal check keeps the loop from indexing
    // past the shorter list.
    ASSERT_EQ(std::size(rows), allAsrModelVersions.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(allAsrModelVersions[i], row.version);
        EXPECT_EQ(caseName(row.version), row.name);
        EXPECT_EQ(isV3Family(row.version), row.v3Family);
        EXPECT_EQ(decoderLayers(row.version), row.layers);
        EXPECT_EQ(blankId(row.version), row.blank);
        EXPECT_EQ(encoderHiddenSize(row.version), row.hidden);
        EXPECT_EQ(hasFusedEncoder(row.version), row.fused);
        // No model is loaded and only the version is set, which shows that usesSplitFrontend()
        // follows the version and not the presence of an encoder.
        AsrModels models;
        models.version = row.version;
        EXPECT_EQ(models.usesSplitFrontend(), !row.fused);
    }
}

TEST(AsrModelsError, Descriptions) {
    EXPECT_STREQ(
        AsrModelsError::modelNotFound("parakeet_vocab.json", "/models/parakeet-tdt-0.6b-v3/parakeet_vocab.json").what(),
        "ASR model 'parakeet_vocab.json' not found at: /models/parakeet-tdt-0.6b-v3/parakeet_vocab.json");
    EXPECT_STREQ(AsrModelsError::downloadFailed("x").what(), "Failed to download ASR models: x");
    EXPECT_STREQ(AsrModelsError::loadingFailed("x").what(), "Failed to load ASR models: x");
    EXPECT_STREQ(AsrModelsError::modelCompilationFailed("x").what(),
                 "Failed to compile ASR models: x. Try deleting the models and re-downloading.");
    EXPECT_EQ(AsrModelsError::loadingFailed("x").kind(), AsrModelsError::Kind::loadingFailed);
}

TEST(TdtConfig, DefaultsAndDurationMapping) {
    const TdtConfig& config = TdtConfig::standard();
    // The values are positional, so a reordered or inserted TdtConfig field changes what this line
    // compares.
    EXPECT_EQ(config, (TdtConfig{true, 10, {0, 1, 2, 3, 4}, 8192, 20, 150, 5}));
    EXPECT_EQ(ASRConfig::standard().tdtConfig, config);

    // In the standard bins the index equals the duration, so this line alone could not tell a
    // lookup from returning the index. The next one can: index 0 of {2, 7} gives 2.
    EXPECT_EQ(TdtDurationMapping::mapDurationBin(4, config.durationBins), 4);
    EXPECT_EQ(TdtDurationMapping::mapDurationBin(0, {2, 7}), 2);
    // Valid indices for the five bins are 0 to 4; 5 is the first one past the end and -1 the first
    // below.
    for (int bad : {5, -1}) {
        try {
            (void)TdtDurationMapping::mapDurationBin(bad, config.durationBins);
            FAIL() << bad;
        } catch (const ASRError& e) {
            EXPECT_EQ(e.kind(), ASRError::Kind::processingFailed);
            EXPECT_EQ(e.message(), "Duration bin index out of range: " + std::to_string(bad));
        }
    }
}

TEST(TdtDecoderV2, SetsOnlyTheBlankId) {
    const ASRConfig adapted = TdtDecoderV2(ASRConfig::standard()).config;
    // Comparing against a full copy of the standard configuration with one field changed proves
    // that the other fields were left alone.
    TdtConfig expected = TdtConfig::standard();
    expected.blankId = 1024;
    EXPECT_EQ(adapted.tdtConfig, expected);
    EXPECT_EQ(adapted.sampleRate, 16000);
    EXPECT_EQ(adapted.encoderHiddenSize, 1024);

    // A configuration that already has blank id 1024 comes back unchanged, and its width of 512 is
    // kept, which the fused version relies on.
    ASRConfig small = ASRConfig::standard();
    small.encoderHiddenSize = 512;
    small.tdtConfig.blankId = 1024;
    EXPECT_EQ(TdtDecoderV2(small).config, small);
}

TEST(ASRConfig, LowerBoundsOfTheFullConstructor) {
    auto make = [](int concurrency, double minGap) {
        return ASRConfig(16000, TdtConfig::standard(), 1024, concurrency, true, 480000, std::nullopt, false, true,
                         minGap);
    };
    // Zero and negative concurrency are raised to 1, while a value in range such as 6 passes
    // through.
    EXPECT_EQ(make(0, 1.5).parallelChunkConcurrency, 1);
    EXPECT_EQ(make(-3, 1.5).parallelChunkConcurrency, 1);
    EXPECT_EQ(make(6, 1.5).parallelChunkConcurrency, 6);
    EXPECT_EQ(make(4, 0.2).seamGapRepairMinGapSeconds, 0.5);
    // NaN compares false with every number, so a lower bound written as a plain comparison can let
    // it through; the constructor must yield 0.5 for it as well.
    EXPECT_EQ(make(4, std::nan("")).seamGapRepairMinGapSeconds, 0.5);
    EXPECT_EQ(make(4, 2.0).seamGapRepairMinGapSeconds, 2.0);
    EXPECT_TRUE(ASRConfig::standard().melChunkContext());
    ASRConfig forced = ASRConfig::standard();
    // The override wins over the computed default, which is true for the standard configuration.
    forced.melChunkContextOverride = false;
    EXPECT_FALSE(forced.melChunkContext());
}

TEST(ASRConfig, ValidateNamesTheFirstFieldNoRecogniserCanRunWith) {
    EXPECT_NO_THROW(ASRConfig::standard().validate());
    // Each row breaks one field of the default configuration.
    const std::vector<std::pair<std::string, std::function<void(ASRConfig&)>>> broken{
        {"sampleRate", [](ASRConfig& c) { c.sampleRate = 0; }},
        {"tdtConfig.maxSymbolsPerStep", [](ASRConfig& c) { c.tdtConfig.maxSymbolsPerStep = 0; }},
        {"tdtConfig.durationBins", [](ASRConfig& c) { c.tdtConfig.durationBins.clear(); }},
        {"tdtConfig.durationBins", [](ASRConfig& c) { c.tdtConfig.durationBins = {0, -1}; }},
        {"tdtConfig.blankId", [](ASRConfig& c) { c.tdtConfig.blankId = -1; }},
        {"tdtConfig.maxTokensPerChunk", [](ASRConfig& c) { c.tdtConfig.maxTokensPerChunk = 0; }},
        {"tdtConfig.consecutiveBlankLimit", [](ASRConfig& c) { c.tdtConfig.consecutiveBlankLimit = 0; }},
        {"encoderHiddenSize", [](ASRConfig& c) { c.encoderHiddenSize = -5; }},
        {"parallelChunkConcurrency", [](ASRConfig& c) { c.parallelChunkConcurrency = 0; }},
        {"streamingThreshold", [](ASRConfig& c) { c.streamingThreshold = -1; }},
        {"seamGapRepairMinGapSeconds", [](ASRConfig& c) { c.seamGapRepairMinGapSeconds = std::nan(""); }},
        {"seamGapRepairMinGapSeconds", [](ASRConfig& c) { c.seamGapRepairMinGapSeconds = 0.2; }},
    };
    // The rows assign fields directly and so bypass the constructor's clamping. That is how a
    // concurrency of 0 or a gap of 0.2 can still reach validate().
    for (const auto& [field, breakIt] : broken) {
        ASRConfig config = ASRConfig::standard();
        breakIt(config);
        try {
            config.validate();
            // ADD_FAILURE records the failure without leaving the test, so the remaining rows are
            // still tried.
            ADD_FAILURE() << field << " accepted";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::invalidConfiguration);
            // Searching backwards from position 0 can match only at the very start, so this tests
            // that the message begins with the field name.
            EXPECT_EQ(error.message().rfind(field + " must be", 0), 0u) << error.message();
        }
    }
}

TEST(TdtDecoderState, FreshStateIsZeroWithNothingCarried) {
    for (int layers : {1, 2}) {
        const TdtDecoderState state(layers);
        EXPECT_EQ(state.hiddenState.shape(), (MultiArray::Shape{layers, 1, 640}));
        EXPECT_EQ(state.cellState.shape(), (MultiArray::Shape{layers, 1, 640}));
        for (std::int64_t i = 0; i < state.hiddenState.count(); ++i) {
            ASSERT_EQ(state.hiddenState.value(i), 0.0);
            ASSERT_EQ(state.cellState.value(i), 0.0);
        }
        // Each operand tests whether the optional holds something, not its value, so a stored
        // token 0 or a time jump of 0 would count as carried.
        EXPECT_FALSE(state.lastToken || state.predictorOutput || state.timeJump);
    }
    EXPECT_THROW(TdtDecoderState(-1), std::exception);
    EXPECT_EQ(TdtDecoderState::make(1).hiddenState.count(), 640);
}

TEST(TdtDecoderState, CopiesShareArraysAndDeepCopiesDoNot) {
    TdtDecoderState source(2);
    source.hiddenState.fill(0.25);
    source.cellState.fill(-1);
    source.lastToken = 42;
    source.timeJump = -3;
    source.predictorOutput = filled({1, 640, 1}, 1);

    // Copying the record copies only handles to the arrays, so shared and source keep using the
    // same memory.
    const TdtDecoderState shared = source;
    TdtDecoderState copy = TdtDecoderState::deepCopy(source);
    EXPECT_EQ(copy.lastToken, 42);
    EXPECT_EQ(copy.timeJump, -3);
    // The deep copy takes over the token and the time jump but drops the cached predictor output.
    EXPECT_FALSE(copy.predictorOutput);
    // Two layers of 640 values give indices 0 to 1279, so this reads the last one.
    EXPECT_EQ(copy.hiddenState.value(1279), 0.25);
    EXPECT_EQ(copy.cellState.value(0), -1.0);

    copy.hiddenState.fill(9);
    EXPECT_EQ(source.hiddenState.value(0), 0.25);
    source.cellState.fill(7);
    // The fill went through source after the copy was made; shared sees the 7, while the deep copy
    // keeps its -1.
    EXPECT_EQ(shared.cellState.value(5), 7.0);
    EXPECT_EQ(copy.cellState.value(5), -1.0);
}

TEST(TdtDecoderState, UpdateCopiesOutputsIntoTheSharedArrays) {
    TdtDecoderState state(1);
    const TdtDecoderState shared = state;
    // Only h_out is supplied. An output that is absent leaves its array as it was, so the two
    // halves can be checked one at a time.
    state.update(DictionaryFeatureProvider({{"h_out", filled({1, 1, 640}, 3)}}));
    EXPECT_EQ(shared.hiddenState.value(639), 3.0);  // advanced through the other record too
    EXPECT_EQ(state.cellState.value(0), 0.0);       // no "c_out": unchanged

    const MultiArray cell = filled({1, 1, 640}, 5);
    state.update(DictionaryFeatureProvider({{"c_out", cell}}));
    EXPECT_EQ(shared.cellState.value(3), 5.0);
    // If the state held the network's own array, a later change to that output would alter the
    // state as well.
    EXPECT_FALSE(state.cellState.sharesBufferWith(cell));  // copied, never aliased

    // An output of another layout cannot be held in place: it replaces the array.
    state.update(DictionaryFeatureProvider({{"h_out", filled({2, 1, 640}, 1)}}));
    EXPECT_EQ(state.hiddenState.shape(), (MultiArray::Shape{2, 1, 640}));
}

TEST(TdtHypothesis, FreshHypothesisCarriesTheStartState) {
    const TdtDecoderState state(1);
    const TdtHypothesis hypothesis = TdtHypothesis::fresh(state);
    EXPECT_EQ(hypothesis.score, 0);
    EXPECT_TRUE(hypothesis.ySequence.empty() && hypothesis.suppressedTokens.empty());
    EXPECT_FALSE(hypothesis.lastToken);
    ASSERT_TRUE(hypothesis.decState);
    // The hypothesis holds the same buffers as the state it started from, not a snapshot, so
    // writing into one in place shows in the other.
    EXPECT_TRUE(hypothesis.decState->hiddenState.sharesBufferWith(state.hiddenState));
}

TEST(ASRError, DescriptionsOfTheCases) {
    EXPECT_STREQ(ASRError::processingFailed("Invalid decoder output").what(),
                 "ASR processing failed: Invalid decoder output");
    // This case shows its text alone, whereas processingFailed puts a prefix in front.
    EXPECT_STREQ(ASRError::unsupportedPlatform("no").what(), "no");
    EXPECT_STREQ(ASRError::fileAccessFailed("/a.wav", "gone").what(), "Failed to access audio file at /a.wav: gone");
    EXPECT_EQ(ASRError::notInitialized().kind(), ASRError::Kind::notInitialized);
    // Texts naming the other platform's facilities read as this platform's.
    EXPECT_STREQ(ASRError::modelLoadFailed().what(), "Failed to load Parakeet ONNX Runtime models.");
    EXPECT_STREQ(ASRError::encoderInstantiationFailed("x").what(), "Encoder model failed to instantiate: x");
}

}  // namespace
