// One Nemotron 3 step on scripted models (both graph forms: inputs, packing, the CPU projection, the
// retry without output buffers, output conversion), and the diarizer over them: frame counts, the
// speech mask, streaming against whole runs, the stream's end and the segments.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Error.h"
#include "DuzudAdeve/src/Diarizer/Nemotron3/Nemotron3Internals.h"
#include "platform/neural/testing/ScriptedModel.h"

using namespace DuzudAdeve;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;

namespace {

constexpr int Dims = Nemotron3Config::preEncoderDims;
constexpr int Speakers = Nemotron3Config::numSpeakers;

platform::TensorDescription tensor(std::string name, ArrayDataType type, std::vector<std::int64_t> shape) {
    return {std::move(name), type, std::move(shape)};
}

// Builds the tensor list a model declares for one configuration. Both graph forms size their
// outputs by packed rows, the sum of cache, FIFO and chunk capacity; for the fast preset that is
// 264 + 40 + 13 = 317. The output type is a parameter so that a test can declare half-precision
// outputs.
platform::ModelDescription description(const Nemotron3Config& c, ArrayDataType outputType) {
    platform::ModelDescription d;
    const std::int64_t packed = c.packedFrames();
    if (c.splitGraph) {
        d.inputs = {tensor("packed", ArrayDataType::float32, {1, packed, Dims}),
                    tensor("attn_bias", ArrayDataType::float32, {1, 1, 1, packed}),
                    tensor("output_mask", ArrayDataType::float32, {1, packed, 1})};
    } else {
        d.inputs = {tensor("chunk", ArrayDataType::float32, {1, c.chunkMelFrames(), 128}),
                    tensor("chunk_lengths", ArrayDataType::int32, {1}),
                    tensor("spkcache", ArrayDataType::float32, {1, c.spkcacheLen, Dims}),
                    tensor("spkcache_lengths", ArrayDataType::int32, {1}),
                    tensor("fifo", ArrayDataType::float32, {1, c.fifoLen, Dims}),
                    tensor("fifo_lengths", ArrayDataType::int32, {1})};
        // Only the monolithic form returns chunk embeddings. The split form takes rows that were
        // already projected on the CPU, so the caller has them before the model runs.
        d.outputs.push_back(tensor("chunk_pre_encode_embs", outputType, {1, c.chunkEncFrames(), Dims}));
    }
    d.outputs.push_back(tensor("speaker_preds", outputType, {1, packed, Speakers}));
    d.outputs.push_back(tensor("speaker_preds_10ms", outputType, {1, packed * 8, Speakers}));
    return d;
}

// A monolithic model in C++: a chunk row's first value is the mean of its 8 mel frames; every valid
// packed row's speaker 0 is a sigmoid of its first value, speaker 1 its complement; rows past them 0.
FeatureMap monolithicAnswer(const Nemotron3Config& c, const FeatureMap& in) {
    // Capacities come from the configuration, while the counts of valid rows are read from the
    // length inputs below. Wrong lengths passed by the caller therefore change the answer.
    const int enc = c.chunkEncFrames(), packed = c.packedFrames();
    std::vector<float> embs(static_cast<std::size_t>(enc) * Dims, 0.0f);
    const auto* chunk = in.at("chunk").dataPointer<float>();
    for (int r = 0; r < enc; ++r) {
        double sum = 0;
        // One encoder row covers 8 mel frames of 128 bins, so row r starts at value r * 1024. The
        // divisor stays 1024 for a partly filled row: with 50 valid frames, row 6 averages frames
        // 48 and 49 with six zero frames.
        for (int k = 0; k < 8 * 128; ++k) sum += chunk[static_cast<std::size_t>(r) * 8 * 128 + k];
        embs[static_cast<std::size_t>(r) * Dims] = static_cast<float>(sum / (8 * 128));
    }
    const int cache = static_cast<int>(in.at("spkcache_lengths").value(0));
    const int fifo = static_cast<int>(in.at("fifo_lengths").value(0));
    // Rounds up, so a partly filled group of 8 mel frames still counts as a row: 104 frames give
    // 13 rows and 50 give 7.
    const int valid = (static_cast<int>(in.at("chunk_lengths").value(0)) + 7) / 8;
    std::vector<float> preds(static_cast<std::size_t>(packed) * Speakers, 0.0f);
    std::vector<float> hires(static_cast<std::size_t>(packed) * 8 * Speakers, 0.0f);
    // Valid rows are packed without gaps, so the first FIFO row follows the last valid cache row
    // and not the cache's capacity. With lengths of 100, 7 and 7, rows 0 to 113 are written and
    // the rest keep their zeros.
    for (int row = 0; row < cache + fifo + valid; ++row) {
        float head;
        if (row < cache) head = static_cast<float>(in.at("spkcache").value(static_cast<std::int64_t>(row) * Dims));
        else if (row < cache + fifo) head = static_cast<float>(in.at("fifo").value(static_cast<std::int64_t>(row - cache) * Dims));
        else head = embs[static_cast<std::size_t>(row - cache - fifo) * Dims];
        // A head of 0 gives 0.5 for both speakers; a head of 0.5 gives about 0.88 and 0.12.
        const float p = 1.0f / (1.0f + std::exp(-4.0f * head));
        // Pass 0 writes the packed row itself and passes 1 to 8 write its eight 10 ms rows, so
        // packed row 2 fills high-resolution rows 16 to 23 with the same pair.
        for (int k = 0; k < 9; ++k) {
            auto* to = k == 0 ? &preds[static_cast<std::size_t>(row) * Speakers] : &hires[(static_cast<std::size_t>(row) * 8 + k - 1) * Speakers];
            to[0] = p;
            to[1] = 1.0f - p;
        }
    }
    return {{"speaker_preds", MultiArray::of({1, packed, Speakers}, preds)},
            {"speaker_preds_10ms", MultiArray::of({1, packed * 8, Speakers}, hires)},
            {"chunk_pre_encode_embs", MultiArray::of({1, enc, Dims}, embs)}};
}

std::shared_ptr<platform::ScriptedModel> scripted(const Nemotron3Config& config) {
    auto model = std::make_shared<platform::ScriptedModel>("nemotron3", description(config, ArrayDataType::float32));
    // The configuration is captured by value because the responder is called after this function
    // has returned, when the caller's reference may be gone.
    model->setResponder([config](const FeatureMap& in) {
        if (config.splitGraph) {
            const std::int64_t packed = config.packedFrames();
            // The split answer matters for its names and shapes; the tests on this form check the
            // inputs, the projected rows and the row counts, not these probabilities.
            return FeatureMap{{"speaker_preds", MultiArray({1, packed, Speakers}, ArrayDataType::float32)},
                              {"speaker_preds_10ms", MultiArray({1, packed * 8, Speakers}, ArrayDataType::float32)}};
        }
        return monolithicAnswer(config, in);
    });
    return model;
}

// The fixed seed makes each call return the same matrix, so a test can call it again to work out
// the expected product. It is stored row by row, 1024 inputs (8 mel frames of 128 bins) by Dims
// outputs.
std::vector<float> projectionMatrix() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-0.05f, 0.05f);
    std::vector<float> matrix(1024 * Dims);
    for (auto& v : matrix) v = value(random);
    return matrix;
}

