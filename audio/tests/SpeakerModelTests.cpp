/*
 * Runs small generated ONNX models through the speaker embedder and compares the vectors with ones
 * computed here from the same filterbank features. The main model applies a known formula, so a
 * wrong feature, weight or scale shows up as a numeric difference. Further tests cover how
 * SpeakerModel opens its file once and keeps the outcome until reload(), and how the opened
 * embedder reaches the diarizer that labels spans of audio.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "audio/Speakers/AcousticWindowDiarizer.h"
#include "audio/Voice/KaldiFbank.h"
#include "audio/Speakers/NeuralSpeakerEmbedder.h"
#include "audio/tests/TestSignals.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"

namespace LorvanAudio {
namespace {

namespace fs = std::filesystem;
using Error = NeuralSpeakerEmbedder::EmbedderError;

const fs::path models = AUDIO_TEST_MODELS;

// What the generated model computes: the largest value of each band over the frames, times
// W[i][j] = sin(0.37 i + 0.11 j), scaled to unit length.
std::vector<float> expectedVector(const std::vector<float>& samples) {
    const auto frames = KaldiFbank::features(samples);
    // -1e30 lies below any real feature value, so the first frame sets all 80 bands. The sums run
    // in double to keep rounding far below the 1e-4 tolerance of the comparisons.
    std::vector<double> pooled(80, -1e30), out(256, 0);
    for (const auto& f : frames)
        for (int i = 0; i < 80; ++i) pooled[i] = std::max(pooled[i], double(f[i]));
    double norm = 0;
    for (int j = 0; j < 256; ++j) {
        for (int i = 0; i < 80; ++i) out[j] += pooled[i] * std::sin(0.37 * i + 0.11 * j);
        norm += out[j] * out[j];
    }
    std::vector<float> result(256);
    for (int j = 0; j < 256; ++j) result[j] = float(out[j] / std::sqrt(norm));
    return result;
}

TEST(NeuralSpeakerEmbedder, EmbedsLongEnoughAudioAsAUnitVector) {
    const NeuralSpeakerEmbedder embedder(models / NeuralSpeakerEmbedder::modelFileName);
    const auto audio = testing::speechLike(16000, 1);
    // The minimum is 0.7 s, which at 16 kHz is 11200 samples, so 11199 is refused. With 400-sample
    // windows every 160 samples, 11200 gives 67 + 1 = 68 frames and leaves 80 samples over.
    EXPECT_FALSE(embedder.embed(std::span(audio).first(11199), 16000));
    const auto samples = std::vector<float>(audio.begin(), audio.begin() + 11200);  // 68 frames
    const auto vector = embedder.embed(samples, 16000);
    ASSERT_TRUE(vector);
    ASSERT_EQ(vector->values.size(), 256u);
    float norm = 0;
    for (float v : vector->values) norm += v * v;
    EXPECT_NEAR(norm, 1.0f, 1e-5f);
    const auto expected = expectedVector(samples);
    for (int j = 0; j < 256; ++j) ASSERT_NEAR(vector->values[j], expected[j], 1e-4f) << j;

    // The rate serves only the length test: 0.35 s at 16 kHz passes as 0.7 s at 8 kHz.
    const auto half = std::vector<float>(audio.begin(), audio.begin() + 5600);
    EXPECT_FALSE(embedder.embed(half, 16000));
    const auto slow = embedder.embed(half, 8000);
    ASSERT_TRUE(slow);
    // expectedVector takes no rate, so a zero distance shows that the features were computed in
    // the same way although 8000 was passed.
    EXPECT_NEAR(slow->distance(VoiceFeatures::Embedding{expectedVector(half)}), 0.0f, 1e-4f);
}

TEST(NeuralSpeakerEmbedder, SharedUseGivesTheSameVectors) {
    const auto embedder = std::make_shared<NeuralSpeakerEmbedder>(models / NeuralSpeakerEmbedder::modelFileName);
    std::vector<std::future<std::optional<VoiceFeatures::Embedding>>> runs;
    const auto audio = testing::speechLike(32000, 2);
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::async(std::launch::async, [&] { return embedder->embed(audio, 16000); }));
    const auto first = runs[0].get();
    ASSERT_TRUE(first);
    // get() may be called once per future, so the loop starts after the one already read. Equality
    // is exact, with no tolerance.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(runs[i].get(), first);
}

TEST(NeuralSpeakerEmbedder, ErrorsAreClear) {
    const auto audio = testing::speechLike(16000, 3);
    try {
        NeuralSpeakerEmbedder(models / "short.onnx").embed(audio, 16000);
        FAIL() << "a 128-value output was read as 256";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::runtime);
        EXPECT_EQ(std::string(e.what()).rfind("The speaker model failed: ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("128"), std::string::npos) << e.what();
    }
    // This model gives neither a vector nor an exception, so callers must handle an empty result
    // as well as an Error.
    EXPECT_FALSE(NeuralSpeakerEmbedder(models / "silent.onnx").embed(audio, 16000));

    const fs::path missing = models / "absent" / "model.onnx";
    try {
        NeuralSpeakerEmbedder embedder(missing);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::modelMissing);
        EXPECT_EQ(std::string(e.what()),
                  "The speaker model is not installed at " + missing.string() +
                      ". Meetings will still be transcribed, but voices will not be told apart.");
    }
    const fs::path garbage = fs::path(MIRAVO_BINARY_DIR) / "audio-model-tests-garbage.onnx";
    { std::ofstream(garbage) << "not a model"; }
    // Braces matter: NeuralSpeakerEmbedder(garbage) as a statement would declare a variable called
    // garbage instead of opening the file.
    EXPECT_THROW(NeuralSpeakerEmbedder{garbage}, Error);
    fs::remove(garbage);
    // An empty detail is replaced, so the message does not stop at the colon.
    EXPECT_STREQ(Error::runtime("").what(), "The speaker model failed: unknown");
}

TEST(SpeakerModel, OpensOnceUntilReload) {
    const platform::testing::ScratchFolder scratch("speaker-model");
    const fs::path& folder = scratch.path();
    SpeakerModel model(folder);
    EXPECT_EQ(model.url(), folder / "wespeaker_en_voxceleb_resnet34_LM.onnx");
    EXPECT_FALSE(model.isInstalled());
    EXPECT_EQ(model.embedder(), nullptr);
    EXPECT_FALSE(AcousticWindowDiarizer(model).diarizer().embedder);

    fs::copy_file(models / SpeakerModel::fileName, model.url());
    // isInstalled() sees the copied file straight away, whereas embedder() returns the remembered
    // failure until reload().
    EXPECT_TRUE(model.isInstalled());
    EXPECT_EQ(model.embedder(), nullptr);  // a failed opening is not repeated
    model.reload();
    const auto opened = model.embedder();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(model.embedder(), opened);

    const AcousticWindowDiarizer window(model);
    EXPECT_EQ(window.diarizer().embedder, opened);
    EXPECT_EQ(window.diarizer().labelPrefix, "local");
    EXPECT_EQ(window.diarizer().mergeThreshold, 0.35f);
    EXPECT_EQ(window.diarizer().neuralMergeThreshold, 0.5f);
    EXPECT_EQ(window.diarizer().minimumDuration, 3.0);
    EXPECT_EQ(window.diarizer().minimumJumpRatio, 3.0f);
}

TEST(SpeakerModel, NeuralDiarizationLabelsEverySpan) {
    // Through the real runtime end to end; the stand-in model does not know voices, so only the shape
    // of the answer is checked here (the rules are covered with constructed vectors).
    const auto embedder = std::make_shared<NeuralSpeakerEmbedder>(models / SpeakerModel::fileName);
    // These are the settings the model-based constructor is seen to use in the previous test,
    // passed by hand: merge thresholds 0.35 and 0.5, minimum duration 3 s and jump ratio 3.
    AcousticWindowDiarizer window(SpeakerDiarizer(0.35f, 3.0, 3.0f, 0.5f, embedder, "local"));
    const auto samples = testing::speechLike(12 * 16000, 4);
    const std::vector<LorvanCore::SpeakerReconciler::Span> spans{
        {"", 0, 4000}, {"", 4000, 8000}, {"", 8000, 9000}, {"", 8000, 12000}};
    const auto result = window.cluster(samples, 0, spans, 16000);
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[0].label, "local 1");
    // The third span lasts 1 s, under the 3 s minimum, and takes the label of the span before it.
    EXPECT_EQ(result[2].label, result[1].label);
}

}  // namespace
}  // namespace LorvanAudio
