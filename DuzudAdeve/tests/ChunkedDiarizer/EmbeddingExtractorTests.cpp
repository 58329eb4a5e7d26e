// The embedding extractor and the audio checks on scripted models.
#include <gtest/gtest.h>

#include "DuzudAdeve/src/Diarizer/ChunkedDiarizer/AudioValidation.h"
#include "DuzudAdeve/src/Diarizer/ChunkedDiarizer/EmbeddingExtractor.h"
#include "DuzudAdeve/tests/ChunkedDiarizer/ChunkedTestSupport.h"

namespace {

using namespace DuzudAdeve;
using namespace DuzudAdeve::chunked_testing;

// Puts the ones at the front, so the mask's sum equals `ones` and frame 0 is active whenever
// `ones` is above zero. std::fill_n checks no bounds, so `ones` must not exceed `frames`.
std::vector<float> maskWithSum(std::size_t frames, std::size_t ones) {
    std::vector<float> mask(frames, 0.0f);
    std::fill_n(mask.begin(), ones, 1.0f);
    return mask;
}

// With a minimum of 10, the sums 0 and 9 are skipped and only the sum 40 reaches the model, hence
// one prediction for three masks.
TEST(EmbeddingExtractor, OnlyMasksWithEnoughActivityRunTheModel) {
    const auto model = embeddingModel();
    EmbeddingExtractor extractor(model);
    // No masks means no embeddings, and the model must not be run at all.
    EXPECT_TRUE(extractor.getEmbeddings(std::vector<float>(160000, 0.1f), {}, 10).empty());
    EXPECT_EQ(model->predictionCount(), 0u);
    const auto embeddings = extractor.getEmbeddings(
        std::vector<float>(160000, 0.1f), {maskWithSum(589, 0), maskWithSum(589, 9), maskWithSum(589, 40)}, 10);
    ASSERT_EQ(embeddings.size(), 3u);
    // A skipped mask still takes its place in the result as 256 zeros, so embedding i always
    // belongs to mask i.
    EXPECT_EQ(embeddings[0], std::vector<float>(256, 0.0f));
    EXPECT_EQ(embeddings[1], std::vector<float>(256, 0.0f));
    EXPECT_EQ(embeddings[2][1], 1.0f);  // voice 1 heard in the first masked frame
    EXPECT_EQ(model->predictionCount(), 1u);

    // A minimum of 0 runs the model even for an empty mask.
    auto plain = std::make_shared<ScriptedModel>("wespeaker_v2");
    plain->setResponder([](const FeatureMap&) { return FeatureMap{{"embedding", MultiArray::of<float>({3, 256}, std::vector<float>(768, 0.5f))}}; });
    EmbeddingExtractor any(plain);
    const auto empty = any.getEmbeddings(std::vector<float>(16000, 0.1f), {std::vector<float>{}}, 0);
    EXPECT_EQ(plain->predictionCount(), 1u);
    EXPECT_EQ(empty.at(0), std::vector<float>(256, 0.5f));
    // No "embedding" among the outputs: a zero embedding, no error.
    auto renamed = std::make_shared<ScriptedModel>("wespeaker_v2");
    renamed->setResponder([](const FeatureMap&) { return FeatureMap{{"vector", MultiArray::of<float>({3, 256}, std::vector<float>(768, 0.5f))}}; });
    EmbeddingExtractor missing(renamed);
    // Twenty active frames pass the minimum of 10, so the activity check cannot be what produces
    // the zeros here.
    EXPECT_EQ(missing.getEmbeddings(std::vector<float>(16000, 0.1f), {maskWithSum(101, 20)}, 10).at(0),
              std::vector<float>(256, 0.0f));
}

// The usable part of the mask shrinks with the audio: 80,000 of 160,000 samples is half of 101
// frames, 50.5, taken as 51. From there the mask starts over, so position 60 holds the value of
// frame 60 % 51 = 9, which is 10.
TEST(EmbeddingExtractor, MasksRepeatInStepWithTheAudio) {
    struct Case {
        std::size_t samples;
        std::size_t valid;
    };
    for (const Case c : {Case{160000, 101}, Case{80000, 51}}) {
        auto model = std::make_shared<ScriptedModel>("wespeaker_v2");
        // An empty output is enough, because this test reads only what the model was sent.
        model->setResponder([](const FeatureMap&) { return FeatureMap{}; });
        EmbeddingExtractor extractor(model);
        std::vector<float> mask(101);
        // Each frame carries its own number, so a value found in the input names the frame it came
        // from. Counting from 1 keeps 0 free to mean that nothing was written.
        for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<float>(i + 1);
        extractor.getEmbeddings(std::vector<float>(c.samples, 0.1f), {mask}, 1);
        const auto sent = model->recordedInputs().at(0).at("mask");
        ASSERT_EQ(sent.shape(), (MultiArray::Shape{3, 101}));
        for (std::size_t i = 0; i < 101; ++i) {
            EXPECT_EQ(sent.value(static_cast<std::int64_t>(i)), static_cast<double>(i % c.valid + 1)) << i;
        }
        // The index is flat over the 3 x 101 array, so 101 is the first element of row 1.
        EXPECT_EQ(sent.value(101), 0.0);  // rows 1 and 2 stay zero
    }
}

// 48,000 samples fit three times into 160,000 with 16,000 left over, so the waveform is three
// whole copies and the first third of a fourth.
TEST(EmbeddingExtractor, ShortAudioIsRepeatedToTenSeconds) {
    auto model = std::make_shared<ScriptedModel>("wespeaker_v2");
    model->setResponder([](const FeatureMap&) { return FeatureMap{}; });
    EmbeddingExtractor extractor(model);
    std::vector<float> audio(48000);
    // Each sample holds its own index, which a float represents exactly at this size, so the
    // equality checks below need no tolerance.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(i);
    extractor.getEmbeddings(audio, {maskWithSum(589, 589)}, 10);
    const auto waveform = model->recordedInputs().at(0).at("waveform");
    // These positions cover both sides of the first seam, a point inside the third copy, the start
    // of the fourth, and the last sample.
    for (const std::int64_t at : {0, 47999, 48000, 96001, 144000, 159999}) {
        EXPECT_EQ(waveform.value(at), static_cast<double>(at % 48000)) << at;
    }
    // The first value past the ten seconds must be untouched, which shows that the repetition
    // stops in time.
    EXPECT_EQ(waveform.value(160000), 0.0);
}

TEST(AudioValidation, ChecksOfAudioAndEmbeddings) {
    // In Euclidean length this vector measures 16 x 0.01 = 0.16 and the next one 0.08; the limit
    // for a usable embedding lies between the two.
    EXPECT_TRUE(AudioValidation::validateEmbedding(std::vector<float>(256, 0.01f)));
    EXPECT_FALSE(AudioValidation::validateEmbedding(std::vector<float>(256, 0.005f)));
    auto withNaN = std::vector<float>(256, 1.0f);
    // The other 255 values are large enough to pass, so only the NaN can cause the refusal.
    withNaN[3] = NAN;
    EXPECT_FALSE(AudioValidation::validateEmbedding(withNaN));
    EXPECT_FALSE(AudioValidation::validateEmbedding({}));

    struct Case {
        std::size_t samples;
        float amplitude;
        float duration;
        std::vector<std::string> issues;
        bool valid;
    };
    // Issues are compared as ordered lists, so their order matters as well as their text. Empty
    // audio collects all three instead of stopping at the first.
    const std::vector<Case> cases{
        {8000, 0.5f, 0.5f, {"Audio too short (minimum 1 second)"}, false},
        {0, 0.0f, 0.0f, {"Audio too short (minimum 1 second)", "No audio data", "Audio too quiet or silent"}, false},
        {32000, 0.005f, 2.0f, {"Audio too quiet or silent"}, false},
        {32000, 0.5f, 2.0f, {}, true},
    };
    for (const auto& c : cases) {
        const auto result = AudioValidation::validateAudio(std::vector<float>(c.samples, c.amplitude));
        // Exact comparison works because 0.5 and 2.0 have exact float values.
        EXPECT_EQ(result.durationSeconds, c.duration);
        EXPECT_EQ(result.issues, c.issues);
        EXPECT_EQ(result.isValid, c.valid);
    }
}

}  // namespace