// Wraps a scripted model as loaded models. The projection is passed for split configurations only
// and stays empty for monolithic ones, and the logger can be replaced so that a test can collect
// warnings.
Nemotron3Models models(const Nemotron3Config& config, std::shared_ptr<platform::NeuralModel> model,
                       const AppLogger& logger = AppLogger("Nemotron3Models")) {
    std::optional<std::vector<float>> projection;
    if (config.splitGraph) projection = projectionMatrix();
    return Nemotron3Internals::withLogger(
        Nemotron3Models(config, std::move(model), std::vector<float>(Dims, -1.0f), std::move(projection), 0.0), logger);
}

// The pattern repeats after 997 values, which is not a multiple of the row widths used here, so
// neighbouring rows differ and a row copied to the wrong place shows. With a positive base no
// value is zero, which sets the data apart from padding.
std::vector<float> filledRows(int rows, int width, float base) {
    std::vector<float> out(static_cast<std::size_t>(rows) * width);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = base + static_cast<float>(i % 997) * 0.001f;
    return out;
}

TEST(Nemotron3Models, BuffersAndArraysFollowTheConfiguration) {
    const auto& fast = Nemotron3Config::fast();
    const auto loaded = models(fast, scripted(fast));
    const auto& s = Nemotron3Internals::session(loaded);
    using Shape = std::vector<std::int64_t>;
    // 264 cache rows + 40 FIFO rows + 13 chunk rows make 317, and eight 10 ms rows for each make
    // 2536.
    EXPECT_EQ(s.predsBacking.shape(), (Shape{1, 317, 8}));
    EXPECT_EQ(s.hiresBacking.shape(), (Shape{1, 2536, 8}));
    ASSERT_TRUE(s.embsBacking);
    EXPECT_EQ(s.embsBacking->shape(), (Shape{1, 13, 512}));
    EXPECT_EQ(s.chunkArray.shape(), (Shape{1, 104, 128}));
    EXPECT_EQ(s.spkcacheArray.shape(), (Shape{1, 264, 512}));
    // One buffer for each declared output: predictions, 10 ms predictions and chunk embeddings.
    EXPECT_EQ(s.predictionOptions.outputBackings.size(), 3u);
    EXPECT_FALSE(s.packedArray);

    // A model that declares half-precision outputs gets half-precision buffers; the split graph has
    // no embeddings buffer.
    const auto split = *Nemotron3Config::preset("c128-split");
    const auto half = std::make_shared<platform::ScriptedModel>("half", description(split, ArrayDataType::float16));
    const auto halfModels = models(split, half);
    const auto& h = Nemotron3Internals::session(halfModels);
    EXPECT_EQ(h.predsBacking.dataType(), ArrayDataType::float16);
    EXPECT_FALSE(h.embsBacking);
    // The split preset packs 264 + 40 + 132 rows, and this array exists only for the split form,
    // where the caller does the packing.
    EXPECT_EQ(h.packedArray->shape(), (Shape{1, 436, 512}));
    EXPECT_EQ(h.predictionOptions.outputBackings.size(), 2u);
}

