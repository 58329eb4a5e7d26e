// The sampler, the array helpers, the synthesizer's chain, the store and the manager on scripted models
// over a repository folder whose files are present (so nothing is fetched).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Manager.h"
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3ManagerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Supertonic3/Supertonic3TestSupport.h"
#include "platform/neural/testing/ScriptedModel.h"

using namespace DuzudAdeve;
using DuzudAdeve::supertonic3_testing::caught;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;
namespace fs = std::filesystem;
namespace Sampler = Supertonic3LatentSampler;

namespace {

// Checks speech synthesis from text to samples with scripted models in place of real ones.
// ScriptedRepo writes the folder, supplies a loader that records what was loaded, and builds
// stores and synthesizers on top. In a run the predicted duration sets the latent length, noise
// from fixed draws goes through the estimator once per step, and the vocoder's samples are cut to
// the duration. Tests steer a run through seconds and vocoderExtra, which the responders read at
// call time, and then inspect the recorded inputs. The repo has to outlive what is built from it,
// since its loader and responders hold a pointer to it.
constexpr float frameSeconds = 3072.0f / 44100.0f;

// Uniform draws that cycle through the given values.
Sampler::RandomSource cycling(std::vector<float> values) {
    // The position sits behind a shared pointer, so copies of the returned function advance one
    // common sequence. A plain captured counter would restart in each copy and make the draws
    // depend on how often the source was copied.
    auto next = std::make_shared<std::size_t>(0);
    return [values, next] { return values[(*next)++ % values.size()]; };
}

// The defaults fill their dims exactly: 1 * 50 * 256 = 12800 and 1 * 8 * 16 = 128. Passing another
// ttlCount changes only the values and leaves the dims as they are, which is how a test gets a
// style that contradicts itself.
Supertonic3VoiceStyle style(std::size_t ttlCount = 12800) {
    return {"T", std::vector<float>(ttlCount, 0.5f), {1, 50, 256}, std::vector<float>(128, 1.0f), {1, 8, 16}};
}

// A repository folder holding every name of every option, and scripted models for its bundles.
struct ScriptedRepo {
    // Declared first, so it is destroyed last and the folder outlives the models and records
    // below.
    DuzudAdeve::testing::ScratchFolder scratch{"supertonic3-scripted"};
    std::shared_ptr<ScriptedModel> durationPredictor = std::make_shared<ScriptedModel>("duration");
    std::shared_ptr<ScriptedModel> textEncoder = std::make_shared<ScriptedModel>("text");
    std::shared_ptr<ScriptedModel> estimator = std::make_shared<ScriptedModel>("estimator");
    std::shared_ptr<ScriptedModel> vocoder = std::make_shared<ScriptedModel>("vocoder");
    // Guards loads and bundles while the loader runs, because a store may be loaded from several
    // threads. As a mutex it also makes the struct uncopyable, which keeps the this pointers
    // captured below pointing at the right object.
    std::mutex loading;
    // One entry per loader call, in call order, with the bundle's path relative to the repository
    // folder. Tests count the entries to prove that a model was loaded once, and clear the list
    // before a new count.
    std::vector<std::pair<std::string, platform::ModelConfiguration>> loads;
    // Estimator bundles by relative name, filled on first request by the loader.
    std::map<std::string, std::shared_ptr<ScriptedModel>> bundles;
    // What the duration predictor answers, before the synthesizer applies speed and limits.
    float seconds = 1.0f;
    long long vocoderExtra = 0;  // samples beyond 3,072 a latent frame

