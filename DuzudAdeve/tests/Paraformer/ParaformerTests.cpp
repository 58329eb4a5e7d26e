// The Paraformer family without models: buckets, the set's files and loading order, integrate-and-fire,
// the reading of encoder frames and the text of the best ids.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Paraformer/ParaformerConfig.h"
#include "DuzudAdeve/src/ASR/Paraformer/ParaformerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
using platform::ArrayDataType;
using platform::MultiArray;
namespace fs = std::filesystem;

TEST(ParaformerModels, BucketsHoldTheFramesOrAreTheLastOne) {
    // A frame count equal to a bucket stays in it and one more moves up, as 128 and 129 show.
    // Beyond the last bucket the answer stays 1800, so a caller with 5000 frames has to cut them
    // to fit.
    const std::pair<int, int> cases[] = {{0, 128}, {128, 128}, {129, 256}, {512, 512},
                                         {513, 1024}, {1800, 1800}, {5000, 1800}};
    for (const auto& [frames, bucket] : cases) EXPECT_EQ(ParaformerConfig::pickEncoderBucket(frames), bucket) << frames;
}

TEST(ParaformerModels, EachPrecisionNeedsItsOwnEncoderAndDecoder) {
    // Just the encoder and the decoder carry the precision in their names. The preprocessor, the
    // firing-weight model and the vocabulary are shared.
    EXPECT_EQ(ParaformerInternals::requiredFiles(ParaformerPrecision::int8),
              (ModelNames::FileSet{"ParaformerPreprocessor.mlmodelc", "ParaformerEncoder_int8.mlmodelc",
                                   "ParaformerCifAlphas.mlmodelc", "ParaformerDecoder_int8.mlmodelc", "vocab.json"}));
    ScratchFolder folder;
    // The fp16 decoder is written as well, so the fp16 check below fails because of the missing
    // encoder alone.
    for (const char* bundle : {"ParaformerPreprocessor", "ParaformerEncoder_int8", "ParaformerCifAlphas",
                               "ParaformerDecoder_int8", "ParaformerDecoder"})
        writeFile(folder / (std::string(bundle) + ".mlmodelc") / "model.onnx", "onnx");
    writeFile(folder / "vocab.json", "[]");
    EXPECT_TRUE(ParaformerModels::modelsExist(folder.path(), ParaformerPrecision::int8));
    EXPECT_FALSE(ParaformerModels::modelsExist(folder.path(), ParaformerPrecision::fp16)) << "no fp16 encoder";
    // The bundle's folder remains after this, so presence must be judged by the model file inside
    // it.
    fs::remove(folder / "ParaformerCifAlphas.mlmodelc" / "model.onnx");
    EXPECT_FALSE(ParaformerModels::modelsExist(folder.path(), ParaformerPrecision::int8)) << "a bundle without its model";
}