TEST(Nemotron3Inference, MonolithicStepInputsAndOutputs) {
    const auto& fast = Nemotron3Config::fast();
    const auto model = scripted(fast);
    const auto loaded = models(fast, model);
    const Nemotron3StreamingState empty(fast);
    const auto full = Nemotron3Internals::run(loaded, filledRows(104, 128, 0.5f), 104, empty);
    EXPECT_EQ(full.chunkLength, 13);
    EXPECT_EQ(full.predictions.size(), 317u * 8);
    EXPECT_EQ(full.highResPredictions.size(), 2536u * 8);
    EXPECT_EQ(full.chunkEmbeddings.size(), 13u * 512);
    const auto first = model->recordedInputs().at(0);
    EXPECT_EQ(first.at("chunk_lengths").value(0), 104);
    EXPECT_EQ(first.at("spkcache_lengths").value(0), 0);
    EXPECT_EQ(first.at("fifo_lengths").value(0), 0);

    // A final chunk of 50 valid frames (zeros after them), with a state that stays as it was.
    Nemotron3StreamingState state(fast);
    // Both buffers are filled to capacity while the lengths below say 100 and 7, so the lengths
    // sent to the model must come from the state's counters and not from the buffer sizes.
    state.spkcache = filledRows(264, Dims, 1.0f);
    state.spkcacheLength = 100;
    state.fifo = filledRows(40, Dims, 2.0f);
    state.fifoLength = 7;
    const auto before = state.spkcache;
    const auto last = Nemotron3Internals::run(loaded, filledRows(50, 128, 0.5f), 50, state);
    EXPECT_EQ(last.chunkLength, 7);
    const auto second = model->recordedInputs().at(1);
    // The last value of valid frame 49; the next check reads the first value after it. The step
    // before sent 104 full frames of at least 0.5, so an input array reused without clearing its
    // tail would fail there.
    EXPECT_EQ(second.at("chunk").value(50 * 128 - 1), filledRows(50, 128, 0.5f).back());
    EXPECT_EQ(second.at("chunk").value(50 * 128), 0.0);
    EXPECT_EQ(second.at("spkcache_lengths").value(0), 100);
    EXPECT_EQ(second.at("fifo_lengths").value(0), 7);
    // Running the model reads the state and leaves it alone; moving rows between FIFO and cache is
    // a separate step.
    EXPECT_EQ(state.spkcache, before);
    EXPECT_EQ(state.spkcacheLength, 100);

    // The inner catch checks the message and then rethrows, because the outer macro must still see
    // the exception to pass.
    EXPECT_THROW(
        {
            try {
                Nemotron3Internals::runSplit(loaded, filledRows(104, 128, 0.5f), 104, state);
            } catch (const Nemotron3Error& error) {
                EXPECT_STREQ(error.what(),
                             "Invalid Nemotron 3 diarization state: runSplit called on a non-split configuration");
                throw;
            }
        },
        Nemotron3Error);
}