    ScriptedRepo() {
        // Nothing here may reach a hub: every name is present, and the hub is off besides.
        ModelHub::setOfflineMode(true);
        // The bundles are empty directories. Being present is enough, because the loader below
        // returns a scripted model without opening the folder.
        for (const char* variant : {"dyn-int8", "dyn-int6", "dyn-int4", "ane-int4", "ane-int8", "fp16"}) {
            for (const auto& name : ModelNames::Supertonic3::requiredFiles(std::string(variant))) {
                if (name.ends_with(".mlmodelc")) fs::create_directories(repo() / name);
            }
        }
        DuzudAdeve::testing::writeFile(repo() / "tts.json", Supertonic3Config::defaults().encode());
        std::string indexer = "[";
        // Ids follow the code point: control characters get -1, the blank (32) gets 1 and 'a' (97)
        // gets 66.
        for (int cp = 0; cp < 128; ++cp) indexer += (cp ? "," : "") + std::to_string(cp >= 32 ? cp - 31 : -1);
        DuzudAdeve::testing::writeFile(repo() / "unicode_indexer.json", indexer + "]");
        // Reads seconds through this on each call, so a test can change the prediction between two
        // runs of the same synthesizer.
        durationPredictor->setResponder([this](const FeatureMap&) {
            return FeatureMap{{"duration", MultiArray::of<float>({1}, {seconds})}};
        });
        textEncoder->setResponder([](const FeatureMap&) {
            return FeatureMap{{"text_emb", MultiArray({1, 256, 128}, platform::ArrayDataType::float32)}};
        });
        estimator->setResponder([](const FeatureMap& inputs) {
            // Works on a clone, so the input that the model recorded keeps the values it was
            // called with. Adding 1 to each element makes the number of steps readable in the
            // final latent.
            auto next = inputs.at("noisy_latent").clone();
            for (std::int64_t i = 0; i < next.count(); ++i) next.setValue(i, next.value(i) + 1.0);
            return FeatureMap{{"denoised_latent", next}};
        });
        vocoder->setResponder([this](const FeatureMap& inputs) {
            // The third dimension of the latent is its frame count, so 15 frames give 15 * 3072 =
            // 46080 samples plus vocoderExtra.
            const auto frames = inputs.at("latent").shape()[2];
            return FeatureMap{{"wav", MultiArray({1, frames * 3072 + vocoderExtra}, platform::ArrayDataType::float32)}};
        });
    }
    // Offline mode is a static switch that outlasts this object, so it is turned off again for
    // whatever runs next. It ends up false whatever it was before.
    ~ScriptedRepo() { ModelHub::setOfflineMode(false); }
    fs::path root() const { return scratch.path(); }
    fs::path repo() const { return scratch.path() / "supertonic-3"; }

    Supertonic3Manager::ModelLoader loader() {
        return [this](const fs::path& bundle, const platform::ModelConfiguration& configuration)
                   -> std::shared_ptr<platform::NeuralModel> {
            // The relative path keeps the variant folder, so an estimator shows up as
            // VectorEstimatorVariants/..., while the three shared models have plain names that the
            // comparisons below can match.
            const auto name = fs::relative(bundle, repo()).string();
            std::lock_guard guard(loading);
            loads.emplace_back(name, configuration);
            if (name == "TextEncoder.mlmodelc") return textEncoder;
            if (name == "DurationPredictor.mlmodelc") return durationPredictor;
            if (name == "Vocoder.mlmodelc") return vocoder;
            // The lookup creates an empty entry for a new name, which then receives the common
            // estimator. Calls made through different buckets therefore gather in one recorded
            // list.
            auto& model = bundles[name];
            if (!model) model = estimator;
            return model;
        };
    }
    std::shared_ptr<Supertonic3ModelStore> store(Supertonic3VectorEstimator option =
                                                     Supertonic3VectorEstimator::defaultOption(),
                                                 platform::ComputeUnits units = platform::ComputeUnits::all) {
        auto made = std::make_shared<Supertonic3ModelStore>(root(), units, option, loader());
        // The store is returned with its models loaded, so those loads are already in the list
        // before a test asks it for an estimator.
        made->loadIfNeeded();
        return made;
    }
    // Takes the store as given and does not load it, which lets a test pass one that has no models
    // yet. The default draws pair u1 0.5 with u2 0.1, which gives a noise value clearly different
    // from zero.
    Supertonic3Synthesizer synthesizer(std::shared_ptr<Supertonic3ModelStore> store,
                                       Sampler::RandomSource rng = cycling({0.5f, 0.1f})) {
        std::vector<std::int64_t> indexer(128, -1);
        for (int cp = 32; cp < 127; ++cp) indexer[static_cast<std::size_t>(cp)] = cp - 31;
        return {AppLogger("Supertonic3Synthesizer"), std::move(store), Supertonic3UnicodeProcessor(indexer), rng};
    }
};

}  // namespace