TEST(ParaformerModels, LoadsInOrderCompilingPackagesAndReadsEitherVocabulary) {
    ScratchFolder folder;
    // Empty folders are enough here, because the scripted loader below opens nothing.
    for (const char* bundle : {"ParaformerPreprocessor", "ParaformerEncoder_int8", "ParaformerDecoder_int8"})
        fs::create_directories(folder / (std::string(bundle) + ".mlmodelc"));
    // This one exists as a package alone, so a single load exercises both paths and shows where
    // compiling falls in the order.
    fs::create_directories(folder / "ParaformerCifAlphas.mlpackage");
    writeFile(folder / "vocab.json", R"({"0": "<blank>", "3": "中", "abc12": "x"})");
    std::vector<std::string> loaded;
    std::vector<platform::ComputeUnits> units;
    // Records what it is asked to load and answers with a null model, so load has to pass the
    // pointers on without using them.
    const auto loader = [&](const fs::path& bundle, const platform::ModelConfiguration& configuration) {
        loaded.push_back(bundle.filename().string());
        units.push_back(configuration.computeUnits);
        return std::shared_ptr<const platform::NeuralModel>();
    };
    // Goes through the same recorder with a marked name, so direct loads and compilations appear
    // in one ordered list.
    const auto compile = [&](const fs::path& package, const platform::ModelConfiguration& configuration) {
        return loader(package.parent_path() / ("compiled " + package.filename().string()), configuration);
    };
    const auto models = ParaformerInternals::load(folder.path(), ParaformerPrecision::int8, loader, compile);
    EXPECT_EQ(loaded, (std::vector<std::string>{"ParaformerPreprocessor.mlmodelc", "ParaformerEncoder_int8.mlmodelc",
                                                "compiled ParaformerCifAlphas.mlpackage",
                                                "ParaformerDecoder_int8.mlmodelc"}));
    // The preprocessor, loaded first, stays on the CPU, while the decoder, loaded last, may use
    // the neural engine. The units of the two models between them are not checked.
    EXPECT_EQ(units.front(), platform::ComputeUnits::cpuOnly);
    EXPECT_EQ(units.back(), platform::ComputeUnits::cpuAndNeuralEngine);
    // Ids may have gaps, as 0 and 3 do here, so the vocabulary must be looked up by key and not by
    // position.
    EXPECT_EQ(models.vocabulary(), (ParaformerModels::Vocabulary{{0, "<blank>"}, {3, "中"}}));

    fs::remove_all(folder / "ParaformerDecoder_int8.mlmodelc");
    try {
        ParaformerInternals::load(folder.path(), ParaformerPrecision::int8, loader, compile);
        ADD_FAILURE() << "loaded without a decoder";
    } catch (const ASRError& error) {
        // The message gives the bundle's name without an extension, as either form would have been
        // accepted.
        EXPECT_EQ(error.message(), "Paraformer model not found: ParaformerDecoder_int8");
    }
}

// Rows of width 2: frame i is {i + 1, 10 × (i + 1)}.
std::vector<float> numberedRows(int frames, int width = 2) {
    std::vector<float> rows;
    for (int i = 0; i < frames; ++i)
        for (int k = 0; k < width; ++k) rows.push_back(static_cast<float>((i + 1) * (k == 0 ? 1 : 10)));
    return rows;
}