TEST(Nemotron3Inference, SplitStepPacksTheProjectedChunkBehindCacheAndFifo) {
    const auto split = *Nemotron3Config::preset("c128-split");
    const auto model = scripted(split);
    const auto loaded = models(split, model);
    Nemotron3StreamingState state(split);
    state.spkcache = filledRows(264, Dims, 1.0f);
    state.spkcacheLength = 264;
    state.fifo = filledRows(40, Dims, 2.0f);
    state.fifoLength = 40;
    std::mt19937 random(5);
    std::normal_distribution<float> value(0.0f, 1.0f);
    // A full window of 132 encoder rows, each 8 mel frames of 128 bins. All of it holds random
    // values, also past the 288 frames declared valid, so the test can tell whether rows beyond
    // the valid length leak into the packed input.
    std::vector<float> chunk(132 * 1024);
    for (auto& v : chunk) v = value(random);
    const auto out = Nemotron3Internals::runSplit(loaded, chunk, 288, state);  // u = 36
    EXPECT_EQ(out.chunkLength, 36);

    const auto in = model->recordedInputs().at(0);
    const auto& bias = in.at("attn_bias");
    const auto& mask = in.at("output_mask");
    for (int i = 0; i < 436; ++i) {
        // Valid rows end at 264 + 40 + 36 = 340. Up to there the bias is 0 and the mask 1; the
        // padding rows get -30000 and 0. The two arrays must change at the same row.
        ASSERT_EQ(bias.value(i), i < 340 ? 0.0 : -30000.0) << i;
        ASSERT_EQ(mask.value(i), i < 340 ? 1.0 : 0.0) << i;
    }
    // The packed rows: cache, FIFO, the projected chunk (against a plain double-precision product), zeros.
    const auto& packed = in.at("packed");
    // The last cache row and the first FIFO row, on the two sides of the seam at row 264. Their
    // bases of 1 and 2 keep them apart.
    EXPECT_EQ(packed.value(263 * Dims + 5), state.spkcache[263 * Dims + 5]);
    EXPECT_EQ(packed.value(264 * Dims + 5), state.fifo[5]);
    const auto projection = projectionMatrix();
    // The first, a middle and the last valid chunk row, with both edge columns, so an offset or a
    // swapped matrix layout would show. The tolerance allows for single-precision sums over 1024
    // terms.
    for (int row : {0, 17, 35}) {
        for (int column : {0, 1, 300, 511}) {
            double expected = 0;
            for (int k = 0; k < 1024; ++k)
                expected += static_cast<double>(chunk[static_cast<std::size_t>(row) * 1024 + k]) *
                            projection[static_cast<std::size_t>(k) * Dims + column];
            EXPECT_NEAR(packed.value(static_cast<std::int64_t>(304 + row) * Dims + column), expected, 1e-4);
            EXPECT_NEAR(out.chunkEmbeddings[static_cast<std::size_t>(row) * Dims + column], expected, 1e-4);
        }
    }
    // The returned embeddings cover all 132 rows although chunkLength is 36, so a caller must use
    // chunkLength to know which are valid.
    EXPECT_EQ(out.chunkEmbeddings.size(), 132u * Dims);  // the whole projected chunk
    // Row 340 is the first after the valid rows. It must be zero even though the projected chunk
    // has values for that position.
    EXPECT_EQ(packed.value(340 * Dims), 0.0);

    // A chunk shorter than a full window counts as zeros after its values.
    const std::vector<float> shortChunk(5 * 1024, 1.0f);
    // 40 mel frames make 5 valid rows. Row 5 had a projected random chunk behind it in the step
    // before, so the zero checked below also shows that nothing of that step remains.
    const auto shortOut = Nemotron3Internals::runSplit(loaded, shortChunk, 40, state);
    EXPECT_EQ(shortOut.chunkLength, 5);
    EXPECT_EQ(shortOut.chunkEmbeddings[static_cast<std::size_t>(5) * Dims], 0.0f);
}