TEST(Supertonic3LatentSampler, GeometryMaskAndNoise) {
    // One second is 44100 samples, and a frame covers 512 * 6 = 3072 of them: 14.36 frames,
    // rounded up to 15. Channels are 24 * 6 = 144, so the latent holds 144 * 15 = 2160 values.
    const auto one = Sampler::sampleNoisyLatent({1.0f}, 44100, 512, 6, 24, cycling({0.5f, 0.25f}));
    EXPECT_EQ(one.length, 15);
    EXPECT_EQ(one.channels, 144);
    EXPECT_EQ(one.noisyLatent.size(), 2160u);
    EXPECT_EQ(std::count(one.latentMask.begin(), one.latentMask.end(), 1.0f), 15);
    // u1 0.5, u2 0.25: cos(pi / 2) * sqrt(2 ln 2), about 0.
    EXPECT_NEAR(one.noisyLatent[0], 0.0f, 1e-5f);

    // The batch is as long as its longest item. The second item needs 22050 / 3072 = 7.18, so 8
    // frames, and its other 7 are masked out.
    const auto two = Sampler::sampleNoisyLatent({1.0f, 0.5f}, 44100, 512, 6, 24, cycling({0.7f, 0.1f}));
    EXPECT_EQ(two.length, 15);
    const std::vector<float> second(two.latentMask.begin() + 15, two.latentMask.end());
    EXPECT_EQ(second, (std::vector<float>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    for (int c = 0; c < 144; ++c) {
        for (int t = 0; t < 15; ++t) {
            // Values are laid out item, channel, frame. The second item starts after the 2160
            // values of the first, and each channel takes 15 consecutive places. Noise past the
            // item's own length has to be zeroed, not just masked.
            const float value = two.noisyLatent[static_cast<std::size_t>(2160 + c * 15 + t)];
            if (t >= 8) EXPECT_EQ(value, 0.0f) << c << " " << t;
            else EXPECT_NE(value, 0.0f) << c << " " << t;
        }
    }
    // An empty batch still reports its channel count, but has no frames and no values.
    const auto none = Sampler::sampleNoisyLatent({}, 44100, 512, 6, 24, cycling({0.5f}));
    EXPECT_EQ(std::make_tuple(none.bsz, none.channels, none.length, none.noisyLatent.size()),
              std::make_tuple(0, 144, 0, std::size_t{0}));
    // 6144 samples are exactly two frames, so rounding up must not add a third.
    EXPECT_EQ(Sampler::sampleNoisyLatent({6144.0f / 44100.0f}, 44100, 512, 6, 24, cycling({0.5f})).length, 2);
    // u1 is floored at 0.0001: the largest magnitude is sqrt(-2 ln 0.0001).
    const auto floored = Sampler::sampleNoisyLatent({0.01f}, 44100, 512, 6, 24, cycling({0.0f, 0.0f}));
    // With u2 at 0 the cosine is 1, which leaves the full magnitude of about 4.29. Without the
    // floor, the logarithm of 0 would make the noise infinite.
    EXPECT_NEAR(floored.noisyLatent[0], std::sqrt(-2.0f * std::log(0.0001f)), 1e-4f);

    // The kernel's source: uniform in [0, 1) in steps of 2^-24.
    const auto system = Sampler::systemRandomSource();
    double sum = 0;
    for (int i = 0; i < 20000; ++i) {
        const float u = system();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        // Multiplying by 2^24 must give a whole number. A float has 24 significant bits, so these
        // steps are exact and a draw cannot round up to 1.
        ASSERT_EQ(u * 16777216.0f, std::floor(u * 16777216.0f));
        sum += u;
    }
    // The mean of 20000 uniform draws has a standard deviation of about 0.002, so the tolerance is
    // roughly ten of them and a chance failure is very unlikely.
    EXPECT_NEAR(sum / 20000, 0.5, 0.02);
}

TEST(Supertonic3MultiArray, BuildersAndReading) {
    EXPECT_NO_THROW(Supertonic3MultiArray::makeInt32(std::vector<std::int32_t>(128, 1), {1, 128}));
    const auto error = caught([] { Supertonic3MultiArray::makeInt32(std::vector<std::int32_t>(128, 1), {1, 127}); });
    EXPECT_STREQ(error.what(), "Supertonic3 makeInt32 tensor shape mismatch: expected 127 (shape [1, 127]), got 128");
    MultiArray half({1}, platform::ArrayDataType::float16);
    // 1.5 has an exact half-precision form, so the read-back can be compared for equality.
    half.setValue(0, 1.5);
    EXPECT_EQ(Supertonic3MultiArray::extractFloats(half), std::vector<float>{1.5f});
    EXPECT_EQ(Supertonic3MultiArray::extractFloats(MultiArray::of<std::int32_t>({2}, {3, -4})),
              (std::vector<float>{3.0f, -4.0f}));
    // reshape keeps the model's own array when it already fits, and copies other types and shapes.
    const auto own = MultiArray::of<float>({1, 2, 3}, {1, 2, 3, 4, 5, 6});
    // Sharing the buffer means no copy is made when type and shape already match.
    EXPECT_TRUE(Supertonic3Synthesizer::reshape(own, {1, 2, 3}).sharesBufferWith(own));
    // The same six elements under another shape: the count fits, so the call succeeds, but the
    // result gets its own buffer.
    const auto moved = Supertonic3Synthesizer::reshape(own, {1, 3, 2});
    EXPECT_FALSE(moved.sharesBufferWith(own));
    EXPECT_EQ(moved.shape(), (std::vector<std::int64_t>{1, 3, 2}));
    // 1 * 4 * 2 needs 8 elements and the array has 6, so the count check refuses it.
    const auto wrong = caught([&] { Supertonic3Synthesizer::reshape(own, {1, 4, 2}); });
    EXPECT_STREQ(wrong.what(), "Supertonic3 vector_estimator tensor shape mismatch: expected [1, 4, 2], got count=6");
    const auto tensor = caught([] { Supertonic3Synthesizer::makeFloat32({1, 2, 3}, {1, 2, 2}); });
    EXPECT_EQ(tensor.text(), "tensor");
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(tensor.underlying().rfind("len=3 (Supertonic3 makeFloat32", 0), 0u) << tensor.underlying();
}

TEST(Supertonic3Synthesizer, DurationsSpeedAndTrimming) {
    ScriptedRepo repo;
    auto synthesizer = repo.synthesizer(repo.store(Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8)));
    struct Row {
        float predicted, speed, expected;
    };
    // The prediction is divided by the speed: 1.0 / 2.0 = 0.5. Zero and negative speeds behave
    // like 0.05, giving 1.0 / 0.05 = 20 seconds. Durations have a floor of 0.05 seconds, and NaN
    // lands there too, although it would slip through a plain less-than check.
    for (const auto& row : {Row{1.0f, 2.0f, 0.5f}, Row{1.0f, 0.0f, 20.0f}, Row{1.0f, -1.0f, 20.0f},
                            Row{0.01f, 1.0f, 0.05f}, Row{NAN, 1.0f, 0.05f}}) {
        repo.seconds = row.predicted;
        const auto out = synthesizer.infer("hi", "en", style(), 1, row.speed);
        EXPECT_NEAR(out.duration, row.expected, 1e-5f) << row.predicted << " at " << row.speed;
        // The vocoder returns whole frames, so its answer has to be trimmed. For 0.5 seconds it
        // gives 8 * 3072 = 24576 samples, of which 22050 are kept.
        EXPECT_EQ(out.samples.size(), static_cast<std::size_t>(row.expected * 44100.0f)) << row.speed;
    }
    // A vocoder answer shorter than the duration is kept whole.
    repo.seconds = 1.0f;
    repo.vocoderExtra = -3000;
    // 46080 - 3000 = 43080 samples, fewer than the 44100 that one second asks for. The trim must
    // not read past the end, and nothing is padded.
    EXPECT_EQ(synthesizer.infer("hi", "en", style(), 1, 1.0f).samples.size(), 15u * 3072 - 3000);
    // Refusals: an unsupported language before any model, a negative step count, a duration past the sample range.
    const auto before = repo.durationPredictor->predictionCount();
    EXPECT_EQ(caught([&] { synthesizer.infer("hi", "zh", style(), 1, 1.0f); }).kind(),
              Supertonic3Error::Kind::unsupportedLanguage);
    const auto negative = caught([&] { synthesizer.infer("hi", "en", style(), -1, 1.0f); });
    EXPECT_STREQ(negative.what(), "Supertonic3 vector_estimator inference failed: totalSteps must not be negative");
    EXPECT_EQ(repo.durationPredictor->predictionCount(), before);
    // A million seconds would be 4.41e10 samples, beyond a 32-bit count. The refusal is reported
    // under the vocoder stage and quotes the duration.
    repo.seconds = 1e6f;
    const auto huge = caught([&] { synthesizer.infer("hi", "en", style(), 1, 1.0f); });
    EXPECT_EQ(huge.text(), "vocoder");
    EXPECT_NE(huge.underlying().find("1000000"), std::string::npos) << huge.underlying();
    // A style whose values do not fill its dims fails at the tensor.
    repo.seconds = 1.0f;
    // 12544 values are 49 rows of 256, while the dims still claim 50.
    EXPECT_EQ(caught([&] { synthesizer.infer("hi", "en", style(12544), 1, 1.0f); }).kind(),
              Supertonic3Error::Kind::invalidTensorShape);
    // No store models at all: the language is still refused first.
    auto empty = std::make_shared<Supertonic3ModelStore>(repo.root(), platform::ComputeUnits::all,
                                                         Supertonic3VectorEstimator::defaultOption(), repo.loader());
    EXPECT_EQ(caught([&] { repo.synthesizer(empty).infer("hi", "xx", style(), 1, 1.0f); }).kind(),
              Supertonic3Error::Kind::unsupportedLanguage);
    // With a valid language the same store gets one check further and fails for its missing
    // models.
    EXPECT_EQ(caught([&] { repo.synthesizer(empty).infer("hi", "en", style(), 1, 1.0f); }).kind(),
              Supertonic3Error::Kind::notInitialized);
}

TEST(Supertonic3Synthesizer, PaddingStepsAndCropping) {
    ScriptedRepo repo;
    // The default option uses fixed-length buckets, so the 15 frames of a one-second run are
    // padded to 128 before the estimator sees them.
    auto synthesizer = repo.synthesizer(repo.store());  // buckets
    synthesizer.infer("hi", "en", style(), 8, 1.0f);
    const auto calls = repo.estimator->recordedInputs();
    ASSERT_EQ(calls.size(), 8u);
    for (int step = 0; step < 8; ++step) {
        const auto& inputs = calls[static_cast<std::size_t>(step)];
        // Steps count from 0, so the last of 8 is 7, while total_step stays 8 throughout.
        EXPECT_EQ(inputs.at("current_step").value(0), step);
        EXPECT_EQ(inputs.at("total_step").value(0), 8);
        EXPECT_EQ(inputs.at("noisy_latent").shape(), (std::vector<std::int64_t>{1, 144, 128}));
    }
    const auto mask = Supertonic3MultiArray::extractFloats(calls[0].at("latent_mask"));
    EXPECT_EQ(std::count(mask.begin(), mask.begin() + 15, 1.0f), 15);
    EXPECT_EQ(std::count(mask.begin() + 15, mask.end(), 0.0f), 113);
    // Index 20 is channel 0, frame 20, which lies behind the 15 real frames. Only the first step
    // can be checked like this, since the script adds 1 to padding as well.
    EXPECT_EQ(Supertonic3MultiArray::extractFloats(calls[0].at("noisy_latent"))[20], 0.0f);  // padding
    // Each step adds 1 in the script: the cropped latent is the noise plus 8.
    const auto latent = repo.vocoder->recordedInputs().back().at("latent");
    // The padding is cut off again before the vocoder, which sees 15 frames and not 128. Otherwise
    // it would turn padding into sound.
    EXPECT_EQ(latent.shape(), (std::vector<std::int64_t>{1, 144, 15}));
    // The first draw pair, u1 0.5 and u2 0.1, worked out by hand: cos(2 pi * 0.1) * sqrt(2 ln 2) =
    // 0.809 * 1.177, about 0.95.
    const float noise = std::cos(0.1f * 6.283185f) * std::sqrt(-2.0f * std::log(0.5f));
    EXPECT_NEAR(latent.value(0), noise + 8.0f, 1e-4);

    // No steps: the noise itself reaches the vocoder.
    synthesizer.infer("hi", "en", style(), 0, 1.0f);
    // Still the 8 calls of the first run, so a step count of 0 is accepted and skips the
    // estimator.
    EXPECT_EQ(repo.estimator->predictionCount(), 8u);
    // The same noise value as before, although the draws carry on from the first run: that run
    // used an even number of them, so this one starts at 0.5 again.
    EXPECT_NEAR(repo.vocoder->recordedInputs().back().at("latent").value(0), noise, 1e-5);

    // A half-precision estimator output is copied into single precision of the same shape.
    repo.estimator->enqueueOutputs({{"denoised_latent", MultiArray({1, 144, 128}, platform::ArrayDataType::float16)}});
    synthesizer.infer("hi", "en", style(), 2, 1.0f);
    // The last recorded input is the second step's, the one made from the half-precision answer.
    EXPECT_EQ(repo.estimator->recordedInputs().back().at("noisy_latent").dataType(), platform::ArrayDataType::float32);
    EXPECT_NEAR(repo.vocoder->recordedInputs().back().at("latent").value(0), 1.0, 1e-6);
    repo.estimator->enqueueOutputs({{"other", MultiArray({1}, platform::ArrayDataType::float32)}});
    EXPECT_STREQ(caught([&] { synthesizer.infer("hi", "en", style(), 1, 1.0f); }).what(),
                 "Supertonic3 vector_estimator inference failed: missing 'denoised_latent' output");
}

TEST(Supertonic3ModelStore, BucketsUnitsAndLifecycle) {
    ScriptedRepo repo;
    auto store = repo.store(Supertonic3VectorEstimator::aneBucketed(Supertonic3Quantization::int8));
    // Buckets load on request. Creating the store brought in only the three shared models, and
    // this call adds the 512 one.
    const auto first = store->vectorEstimator(512);
    EXPECT_EQ(first.paddedLength, 512);
    EXPECT_EQ(repo.loads.back().first, "VectorEstimatorVariants/VectorEstimator_L512_int8.mlmodelc");
    // The smallest bucket that holds the length is chosen: 300 does not fit 256, so it takes the
    // 512 bucket already loaded.
    EXPECT_EQ(store->vectorEstimator(300).model, first.model);
    EXPECT_EQ(store->vectorEstimator(128).paddedLength, 128);
    // Length 0 still gets the smallest bucket.
    EXPECT_EQ(store->vectorEstimator(0).paddedLength, 128);
    // One frame over 128 moves up to 256, while 128 itself stayed in its bucket: the limits are
    // inclusive.
    EXPECT_EQ(store->vectorEstimator(129).paddedLength, 256);
    // Buckets run on the neural engine even though the store was created with all units.
    EXPECT_EQ(repo.loads.back().second.computeUnits, platform::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_STREQ(caught([&] { store->vectorEstimator(513); }).what(),
                 "Supertonic3 vector_estimator inference failed: latent length 513 exceeds largest ANE bucket 512; use "
                 "a dynamic VectorEstimator");
    EXPECT_EQ(repo.loads.size(), 6u);  // three shared models and three buckets, each once

    const auto dynamic = repo.store(Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int6));
    // A dynamic estimator takes the length as it is, without padding and without an upper limit at
    // 512.
    EXPECT_EQ(dynamic->vectorEstimator(5000).paddedLength, 5000);
    EXPECT_EQ(repo.loads.back().first, "VectorEstimatorVariants/VectorEstimator_int6.mlmodelc");
    EXPECT_EQ(repo.loads.back().second.computeUnits, platform::ComputeUnits::cpuAndGPU);

    repo.loads.clear();
    auto cpu = repo.store(Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int4), platform::ComputeUnits::cpuOnly);
    repo.store(Supertonic3VectorEstimator::fp16Dynamic(), platform::ComputeUnits::cpuOnly);
    repo.store(Supertonic3VectorEstimator::aneBucketed(Supertonic3Quantization::int4), platform::ComputeUnits::cpuOnly)
        ->vectorEstimator(1);
    // Each dynamic store loads its estimator together with the three shared models, 4 loads each.
    // The bucketed one loads 3 and then one bucket for length 1, so 4 + 4 + 4 = 12.
    ASSERT_EQ(repo.loads.size(), 12u);
    for (const auto& [name, configuration] : repo.loads) {
        // An explicit cpuOnly wins over the units that the estimator option would otherwise pick.
        EXPECT_EQ(configuration.computeUnits, platform::ComputeUnits::cpuOnly) << name;
    }

    Supertonic3ModelStore fresh(repo.root(), platform::ComputeUnits::all, Supertonic3VectorEstimator::defaultOption(),
                                repo.loader());
    EXPECT_EQ(caught([&] { fresh.unicodeIndexerURL(); }).kind(), Supertonic3Error::Kind::notInitialized);
    cpu->unload();
    // Unloading drops the models but keeps the folder location, so the indexer path is still
    // available. A store that was not loaded at all refuses it, as shown just above.
    EXPECT_EQ(cpu->unicodeIndexerURL(), repo.repo() / "unicode_indexer.json");
    EXPECT_EQ(caught([&] { cpu->textEncoder(); }).kind(), Supertonic3Error::Kind::notInitialized);
    EXPECT_EQ(caught([&] { cpu->vectorEstimator(3); }).kind(), Supertonic3Error::Kind::notInitialized);

    // Overlapping loads of one store wait for the first: each model loads once.
    repo.loads.clear();
    Supertonic3ModelStore shared(repo.root(), platform::ComputeUnits::all,
                                 Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8), repo.loader());
    {
        // The inner block ends by joining both threads, so the load list is complete and no longer
        // changing when it is read.
        std::jthread one([&] { shared.loadIfNeeded(); });
        std::jthread two([&] { shared.loadIfNeeded(); });
    }
    // Three shared models and one dynamic estimator. A second thread that did not wait would bring
    // this to as many as 8.
    EXPECT_EQ(repo.loads.size(), 4u);

    // An undecodable configuration keeps the defaults with one warning.
    DuzudAdeve::testing::writeFile(repo.repo() / "tts.json", R"({"ae": {"sample_rate": 16000}})");
    DuzudAdeve::testing::LogCapture log;
    auto defaults = repo.store();
    EXPECT_EQ(defaults->config(), Supertonic3Config::defaults());
    EXPECT_EQ(log.count("Failed to decode tts.json ("), 1u);
}