TEST(ParaformerCif, FiresWhereTheWeightsReachOne) {
    struct Case {
        const char* name;
        std::vector<float> alphas;
        std::vector<int> fireFrames;
        std::vector<float> embeddings;  // width 2, one row per fire
    };
    // Weights add up until they reach 1, and a fire yields the weighted sum of its rows: 0.5 × 1 +
    // 0.5 × 2 = 1.5. The tail adds 0.45 after the last frame. 0.6 + 0.45 passes 1 and fires at
    // index 2, one past the end, with 0.3 × 1 + 0.3 × 2 = 0.9, but 0.4 + 0.45 does not. A frame
    // fires at most once, so 2.5 leaves 1.5 for the tail.
    const Case cases[] = {
        {"no frames", {}, {}, {}},
        {"two per token", {0.5f, 0.5f, 0.5f, 0.5f}, {1, 3}, {1.5f, 15.0f, 3.5f, 35.0f}},
        {"the tail completes a token", {0.3f, 0.3f}, {2}, {0.9f, 9.0f}},
        {"too weak for the tail", {0.2f, 0.2f}, {}, {}},
        {"one heavy frame fires once, its rest in the tail", {2.5f}, {0, 1}, {1.0f, 10.0f, 1.5f, 15.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fired = ParaformerInternals::integrateAndFire(numberedRows(static_cast<int>(c.alphas.size())), 2,
                                                                 c.alphas);
        EXPECT_EQ(fired.fireFrames, c.fireFrames);
        // The sizes must match before the loop reads both lists at the same index.
        ASSERT_EQ(fired.embeddings.size(), c.embeddings.size());
        for (std::size_t i = 0; i < c.embeddings.size(); ++i) EXPECT_NEAR(fired.embeddings[i], c.embeddings[i], 1e-5);
    }
    // Rows of width zero fire at the same frames with empty embeddings.
    const std::vector<float> alphas{0.5f, 0.5f, 0.5f, 0.5f};
    // Without columns there is nothing to add up, but the fires depend on the weights alone and
    // still come out.
    const auto empty = ParaformerInternals::integrateAndFire({}, 0, alphas);
    EXPECT_EQ(empty.fireFrames, (std::vector<int>{1, 3}));
    EXPECT_TRUE(empty.embeddings.empty());
    // Fewer weights than rows: only the weighted rows are read.
    const auto shorter = ParaformerInternals::integrateAndFire(numberedRows(6), 2, alphas);
    // Six rows with four weights fire exactly as four rows do, so the number of weights sets the
    // number of frames.
    EXPECT_EQ(shorter.fireFrames, (std::vector<int>{1, 3}));
}

TEST(ParaformerCif, MatchesAPlainAccumulationOnRandomWeights) {
    // The straightforward reading: split every frame's weight at each whole unit of the running sum.
    std::uint32_t seed = 12345;
    // The unsigned product wraps modulo 2^32, which is well defined. Dropping 8 bits leaves 24,
    // which a float holds exactly, so the result lies in [0, 1). The fixed seed gives the same
    // numbers on each run.
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    const int frames = 200;
    const int width = 3;
    std::vector<float> rows(frames * width);
    std::vector<float> alphas(frames);
    for (auto& v : rows) v = next() * 2 - 1;
    // The weights stay below 0.7, so one frame cannot complete two tokens and the limit of one
    // fire per frame does not change the count.
    for (auto& a : alphas) a = next() * 0.7f;
    const auto fired = ParaformerInternals::integrateAndFire(rows, width, alphas);
    double total = 0;
    for (const float a : alphas) total += a;
    // The cast cuts off the fraction. A sum of 70.6 gives 71.05 and so 71 fires, the last from the
    // tail, while 70.5 gives 70.95 and just 70.
    EXPECT_EQ(fired.count(), static_cast<std::size_t>(total + 0.45)) << "one fire per whole unit, the tail included";
    // Every embedding's content plus the dropped remainder is the whole weighted sum of the rows.
    for (int k = 0; k < width; ++k) {
        // If the tail does not fire, the remaining weight is below 0.55 and the row values lie
        // within [−1, 1]. The bound of 2.0 therefore leaves ample room for rounding.
        double weighted = 0, embedded = 0;
        for (int i = 0; i < frames; ++i) weighted += alphas[i] * rows[i * width + k];
        for (std::size_t e = 0; e < fired.count(); ++e) embedded += fired.row(e)[k];
        EXPECT_LE(std::abs(weighted - embedded), 2.0) << "at most one unweighted remainder row is left out";
    }
}

TEST(ParaformerManager, TextSkipsControlAndUnknownIdsAndJoinsContinuedWords) {
    // Id 8 is an empty piece and ids from 9 upwards are missing, so the decoder meets both a known
    // piece without text and an unknown id.
    const ParaformerModels::Vocabulary vocabulary{{0, "<blank>"}, {1, "<s>"}, {2, "</s>"}, {3, "今"}, {4, "天"},
                                                  {5, "\u2581hel@@"}, {6, "lo"}, {7, "\u2581world"}, {8, ""}};
    // Positions: 1, 3, 0, 4, 99 (unknown), 5, 6, 2, 8 (empty), 7.
    const std::vector<int> best{1, 3, 0, 4, 99, 5, 6, 2, 8, 7};
    std::vector<float> scores(best.size() * 100, 0.0f);
    // Raises one score per position above the zeros around it. The rows are 100 ids wide so that
    // id 99 can win although the vocabulary ends at 8.
    for (std::size_t p = 0; p < best.size(); ++p) scores[p * 100 + best[p]] = 1.0f;
    const auto logits = MultiArray::of<float>({1, static_cast<std::int64_t>(best.size()), 100}, scores);
    // The two Chinese characters join without a space, though a blank stands between them. "hel@@"
    // and "lo" become one word, and a space separates "hello" from the character before it and
    // from "world".
    EXPECT_EQ(ParaformerInternals::decode(logits, static_cast<int>(best.size()), vocabulary), "今天 hello world");
    // Limited to two positions, the text comes from ids 1 and 3, and the first of these is a
    // control id.
    EXPECT_EQ(ParaformerInternals::decode(logits, 2, vocabulary), "今");
}

TEST(ParaformerManager, EncoderFramesOfAnotherElementTypeOrTooFewAreRefused) {
    // Shape and values equal those of the float array, so the element type is the one thing that
    // can cause the refusal.
    const auto ints = MultiArray::of<std::int32_t>({1, 2, 2}, {1, 2, 3, 4});
    const auto floats = MultiArray::of<float>({1, 2, 2}, {1, 2, 3, 4});
    std::vector<std::uint16_t> half;
    for (const float v : {1.0f, 2.0f, 3.0f, 4.0f}) half.push_back(platform::floatToHalf(v));
    // Half floats are accepted and come back widened to float, so later steps work with a single
    // type.
    EXPECT_EQ(ParaformerInternals::rows(MultiArray::of<std::uint16_t>({1, 2, 2}, half), 2, 2),
              (std::vector<float>{1, 2, 3, 4}));
    // Fewer frames than the array holds may be asked for, which is how padding after the real
    // frames is left out.
    EXPECT_EQ(ParaformerInternals::rows(floats, 1, 2), (std::vector<float>{1, 2}));
    try {
        ParaformerInternals::rows(ints, 2, 2);
        ADD_FAILURE() << "int32 frames read";
    } catch (const ASRError& error) {
        // The message has to name both the output and the type found, so a wrongly exported model
        // can be recognised from it.
        EXPECT_NE(error.message().find("enc_out"), std::string::npos) << error.message();
        EXPECT_NE(error.message().find("int32"), std::string::npos) << error.message();
    }
    // One request needs 3 frames where 2 exist, the other a width of 512 where the rows have 2
    // values. Both have to be caught before the data is read.
    EXPECT_THROW(ParaformerInternals::rows(floats, 3, 2), ASRError);
    EXPECT_THROW(ParaformerInternals::rows(floats, 2, 512), ASRError);
}

// Logits choosing the given ids, one position each, over a vocabulary of 16 ids.
MultiArray choosing(const std::vector<int>& ids) {
    std::vector<float> scores(ids.size() * 16, 0.0f);
    // The id is used as an index directly, so it must lie between 0 and 15.
    for (std::size_t p = 0; p < ids.size(); ++p) scores[p * 16 + ids[p]] = 1.0f;
    return MultiArray::of<float>({1, static_cast<std::int64_t>(ids.size()), 16}, scores);
}

TEST(ParaformerTimestamps, HelpersOnTheirEdges) {
    // The running sum is held against a threshold just under 1, so rounding in the weights cannot
    // delay a fire. Here it is reached at frames 1 and 3.
    EXPECT_EQ(ParaformerInternals::fireIndices(std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}, 0.9999f),
              (std::vector<int>{1, 3}));
    // An input no longer than the window comes back unchanged. Averaging would have turned the
    // first value into 1.5.
    EXPECT_EQ(ParaformerInternals::smooth({1, 2, 9}, 3), (std::vector<float>{1, 2, 9}));
    // At the ends the mean covers just the values that exist, (0 + 3) / 2 = 1.5. Inside it covers
    // three: (0 + 3 + 0) / 3 = 1 and (3 + 0 + 3) / 3 = 2.
    EXPECT_EQ(ParaformerInternals::smooth({0, 3, 0, 3}, 3), (std::vector<float>{1.5f, 1, 2, 1.5f}));
    EXPECT_EQ(ParaformerInternals::percentile({3, 1, 2}, 0.5f), 2.0f);
    // The result is one of the values and not a blend: interpolating between 1 and 2 would give
    // 1.2.
    EXPECT_EQ(ParaformerInternals::percentile({3, 1, 2}, 0.1f), 1.0f);
    EXPECT_EQ(ParaformerInternals::percentile({}, 0.5f), 0.0f);
    // A block is 16000 × 0.01 = 160 samples. One block alone gives no envelope, and the timestamps
    // then have to fall back to the fire positions.
    EXPECT_TRUE(ParaformerInternals::energyEnvelope(std::vector<float>(160, 1.0f), 16000, 0.01).empty());
    const std::vector<float> blocks(330, 0.5f);
    // 330 samples make two whole blocks, and the 10 samples left over are dropped.
    EXPECT_EQ(ParaformerInternals::energyEnvelope(blocks, 16000, 0.01), (std::vector<float>{0.5f, 0.5f}));
}

TEST(ParaformerTimestamps, SpansFallBackEndToEndWithoutAnEnvelopeAndWordsJoin) {
    const ParaformerModels::Vocabulary vocabulary{{3, "\u2581hel@@"}, {4, "lo"}, {5, "\u2581"}, {6, "\u2581a@@"},
                                                  {7, "x"}};
    const std::vector<float> tiny(160, 0.0f);  // E = 0.01 s, no envelope
    // Four fires for three pieces: the first three segments laid end to end from 0, cut at E.
    const std::vector<float> alphas{1, 1, 1, 1};
    // The audio is one second of zeros, so there is no loud stretch for a span to snap to and the
    // segments come from the fires alone.
    const auto joined =
        ParaformerInternals::decodeWithTimestamps(choosing({3, 4, 7}), 3, alphas, std::vector<float>(16000, 0.0f), vocabulary);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].text, "hello");
    EXPECT_EQ(joined[0].startTime, 0.0);
    EXPECT_EQ(joined[1].text, "x");
    // The spans touch, so the end of "lo" is also the start of "x". If the join had kept the end
    // of "hel@@", the two values would differ.
    EXPECT_DOUBLE_EQ(joined[0].endTime, joined[1].startTime) << "the second piece's end is the word's end";

    const auto cut = ParaformerInternals::decodeWithTimestamps(choosing({4}), 1, std::vector<float>{1}, tiny, vocabulary);
    ASSERT_EQ(cut.size(), 1u);
    // The audio lasts 160 / 16000 = 0.01 s, and a span may not reach past its end.
    EXPECT_EQ(cut[0], (TimestampedSegment{0.0, 0.01, "lo"}));

    // A "\u2581"-only piece emits nothing but consumes its span; a trailing "@@" is dropped, keeping its end.
    const auto rest = ParaformerInternals::decodeWithTimestamps(choosing({5, 6}), 2, std::vector<float>{1, 1, 1},
                                                                std::vector<float>(16000, 0.0f), vocabulary);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].text, "a");
    // A start above zero shows that the empty piece used up the first span. If it were dropped
    // before spans were handed out, "a" would start at 0.
    EXPECT_GT(rest[0].startTime, 0.0);
    // The ids 0, 1 and 2 are not in this vocabulary, so no segment is left even though the weights
    // fire.
    EXPECT_TRUE(ParaformerInternals::decodeWithTimestamps(choosing({0, 1, 2}), 3, alphas, tiny, vocabulary).empty());
}