TEST(Nemotron3Inference, RefusedOutputBuffersAreDroppedAfterOneWarning) {
    const auto& fast = Nemotron3Config::fast();
    const auto model = scripted(fast);
    // The queued error is thrown by the next prediction; later predictions go back to the
    // responder.
    model->enqueueError(std::make_exception_ptr(std::runtime_error("buffer shape differs")));
    std::vector<std::string> warnings;
    // The sink writes into the vector by reference, so the vector is declared before the models
    // that hold the logger and outlives them.
    const AppLogger logger = AppLogger("Nemotron3Models").withSink([&](AppLogger::Level level, std::string_view text) {
        if (level == AppLogger::Level::warning) warnings.emplace_back(text);
    });
    const auto loaded = models(fast, model, logger);
    const Nemotron3StreamingState state(fast);
    const auto out = Nemotron3Internals::run(loaded, filledRows(104, 128, 0.5f), 104, state);
    EXPECT_EQ(out.predictions.size(), 317u * 8);
    Nemotron3Internals::run(loaded, filledRows(104, 128, 0.5f), 104, state);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Output backings rejected (buffer shape differs); retrying without them");
    EXPECT_TRUE(Nemotron3Internals::session(loaded).predictionOptions.outputBackings.empty());
    // Three calls: the refused one, its retry, and a single call for the second run. A fourth
    // would mean that the second run had tried the buffers again.
    EXPECT_EQ(model->predictionCount(), 3u);

    // Without buffers a failure is the model's own error.
    model->enqueueError(std::make_exception_ptr(std::runtime_error("broken")));
    EXPECT_THROW(Nemotron3Internals::run(loaded, filledRows(104, 128, 0.5f), 104, state), std::runtime_error);
    EXPECT_EQ(warnings.size(), 1u);
}

TEST(Nemotron3Inference, FloatsCompactPaddedHalfPrecisionRows) {
    // [1, 317, 8] half precision, each row padded to 16 elements.
    std::vector<std::uint16_t> memory(317 * 16, 0x7bff);  // padding: the largest half
    for (int row = 0; row < 317; ++row)
        for (int s = 0; s < 8; ++s) memory[static_cast<std::size_t>(row) * 16 + s] = (s % 2) ? 0x3800 : 0x3c00;  // 0.5, 1
    // The strides count elements, not bytes: a row starts every 16 elements though only 8 belong
    // to it. The byte size, in contrast, covers the padding too.
    const auto padded = MultiArray::wrap(memory.data(), memory.size() * 2, {1, 317, 8}, ArrayDataType::float16,
                                         {317 * 16, 16, 1});
    const auto values = Nemotron3Internals::floats(padded);
    ASSERT_EQ(values.size(), 2536u);
    // Rows have an even number of speakers, so the parity of the flat index equals that of the
    // speaker. A padding value copied by mistake would read 65504.
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], (i % 2) ? 0.5f : 1.0f) << i;

    // Not row-contiguous in the last dimension: read element by element.
    std::vector<float> wide(2 * 3 * 2);
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<float>(i);
    // Element (r, c) lies at 6r + 2c, so the last one, (1, 2), is value 10 and the odd values are
    // skipped.
    const auto strided = MultiArray::wrap(wide.data(), wide.size() * 4, {2, 3}, ArrayDataType::float32, {6, 2});
    EXPECT_EQ(Nemotron3Internals::floats(strided), (std::vector<float>{0, 2, 4, 6, 8, 10}));
    const auto dense = MultiArray::of<float>({2, 2, 3}, std::vector<float>(wide));
    EXPECT_EQ(Nemotron3Internals::floats(dense), wide);
}

// The diarizer over the scripted monolithic model.
class Nemotron3DiarizerSteps : public ::testing::Test {
protected:
    // Time is counted in samples at 16 kHz, so 24000 samples are 1.5 s: sample 30000 falls in
    // block 1 and is quiet, sample 50000 in block 2 and is loud. The quiet parts are a faint tone
    // and not zeros.
    static std::vector<float> speech(int samples) {
        std::vector<float> out(static_cast<std::size_t>(samples));
        for (int i = 0; i < samples; ++i) {
            const bool loud = (i / 24000) % 2 == 0;  // 1.5 s on, 1.5 s off
            out[static_cast<std::size_t>(i)] = (loud ? 0.4f : 0.001f) * std::sin(0.05f * static_cast<float>(i));
        }
        return out;
    }

