// The SenseVoice family without models: buckets, the set's files and loading, the CTC collapse and the
// tags the model writes into its text.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceConfig.h"
#include "DuzudAdeve/src/ASR/SenseVoice/SenseVoiceInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
using platform::MultiArray;
namespace fs = std::filesystem;

TEST(SenseVoiceModels, BucketsAndEachPrecisionsFiles) {
    const std::pair<int, int> cases[] = {{1, 128}, {128, 128}, {129, 256}, {1024, 1024}, {1025, 1800}, {5000, 1800}};
    for (const auto& [frames, bucket] : cases) EXPECT_EQ(SenseVoiceConfig::pickBucket(frames), bucket) << frames;

    EXPECT_EQ(SenseVoiceInternals::requiredFiles(SenseVoiceEncoderPrecision::fp32),
              (ModelNames::FileSet{"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall_fp32.mlmodelc", "vocab.json"}));
    ScratchFolder folder;
    for (const char* bundle : {"SenseVoicePreprocessor", "SenseVoiceSmall_int8"})
        writeFile(folder / (std::string(bundle) + ".mlmodelc") / "model.onnx", "onnx");
    writeFile(folder / "vocab.json", "[]");
    EXPECT_TRUE(SenseVoiceModels::modelsExist(folder.path(), SenseVoiceEncoderPrecision::int8));
    EXPECT_FALSE(SenseVoiceModels::modelsExist(folder.path(), SenseVoiceEncoderPrecision::fp16));

    // A package-only encoder loads after compiling; a missing one is named.
    fs::rename(folder / "SenseVoiceSmall_int8.mlmodelc", folder / "SenseVoiceSmall_int8.mlpackage");
    std::vector<std::string> loaded;
    const auto loader = [&](const fs::path& bundle, const platform::ModelConfiguration&) {
        loaded.push_back(bundle.filename().string());
        return std::shared_ptr<const platform::NeuralModel>();
    };
    const auto compile = [&](const fs::path& package, const platform::ModelConfiguration& configuration) {
        return loader(package.parent_path() / ("compiled " + package.filename().string()), configuration);
    };
    SenseVoiceInternals::load(folder.path(), SenseVoiceEncoderPrecision::int8, loader, compile);
    EXPECT_EQ(loaded, (std::vector<std::string>{"SenseVoicePreprocessor.mlmodelc", "compiled SenseVoiceSmall_int8.mlpackage"}));
    try {
        SenseVoiceInternals::load(folder.path(), SenseVoiceEncoderPrecision::fp16, loader, compile);
        ADD_FAILURE() << "loaded without an encoder";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.message(), "SenseVoice model not found: SenseVoiceSmall");
    }
}

TEST(SenseVoiceManager, CollapseDropsBlanksAndMergesRepeatsOnly) {
    EXPECT_EQ(SenseVoiceInternals::collapse({0, 5, 5, 0, 5, 7, 7}), (std::vector<int>{5, 5, 7}));
    EXPECT_TRUE(SenseVoiceInternals::collapse({0, 0}).empty());
}

TEST(SenseVoiceManager, TagsComeOutInOrderAndTheLanguageIsPickedAmongThem) {
    struct Case {
        const char* raw;
        SenseVoiceTranscription expected;
    };
    const Case cases[] = {
        {"<|en|><|HAPPY|><|Speech|> the sky is blue", {"the sky is blue", "en", {"en", "HAPPY", "Speech"}}},
        {"<|HAPPY|><|ko|>hi<|Speech|>", {"hi", "ko", {"HAPPY", "ko", "Speech"}}},
        {"<|HAPPY|><||> words ", {"words", "HAPPY", {"HAPPY", ""}}},
        {" just words\t", {"just words", std::nullopt, {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(SenseVoiceInternals::parse(c.raw), c.expected) << c.raw;
}

TEST(SenseVoiceManager, DecodesOverTheFramesTheScoresHoldInEitherPrecision) {
    const SenseVoiceModels::Vocabulary vocabulary{{1, "<|en|>"}, {2, "\u2581blue"}, {3, "\u2581sky"}};
    // Frames: 1, 0, 3, 3, 2 over four ids; the valid count asks for more frames than there are.
    const std::vector<int> best{1, 0, 3, 3, 2};
    std::vector<float> scores(best.size() * 4, 0.0f);
    for (std::size_t f = 0; f < best.size(); ++f) scores[f * 4 + best[f]] = 1.0f;
    const auto logits = MultiArray::of<float>({1, 5, 4}, scores);
    EXPECT_EQ(SenseVoiceInternals::decodeRaw(logits, 9, vocabulary), "<|en|> sky blue");
    EXPECT_EQ(SenseVoiceInternals::decodeRaw(logits, 3, vocabulary), "<|en|> sky");
    std::vector<std::uint16_t> half;
    for (const float v : scores) half.push_back(platform::floatToHalf(v));
    EXPECT_EQ(SenseVoiceInternals::decodeRaw(MultiArray::of<std::uint16_t>({1, 5, 4}, half), 9, vocabulary),
              "<|en|> sky blue");
    EXPECT_THROW(SenseVoiceInternals::decodeRaw(MultiArray::of<float>({5, 4}, scores), 5, vocabulary), ASRError);
}

}  // namespace