TEST(Supertonic3Manager, ChunksSilencesAndLifecycle) {
    ScriptedRepo repo;
    // These draws give noise near zero. The checks below look at counts and durations, not at
    // sample values.
    Supertonic3Manager manager(repo.root(), platform::ComputeUnits::all, Supertonic3VectorEstimator::defaultOption(),
                               cycling({0.5f, 0.25f}), repo.loader());
    EXPECT_EQ(caught([&] { manager.synthesize("hi", "en", style()); }).kind(), Supertonic3Error::Kind::notInitialized);
    EXPECT_FALSE(manager.isAvailable());
    manager.initialize();
    EXPECT_TRUE(manager.isAvailable());
    const auto store = Supertonic3ManagerInternals::store(manager);
    manager.initialize();
    // A repeated initialize keeps the store, so loaded models are not thrown away.
    EXPECT_EQ(Supertonic3ManagerInternals::store(manager), store);

    EXPECT_EQ(caught([&] { manager.synthesize(" \n\t\n", "en", style()); }).kind(), Supertonic3Error::Kind::emptyText);
    const std::string sixty(60, 'a');
    EXPECT_EQ(manager.synthesize(sixty, "en", style(), 1, 1.0f).chunks.size(), 1u);
    const auto ja = manager.synthesize(sixty, "ja", style(), 1, 1.0f);
    EXPECT_EQ(ja.chunks.size(), 1u);  // one word is never cut
    // 30 + 1 + 30 = 61 characters exceed the Japanese chunk limit, and the blank gives the chunker
    // a place to cut.
    const auto japanese = manager.synthesize(std::string(30, 'a') + " " + std::string(30, 'b'), "ja", style(), 1, 1.0f);
    EXPECT_EQ(japanese.chunks.size(), 2u);
    const auto zh = caught([&] { manager.synthesize(std::string(30, 'a') + " " + std::string(30, 'b'), "zh", style()); });
    EXPECT_EQ(zh.kind(), Supertonic3Error::Kind::unsupportedLanguage);

    // Two paragraphs, joined by 2,205 zeros; their durations summed with the silence.
    repo.seconds = 0.5f;
    // Each paragraph yields 0.5 * 44100 = 22050 samples and the silence 0.05 * 44100 = 2205. The
    // duration is 0.5 + 0.05 + 0.5.
    const auto two = manager.synthesize("One.\n\nTwo.", "en", style(), 1, 1.0f, 0.05f);
    ASSERT_EQ(two.chunks.size(), 2u);
    EXPECT_EQ(two.samples.size(), 22050u * 2 + 2205);
    EXPECT_NEAR(two.duration, 1.05f, 1e-6f);
    EXPECT_EQ(two.sampleRate, 44100);
    const auto joined = manager.synthesize("One.\n\nTwo.", "en", style(), 1, 1.0f, 0.0f);
    EXPECT_EQ(joined.samples.size(), 22050u * 2);
    // Silence goes between chunks only, so a single chunk comes back without any.
    EXPECT_EQ(manager.synthesize("One.", "en", style(), 1, 1.0f, 0.3f).samples.size(), 22050u);
    // 1e9 seconds would be 4.41e13 zeros. The length is refused with an error of its own.
    EXPECT_EQ(caught([&] { manager.synthesize("One.\n\nTwo.", "en", style(), 1, 1.0f, 1e9f); }).text(), "silence");

    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(caught([&] { manager.synthesize("hi", "en", style()); }).kind(), Supertonic3Error::Kind::notInitialized);
    manager.initialize();
    // Cleanup drops the store, so initializing again builds a new one and does not revive the old.
    EXPECT_NE(Supertonic3ManagerInternals::store(manager), store);

    // An unreadable or malformed indexer fails the initialization and leaves the manager unready.
    for (const char* indexer : {"{\"a\": 1}", ""}) {
        Supertonic3Manager broken(repo.root(), platform::ComputeUnits::all, Supertonic3VectorEstimator::defaultOption(),
                                  {}, repo.loader());
        // Clears what the constructor or the previous round left. A file still at this path would
        // keep create_directories from making the directory.
        fs::remove_all(repo.repo() / "unicode_indexer.json");
        if (*indexer) DuzudAdeve::testing::writeFile(repo.repo() / "unicode_indexer.json", indexer);
        else fs::create_directories(repo.repo() / "unicode_indexer.json");  // present, but no file to read
        EXPECT_EQ(caught([&] { broken.initialize(); }).kind(), Supertonic3Error::Kind::unicodeIndexerLoadFailed);
        EXPECT_FALSE(broken.isAvailable());
    }
}