    // Members are initialised in the order they are declared, and each needs the ones before it,
    // so the order must stay. The fixture is built anew for each test, so prediction counts start
    // at zero.
    Nemotron3Config config = Nemotron3Config::fast();
    std::shared_ptr<platform::ScriptedModel> model = scripted(config);
    Nemotron3Diarizer diarizer{config, models(config, model)};
};

TEST_F(Nemotron3DiarizerSteps, WholeRunsStreamingAndMask) {
    const auto audio = speech(160000);
    const auto whole = diarizer.processComplete(audio);
    EXPECT_EQ(whole.frameCount, 1001);
    EXPECT_EQ(whole.probabilities.size(), 1001u * 8);
    const auto& profile = diarizer.lastProfile();
    EXPECT_EQ(profile.chunkCount, 14);  // ceil(1001 / 72)
    EXPECT_EQ(profile.skippedChunks, 0);
    // The inequalities hold because the parts are timed inside the whole; time spent between them
    // belongs to the total alone.
    EXPECT_GE(profile.totalSeconds, profile.melSeconds + profile.inferenceSeconds + profile.stateUpdateSeconds);
    EXPECT_GE(profile.inferenceSeconds, profile.inputPrepSeconds + profile.predictSeconds + profile.readbackSeconds);
    // A whole run leaves the streaming counter at zero.
    EXPECT_EQ(diarizer.streamedFrameCount(), 0);

    // Neither block size matches a chunk, and 7777 is not a multiple of the 160-sample hop, so
    // appends end in the middle of a hop. The result must not depend on how the audio was cut.
    for (const int block : {320, 7777}) {
        // Needed on each pass, since a finished stream takes no more audio until it is reset.
        diarizer.reset();
        std::vector<float> streamed;
        for (std::size_t at = 0; at < audio.size(); at += static_cast<std::size_t>(block)) {
            const auto end = std::min(audio.size(), at + static_cast<std::size_t>(block));
            diarizer.appendAudio(std::span(audio).subspan(at, end - at));
            for (const auto& result : diarizer.processBufferedAudio())
                streamed.insert(streamed.end(), result.probabilities.begin(), result.probabilities.end());
        }
        for (const auto& result : diarizer.finishStream())
            streamed.insert(streamed.end(), result.probabilities.begin(), result.probabilities.end());
        EXPECT_EQ(diarizer.streamedFrameCount(), 1001) << block;
        // Exact equality, without a tolerance: streaming has to go through the same windows and
        // the same state as the whole run.
        EXPECT_EQ(streamed, whole.probabilities) << block;
        EXPECT_TRUE(diarizer.finishStream().empty());
    }

    const auto runs = model->predictionCount();
    // The mask has one entry for each 10 ms row, 1001 in all. With no speech in a chunk the model
    // is not run, yet its rows still come back as zeros, so the timeline keeps its length.
    const auto masked = diarizer.processComplete(audio, std::vector<bool>(1001, false));
    EXPECT_EQ(model->predictionCount(), runs);
    EXPECT_EQ(masked.frameCount, 1001);
    EXPECT_TRUE(std::all_of(masked.probabilities.begin(), masked.probabilities.end(), [](float p) { return p == 0; }));
    EXPECT_EQ(diarizer.lastProfile().chunkCount, 0);
    EXPECT_EQ(diarizer.lastProfile().skippedChunks, 14);

    // Empty audio gives no rows at all, not the single one that (0 + 112) / 160 + 1 would yield.
    EXPECT_EQ(diarizer.processComplete({}).frameCount, 0);
}

// The row count follows from the audio's length alone. Chunk sizes differ between presets, so the
// last chunk must be cut to the audio's end and not returned whole.
TEST_F(Nemotron3DiarizerSteps, TenSecondsGiveAThousandAndOneRowsWhateverThePreset) {
    const auto audio = speech(160000);
    for (const char* name : {"verylow", "offline", "c128-split", "fast32-split"}) {
        const auto preset = *Nemotron3Config::preset(name);
        Nemotron3Diarizer other(preset, models(preset, scripted(preset)));
        const auto rows = other.processComplete(audio);
        EXPECT_EQ(rows.frameCount, 1001) << name;
        EXPECT_EQ(rows.probabilities.size(), 1001u * 8) << name;
    }
}