TEST(ParaformerTimestamps, OnePieceWithTwoFiresGetsTheDefaultGap) {
    const ParaformerModels::Vocabulary vocabulary{{3, "x"}};
    // Weights firing twice on the grid, silence: the fallback span from 0 lasts min(0.6f, E - d).
    const auto segments = ParaformerInternals::decodeWithTimestamps(choosing({3}), 1, std::vector<float>{0.4f, 0.4f},
                                                                    std::vector<float>(32000, 0.0f), vocabulary);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].startTime, 0.0);
    // The gap is a float, and widened to double it is not the same number as the literal 0.6. The
    // expected value goes through the same cast, as the comparison allows almost no difference.
    EXPECT_DOUBLE_EQ(segments[0].endTime, static_cast<double>(0.6f));
}

TEST(ParaformerTimestamps, SpansSnapToTheSpeechRunInReachOfTheirFire) {
    const ParaformerModels::Vocabulary vocabulary{{3, "x"}};
    // One piece firing at 0.04 s with the default gap of 0.6 s: the search reaches 1.09 s. A 30-ms burst
    // at 0.20 s, widened by one block on each side by the smoothing, is the span; the same burst at 1.5 s
    // is out of reach.
    const auto burstAt = [](int start) {
        // Two seconds of silence, with 480 samples or 30 ms at 0.5 placed from the given sample
        // on.
        std::vector<float> audio(32000, 0.0f);
        for (int i = start; i < start + 480; ++i) audio[i] = 0.5f;
        return audio;
    };
    const std::vector<float> alphas{0.4f, 0.4f};
    const auto near = ParaformerInternals::decodeWithTimestamps(choosing({3}), 1, alphas, burstAt(3200), vocabulary);
    ASSERT_EQ(near.size(), 1u);
    // The burst fills the 10-ms blocks 20 to 22, and smoothing also lifts blocks 19 and 23. The
    // start is 19 × 0.01 = 0.19 and the end is 23 × 0.01 = 0.23.
    EXPECT_NEAR(near[0].startTime, 0.19, 1e-9);
    EXPECT_NEAR(near[0].endTime, 0.23, 1e-9);
    const auto far = ParaformerInternals::decodeWithTimestamps(choosing({3}), 1, alphas, burstAt(24000), vocabulary);
    ASSERT_EQ(far.size(), 1u);
    // Sample 24000 lies at 1.5 s, past the reach of 1.09 s. The loud run is ignored and the span
    // starts at 0, as it does for silence.
    EXPECT_EQ(far[0].startTime, 0.0) << "the fallback from the cursor";
}


