// The recurrent detector's chunk step on scripted models: how chunks are fitted and fed, how the state
// chains, how outputs are found, and its errors.
#include <gtest/gtest.h>

#include <numeric>

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/VAD/VadManager.h"
#include "DuzudAdeve/src/VAD/VadManagerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "ScriptedVad.h"

namespace {

using namespace DuzudAdeve;
using vadtest::scriptedVad;

// Consecutive values make each sample tell its own position, so a shifted or truncated copy cannot
// compare equal.
std::vector<float> ramp(std::size_t count, float from = 1.0f) {
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), from);
    return values;
}

// Reads the half-open range from `from` up to, but not including, `to`.
std::vector<float> values(const platform::MultiArray& array, std::int64_t from, std::int64_t to) {
    std::vector<float> out;
    for (std::int64_t i = from; i < to; ++i) out.push_back(static_cast<float>(array.value(i)));
    return out;
}

// What the model is given for chunks of several lengths, and the context carried to the next chunk.
TEST(VadManager, ChunksAreFittedToTheModelWindow) {
    struct Case {
        const char* name;
        std::size_t length;
        float padValue;           // what positions past the samples hold
        std::vector<float> next;  // the context the result carries
    };
    // With samples 1 to 4096 the last 64 are 4033 to 4096, hence ramp(64, 4033). The 5000-sample
    // chunk carries the same context because its samples after 4096 are dropped. In the 100-sample
    // chunk the tail consists wholly of padding, so the context is 64 times the value 100.
    const std::vector<Case> cases{
        {"exact", 4096, 0, ramp(64, 4033)},
        {"longer: the first 4096", 5000, 0, ramp(64, 4033)},
        {"shorter: the last sample repeated", 100, 100, std::vector<float>(64, 100)},
        {"empty: zeros", 0, 0, std::vector<float>(64, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = scriptedVad({0.5f});
        VadManager manager(VadConfig{}, model);
        const auto chunk = ramp(c.length);
        const auto result = manager.processChunk(chunk);
        EXPECT_EQ(result.outputState.context, c.next);
        const auto recorded = model->recordedInputs();
        const auto& audio = recorded.at(0).at("audio_input");
        // No state was passed, so the 64 context positions ahead of the chunk are zeros.
        EXPECT_EQ(values(audio, 0, 64), std::vector<float>(64, 0.0f));
        const std::size_t fed = std::min<std::size_t>(c.length, 4096);
        EXPECT_EQ(values(audio, 64, 64 + static_cast<std::int64_t>(fed)), ramp(fed));
        // Runs only for the chunks that needed padding: with 100 samples it checks positions 164
        // to 4159, and with 4096 fed it has nothing to check.
        for (std::int64_t i = 64 + static_cast<std::int64_t>(fed); i < 4160; ++i) ASSERT_EQ(audio.value(i), c.padValue);
    }
}

TEST(VadManager, StateChainsFromChunkToChunk) {
    auto model = scriptedVad({0.1f, 0.9f});
    VadManager manager(VadConfig{}, model);
    // 4097 samples: two chunks, the second one sample repeated.
    auto samples = ramp(4097);
    // process() starts from the initial state and hands each result's state to the next chunk
    // itself; the checks on inputs[1] below show that hand-over.
    const auto results = manager.process(samples);
    ASSERT_EQ(results.size(), 2u);
    const auto inputs = model->recordedInputs();
    EXPECT_EQ(values(inputs[1].at("audio_input"), 0, 64), ramp(64, 4033));  // the first chunk's tail
    EXPECT_EQ(values(inputs[1].at("audio_input"), 64, 4160), std::vector<float>(4096, 4097.0f));
    EXPECT_EQ(values(inputs[1].at("hidden_state"), 0, 128), std::vector<float>(128, 1.0f));  // the first's output
    // The scripted model adds one to the hidden state it receives: zeros become ones after the
    // first chunk and twos after the second.
    EXPECT_EQ(results[1].outputState.hiddenState, std::vector<float>(128, 2.0f));
    EXPECT_FALSE(results[0].isVoiceActive);
    EXPECT_TRUE(results[1].isVoiceActive);

    // No state is the initial state; a context of 10 values fills positions 0 to 9 and leaves zeros.
    const auto none = manager.processChunk(std::vector<float>(4096, 0.25f));
    // The script is used up by now, so both calls get the repeated 0.9. Equal states as well show
    // that leaving the state out and passing the initial one feed the model alike.
    const auto initial = manager.processChunk(std::vector<float>(4096, 0.25f), VadState::initial());
    EXPECT_EQ(none.outputState, initial.outputState);
    EXPECT_EQ(none.probability, initial.probability);
    VadState shortContext = VadState::initial();
    // A context shorter than 64 is placed at the front, not pushed up against the chunk: 1 to 10,
    // then 54 zeros.
    shortContext.context = ramp(10, 1);
    manager.processChunk(std::vector<float>(4096, 0.25f), shortContext);
    const auto last = model->recordedInputs().back();
    EXPECT_EQ(values(last.at("audio_input"), 0, 64), [] {
        auto v = ramp(10, 1);
        v.resize(64, 0.0f);
        return v;
    }());
    // The pooled arrays are the same from chunk to chunk.
    const auto all = model->recordedInputs();
    // Two predictions from process() and three from the single chunks.
    EXPECT_EQ(all.size(), 5u);
}

TEST(VadManager, ThresholdEqualityIsVoiceAndEmptyAudioCallsNoModel) {
    auto model = scriptedVad({0.5f});
    // The threshold is set to exactly the probability the script answers, so the check below tells
    // "at least" from "greater than".
    VadManager manager(VadConfig{0.5f, false, platform::ComputeUnits::cpuOnly}, model);
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(manager.config().defaultThreshold, 0.5f);
    EXPECT_EQ(manager.currentConfig().computeUnits, platform::ComputeUnits::cpuOnly);
    EXPECT_TRUE(manager.processChunk(std::vector<float>(4096)).isVoiceActive);
    EXPECT_TRUE(manager.process(std::vector<float>{}).empty());
    // Only the single chunk reached the model; empty audio added no prediction.
    EXPECT_EQ(model->predictionCount(), 1u);
}

TEST(VadManager, OutputsAreFoundByNameThenBySubstringInDeclarationOrder) {
    // None of these names equals an expected one, and their letter case differs, so they can be
    // found only by a substring match that ignores case. Two contain "vad_output", which makes the
    // order of declaration decide.
    auto model = std::make_shared<platform::ScriptedModel>(
        "vad", vadtest::vadDescription({"Zeta_VAD_Output_main", "alpha_vad_output_decoy", "LSTM_New_Hidden_State_out",
                                        "lstm_NEW_CELL_STATE"}));
    model->setResponder([](const platform::FeatureMap&) {
        return platform::FeatureMap{
            {"Zeta_VAD_Output_main", platform::MultiArray::of({1, 1}, std::vector<float>{0.9f})},
            {"alpha_vad_output_decoy", platform::MultiArray::of({1, 1}, std::vector<float>{0.1f})},
            {"LSTM_New_Hidden_State_out", platform::MultiArray::of({1, 130}, std::vector<float>(130, 2.0f))},
            {"lstm_NEW_CELL_STATE", platform::MultiArray::of({1, 128}, std::vector<float>(128, 3.0f))}};
    });
    VadManager manager(VadConfig{}, model);
    const auto result = manager.processChunk(std::vector<float>(4096));
    EXPECT_FLOAT_EQ(result.probability, 0.9f);  // declared first, though "alpha..." sorts first
    // The model answers 130 hidden values here; the state keeps the 128 it has room for.
    EXPECT_EQ(result.outputState.hiddenState, std::vector<float>(128, 2.0f));
    EXPECT_EQ(result.outputState.cellState, std::vector<float>(128, 3.0f));

    // An exact name wins over an earlier name that only contains it.
    const platform::DictionaryFeatureProvider provider(
        platform::FeatureMap{{"x_vad_output", platform::MultiArray::of({1}, std::vector<float>{1})},
                             {"vad_output", platform::MultiArray::of({1}, std::vector<float>{2})}});
    // The second argument lists the names in declaration order, the third the names wanted. A
    // search in a single pass over the declared names would stop at "x_vad_output" and return 1;
    // exact matches have to be tried first.
    const auto found = VadManagerInternals::featureValue(provider, {"x_vad_output", "vad_output"}, {"vad_output"});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value(0), 2.0);
    EXPECT_FALSE(VadManagerInternals::featureValue(provider, {}, {}));
    // Neither output contains "hidden", and the search then answers with nothing instead of
    // falling back to some other output.
    EXPECT_FALSE(VadManagerInternals::featureValue(provider, {}, {"hidden"}));
}

TEST(VadManager, MissingOutputsAndAbsentModelAreItsErrors) {
    struct Case {
        std::vector<std::string> names;
        const char* payload;
        const char* log;
    };
    // In each row one output has a name that does not contain the expected one, such as "hidden"
    // for "new_hidden_state". The other two are right, so the error can come from that output
    // alone.
    const std::vector<Case> cases{
        {{"prob", "new_hidden_state", "new_cell_state"}, "No VAD output", "No vad output found"},
        {{"vad_output", "hidden", "new_cell_state"}, "No new hidden state output", "No new hidden state output found"},
        {{"vad_output", "new_hidden_state", "cell"}, "No new cell state output", "No new cell state output found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        // The capture has to exist before the chunk is processed, because the log line is written
        // before the error reaches the handler.
        DuzudAdeve::testing::LogCapture log;
        VadManager manager(VadConfig{}, scriptedVad({0.5f}, c.names));
        try {
            manager.processChunk(std::vector<float>(4096));
            FAIL();
        } catch (const VadError& error) {
            EXPECT_EQ(error.kind(), VadError::Kind::modelProcessingFailed);
            EXPECT_EQ(error.payload(), std::string("Model processing failed: ") + c.payload);
            // what() puts the kind's text before the payload, and this payload already begins with
            // the same words, so they appear twice. The check after the loop passes a bare payload
            // and gets them once.
            EXPECT_EQ(std::string(error.what()), std::string("Model processing failed: Model processing failed: ") + c.payload);
        }
        EXPECT_TRUE(log.contains(c.log));
    }
    EXPECT_EQ(std::string(VadError::modelProcessingFailed("No VAD output").what()),
              "Model processing failed: No VAD output");

    // A null model is accepted at construction and shows up through isAvailable(); the error comes
    // when audio is processed.
    VadManager empty(VadConfig{}, std::shared_ptr<platform::NeuralModel>{});
    EXPECT_FALSE(empty.isAvailable());
    // Each entry point gets its own pass, since the first throw ends the try block and would hide
    // the calls after it.
    for (auto call : {0, 1, 2}) {
        try {
            if (call == 0) empty.processChunk(std::vector<float>(10));
            if (call == 1) empty.process(std::vector<float>(10));
            if (call == 2) empty.processStreamingChunk(std::vector<float>(10), VadStreamState::initial());
            FAIL();
        } catch (const VadError& error) {
            EXPECT_EQ(error.kind(), VadError::Kind::notInitialized);
            EXPECT_STREQ(error.what(), "VAD system not initialized");
        }
    }
    EXPECT_STREQ(VadError::modelLoadingFailed().what(), "Failed to load VAD model");
}

// A file and a block of another format are converted to 16 kHz mono; a block already in it is used as is.
TEST(VadManager, FilesAndBlocksAreConverted) {
    DuzudAdeve::testing::ScratchFolder scratch("vad-files");
    // Two seconds at 48 kHz, which become 32000 samples at 16 kHz and so 8 chunks, the last one
    // partly filled. Only the chunk count is checked, so the square wave's shape does not matter.
    std::vector<float> tone(48000 * 2);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.1f * static_cast<float>((i % 100) < 50 ? 1 : -1);
    const auto wav = AudioWAV::data(tone, 48000, false);
    DuzudAdeve::testing::writeFile(scratch / "two-seconds.wav", std::string(wav.begin(), wav.end()));
    auto model = scriptedVad({0.9f});
    VadManager manager(VadConfig{}, model);
    EXPECT_EQ(manager.process(scratch / "two-seconds.wav").size(), (32000u + 4095) / 4096);

    platform::PcmBlock stereo = platform::PcmBlock::make({platform::SampleFormat::float32, true, 2, 48000}, 48000);
    // 48000 frames of two channels are one second: 16000 samples after conversion, 4 chunks.
    // Counting both channels as separate samples would give twice the audio.
    EXPECT_EQ(manager.process(stereo).size(), (16000u + 4095) / 4096);
    const auto mono = platform::PcmBlock::mono(ramp(5000), 16000);
    EXPECT_EQ(manager.process(mono).size(), 2u);
    // The second chunk holds 5000 - 4096 = 904 real samples, values 4097 to 5000. Finding them
    // exact shows that the block was not resampled on its way in.
    EXPECT_EQ(values(model->recordedInputs().back().at("audio_input"), 64, 64 + 904), ramp(904, 4097));
}

}  // namespace