TEST_F(Nemotron3DiarizerSteps, StreamBoundaries) {
    const auto audio = speech(16735);
    diarizer.appendAudio(audio);
    EXPECT_TRUE(diarizer.processBufferedAudio().empty());  // 103 mel frames: no window yet
    EXPECT_EQ(model->predictionCount(), 0u);
    const auto rest = diarizer.finishStream();
    // The stream ends with 106 rows, which take two chunks: one of 72 and one of 34.
    ASSERT_EQ(rest.size(), 2u);
    // 16735 + 112 = 16847, which holds 105 whole hops of 160; the row at time zero makes 106.
    EXPECT_EQ(diarizer.streamedFrameCount(), (16735 + 112) / 160 + 1);

    // After the end of the stream nothing is taken until reset(), and that is said once.
    std::vector<std::string> warnings;
    {
        testing::internal::CaptureStderr();
        diarizer.appendAudio(audio);
        diarizer.appendAudio(audio);
        const auto text = testing::internal::GetCapturedStderr();
        // Two refused appends, one line of output: the second must stay silent.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    EXPECT_TRUE(diarizer.finishStream().empty());
    // The refused audio never reached the front end, or the count would have grown.
    EXPECT_EQ(Nemotron3Internals::frontend(diarizer).samplesReceived(), 16735);
    diarizer.reset();
    diarizer.appendAudio(audio);
    // The count equals one append and not two, so reset() cleared it as well as reopening the
    // stream.
    EXPECT_EQ(Nemotron3Internals::frontend(diarizer).samplesReceived(), 16735);
}

TEST(Nemotron3Diarizer, SegmentsOfRunsAboveTheThreshold) {
    constexpr int frames = 40;
    std::vector<float> probabilities(frames * 2, 0.0f);
    // Probabilities are laid out frame by frame, so speaker s at frame t is at t * 2 + s.
    const auto set = [&](int speaker, int from, int count, float value) {
        for (int t = from; t < from + count; ++t) probabilities[static_cast<std::size_t>(t) * 2 + speaker] = value;
    };
    set(0, 10, 6, 0.9f);   // 6 frames: a segment
    set(0, 20, 4, 0.9f);   // 4 frames: too short
    set(1, 2, 5, 0.9f);    // 5 frames: 0.049999997 s, short of 0.05
    set(1, 26, 8, 0.5f);   // exactly the threshold: inactive
    set(1, 34, 6, 0.51f);  // runs to the end
    // The minimum length is sensitive to rounding. In single precision 5 * 0.01f falls just below
    // 0.05f, whereas 7 * 0.01f - 2 * 0.01f rounds to 0.05f itself, so taking the length from the
    // two end times could change which runs are kept at this limit.
    const auto found = Nemotron3Diarizer::segments(probabilities, frames, 2, 0.5f, 0.01f, 0.05f);
    ASSERT_EQ(found.size(), 2u);
    // The end is exclusive: frames 10 to 15 give 0.10 to 0.16 s. The expected times are written as
    // products so that they round as the computed ones do and compare equal.
    EXPECT_EQ(found[0], (Nemotron3Segment{0, 10 * 0.01f, 16 * 0.01f}));
    // Starts at 34 and not 26, because the run before it sits exactly on the threshold. No quiet
    // frame follows, so the run is closed at the frame count, 40.
    EXPECT_EQ(found[1], (Nemotron3Segment{1, 34 * 0.01f, 40 * 0.01f}));
    // The frame count decides, not the size of the vector, which still holds active values here.
    EXPECT_TRUE(Nemotron3Diarizer::segments(probabilities, 0, 2, 0.5f, 0.01f, 0.05f).empty());
    // Equal starts keep speaker order.
    std::vector<float> both(10 * 2, 0.9f);
    const auto pair = Nemotron3Diarizer::segments(both, 10, 2, 0.5f, 0.01f, 0.05f);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0].speakerIndex, 0);
    EXPECT_EQ(pair[1].speakerIndex, 1);
}

}  // namespace