using platform::FeatureMap;
using platform::ScriptedModel;

// A set of scripted models: the preprocessor answers `frames` feature frames (frame f holds f + 1 in
// its first value), the encoder zeros, the firing-weight model `alphas` (padded with zeros to the
// bucket) and the decoder id 3 at every position.
struct ScriptedSet {
    int frames = 0;
    std::vector<float> alphas;
    std::shared_ptr<ScriptedModel> preprocessor = std::make_shared<ScriptedModel>("ParaformerPreprocessor");
    std::shared_ptr<ScriptedModel> encoder = std::make_shared<ScriptedModel>("ParaformerEncoder");
    std::shared_ptr<ScriptedModel> cifAlphas = std::make_shared<ScriptedModel>("ParaformerCifAlphas");
    std::shared_ptr<ScriptedModel> decoder = std::make_shared<ScriptedModel>("ParaformerDecoder");

    ScriptedSet() {
        // The responders hold a pointer to this object and read frames and alphas when they are
        // called. Tests can therefore set both after construction, but the object has to stay in
        // place while its models are in use, and a copy would still answer with the values of the
        // first one.
        preprocessor->setResponder([this](const FeatureMap&) {
            MultiArray features({1, frames, ParaformerConfig::featureDim}, ArrayDataType::float32);
            // Numbering the frames from 1 tells a real frame from zero padding. The step of 560
            // must equal featureDim for the value to land at the start of its row.
            for (int f = 0; f < frames; ++f) features.setValue(static_cast<std::int64_t>(f) * 560, f + 1.0);
            return FeatureMap{{"features", features}};
        });
        encoder->setResponder([](const FeatureMap& in) {
            // The bucket is read from the input, so the answer fits whichever size the manager has
            // chosen.
            const auto bucket = in.at("speech").shape()[1];
            return FeatureMap{{"enc_out", MultiArray({1, bucket, 512}, ArrayDataType::float32)}};
        });
        cifAlphas->setResponder([this](const FeatureMap& in) {
            const auto bucket = in.at("enc_out").shape()[1];
            auto weights = alphas;
            // Pads short weights with zeros, and also cuts them when the manager has shortened the
            // input, as happens with the 600 weights of the long-input test.
            weights.resize(static_cast<std::size_t>(bucket), 0.0f);
            return FeatureMap{{"alphas", MultiArray::of<float>({1, bucket}, weights)}};
        });
        decoder->setResponder([](const FeatureMap&) {
            // There are 128 positions whatever the number of fires, so the manager has to stop at
            // its own token count to get the right text.
            std::vector<float> scores(128 * 8, 0.0f);
            for (int p = 0; p < 128; ++p) scores[p * 8 + 3] = 1.0f;
            return FeatureMap{{"logits", MultiArray::of<float>({1, 128, 8}, scores)}};
        });
    }
    ParaformerModels models() const {
        return ParaformerModels(preprocessor, encoder, cifAlphas, decoder, {{3, "\u4eca"}});
    }
};

TEST(ParaformerManager, FeaturesGoToTheirBucketWithTheirLength) {
    ScriptedSet set;
    set.frames = 200;
    // 200 × 0.5 = 100 whole tokens with nothing left over, so the tail adds no fire.
    set.alphas.assign(200, 0.5f);
    ParaformerManager manager(set.models());
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "\u4eca";
    // The scripted preprocessor ignores the samples. The audio just has to be there, and the frame
    // count comes from the set.
    EXPECT_EQ(manager.transcribe(std::vector<float>(16000, 0.1f)), hundred) << "200 frames of 0.5 fire 100 times";
    // Entry 0 is the input of the first encoder call, which belongs to this transcription, as the
    // manager runs no warm-up.
    const auto sent = set.encoder->recordedInputs().at(0);
    const auto& speech = sent.at("speech");
    // 200 frames do not fit into 128, so they go to the bucket of 256. The length sent alongside
    // stays at 200 and tells the model where the padding begins.
    EXPECT_EQ(speech.shape(), (MultiArray::Shape{1, 256, 560}));
    EXPECT_EQ(sent.at("speech_lengths").value(0), 200.0);
    EXPECT_EQ(speech.value(199 * 560), 200.0) << "the last frame in place";
    EXPECT_EQ(speech.value(200 * 560), 0.0) << "zero padding after it";
    // The token count reaches the decoder as "tn", which lets it ignore the unused positions.
    EXPECT_EQ(set.decoder->recordedInputs().at(0).at("tn").value(0), 100.0);
}

TEST(ParaformerManager, LongInputIsCutToTheLastBucketWithAWarning) {
    ScriptedSet set;
    set.frames = 600;
    set.alphas.assign(600, 0.25f);
    ParaformerManager manager(set.models());
    // The capture has to exist before the call, or the warning would be missed.
    DuzudAdeve::testing::LogCapture log;
    manager.transcribe(std::vector<float>(16000, 0.1f));
    EXPECT_TRUE(log.contains("audio too long (600 frames); truncating to 512")) << log.text();
    const auto sent = set.encoder->recordedInputs().at(0);
    // The manager cuts at 512 although pickEncoderBucket also knows larger buckets.
    EXPECT_EQ(sent.at("speech").shape(), (MultiArray::Shape{1, 512, 560}));
    EXPECT_EQ(sent.at("speech_lengths").value(0), 512.0);
    // Frame 511 still holds 512, so the beginning of the input is kept in order and the end is
    // what gets lost.
    EXPECT_EQ(sent.at("speech").value(511 * 560), 512.0);
    const auto decoded = set.decoder->recordedInputs().at(0);
    // The decoder must get the shortened length too. With 600 it would be told of more frames than
    // the encoder returned.
    EXPECT_EQ(decoded.at("elen").value(0), 512.0);
    // The weights of the lost frames do not count: 600 × 0.25 would be 150, while 512 × 0.25 is
    // 128.
    EXPECT_EQ(decoded.at("tn").value(0), 128.0) << "512 frames of 0.25 fire 128 times";
}

TEST(ParaformerManager, SilenceNeverReachesTheDecoderAndFiresBeyond128AreDropped) {
    ScriptedSet silent;
    silent.frames = 50;
    // With zero weights the 0.45 of the tail is all there is, which is too little for a fire, so
    // there is nothing to decode.
    silent.alphas.assign(50, 0.0f);
    ParaformerManager quiet(silent.models());
    EXPECT_EQ(quiet.transcribe(std::vector<float>(16000, 0.0f)), "");
    EXPECT_TRUE(quiet.transcribeWithTimestamps(std::vector<float>(16000, 0.0f)).empty());
    EXPECT_EQ(silent.decoder->predictionCount(), 0u);
    // Both calls ran the encoder and stopped after the firing weights. That makes an empty result
    // the outcome of the weights and not of a check on the samples.
    EXPECT_EQ(silent.encoder->predictionCount(), 2u);

    ScriptedSet busy;
    busy.frames = 130;
    // A weight of 1 fires on each frame, giving 130 tokens for 128 decoder positions. The last two
    // are dropped.
    busy.alphas.assign(130, 1.0f);
    ParaformerManager manager(busy.models());
    const auto text = manager.transcribe(std::vector<float>(16000, 0.1f));
    // The size of a string counts bytes, and this character takes three in UTF-8, so 128
    // characters make 384.
    EXPECT_EQ(text.size(), 128u * 3u) << "one character per position, 128 positions";
    const auto decoded = busy.decoder->recordedInputs().at(0);
    EXPECT_EQ(decoded.at("tn").value(0), 128.0);
    // The embeddings are sent in an array of fixed size, 128 rows of 512 values, and "tn" tells
    // how many of the rows are filled.
    EXPECT_EQ(decoded.at("ac").shape(), (MultiArray::Shape{1, 128, 512}));
}

}  // namespace
