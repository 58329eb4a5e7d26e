// The recogniser manager's state, text, window helpers and recovery rules, with scripted models.
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/OfflineRecognizer.h"

#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerInternals.h"
#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerRecovery.h"
#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerWindow.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModelVersion.h"
#include "DuzudAdeve/ASR/ASRConstants.h"
#include "DuzudAdeve/Shared/MLArrayCache.h"
#include "platform/foundation/ThreadPool.h"
#include "platform/neural/testing/ScriptedModel.h"

#include <latch>

namespace {

using namespace DuzudAdeve;
using Internals = parakeet::AsrManagerInternals;
using platform::ArrayDataType;
using platform::DictionaryFeatureProvider;
using platform::MultiArray;
using Policy = parakeet::InferenceLengthPolicy;

// An empty description is enough where only a model's presence or identity matters.
// EncoderInputAssembly passes one with declared inputs, because those names decide what gets
// assembled.
std::shared_ptr<platform::ScriptedModel> model(const std::string& name, platform::ModelDescription description = {}) {
    return std::make_shared<platform::ScriptedModel>(name, std::move(description));
}

// The vocabulary serves several tests at once: id 3 is the sentence mark that punctuationTokenIds
// must pick out, id 4 is an empty piece, and 99 is free to stand for an unknown id. Without an
// encoder the pointer stays null, which tdtCtc110m accepts and v2 does not.
AsrModels modelSet(AsrModelVersion version, bool withEncoder = true) {
    AsrModels models;
    models.preprocessor = model("Preprocessor");
    if (withEncoder) models.encoder = model("Encoder");
    models.decoder = model("Decoder");
    models.joint = model("Joint");
    models.vocabulary = {{0, "\u2581Hello"}, {1, "\u2581wor"}, {2, "ld"}, {3, "."}, {4, ""}};
    models.version = version;
    return models;
}

TEST(AsrManager, TokensBecomeTrimmedText) {
    AsrManager manager(ASRConfig::standard(), modelSet(AsrModelVersion::v3));
    EXPECT_EQ(Internals::convertTokensToText(manager, {}), "");
    EXPECT_EQ(Internals::convertTokensToText(manager, {0, 1, 2}), "Hello world");
    EXPECT_EQ(Internals::convertTokensToText(manager, {0, 99, 4, 3}), "Hello.");  // unknown and empty pieces skipped
    Internals::setVocabulary(manager, {{0, "\t\u2581a"}, {1, "b\u2581\n"}, {2, "\u2581"}});
    // The joined text is a tab, a blank, "ab", a blank and a newline. The front loses its tab and
    // blank, but the newline at the end is no horizontal blank, so trimming stops there and the
    // blank before it survives.
    EXPECT_EQ(Internals::convertTokensToText(manager, {0, 1}), "ab \n");  // horizontal blanks only
    EXPECT_EQ(Internals::convertTokensToText(manager, {2, 2}), "");
    // The vocabulary's sentence-final pieces became the punctuation ids.
    EXPECT_EQ(AsrManager(ASRConfig::standard(), modelSet(AsrModelVersion::v3)).punctuationTokenIds(), std::set<int>{3});
}

// One manager goes through several loads and a cleanup, so each step also shows that values from
// the step before do not linger.
TEST(AsrManager, StateFollowsTheInstalledVersion) {
    AsrManager empty;
    EXPECT_FALSE(empty.isAvailable());
    // Before a load the manager answers with defaults: two decoder layers, mel context on and a
    // fixed set of punctuation ids. A clone needs models, so asking for one gives null instead of
    // an empty manager.
    EXPECT_EQ(empty.decoderLayerCount(), 2);
    EXPECT_TRUE(Internals::melChunkContext(empty));
    EXPECT_FALSE(empty.modelVersion());
    EXPECT_EQ(empty.punctuationTokenIds(), (std::set<int>{7883, 7956, 8020}));
    EXPECT_EQ(Internals::makeWorkerClone(empty), nullptr);

    empty.loadModels(modelSet(AsrModelVersion::v3));
    EXPECT_TRUE(empty.isAvailable());
    EXPECT_FALSE(Internals::melChunkContext(empty));
    EXPECT_EQ(empty.decoderLayerCount(), 2);
    const auto clone = Internals::makeWorkerClone(empty);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Internals::asrModels(*clone)->decoder, Internals::asrModels(empty)->decoder);  // the same model objects

    // Loading over v3 recomputes the derived state: layers go from 2 to 1 and mel context turns on
    // again. This version is available without an encoder, while the v2 set below lacks a part it
    // needs.
    empty.loadModels(modelSet(AsrModelVersion::tdtCtc110m, false));
    EXPECT_TRUE(empty.isAvailable());
    EXPECT_EQ(empty.decoderLayerCount(), 1);
    EXPECT_TRUE(Internals::melChunkContext(empty));
    EXPECT_FALSE(AsrManager(ASRConfig::standard(), modelSet(AsrModelVersion::v2, false)).isAvailable());

    empty.cleanup();
    EXPECT_FALSE(empty.isAvailable());
    EXPECT_EQ(empty.vocabulary().size(), 5u);  // kept for a later load

    // The override in the configuration settles the mel context here, whatever the installed
    // version would choose.
    ASRConfig noContext;
    noContext.melChunkContextOverride = false;
    EXPECT_FALSE(Internals::melChunkContext(AsrManager(noContext, modelSet(AsrModelVersion::v2))));
}

// Returns once every job posted to the shared pool before it has run: the pool takes jobs in order,
// and each worker holds one of these until all of them are held.
void drainSharedPool() {
    // The latch counts as many arrivals as there are workers. A worker blocked in its job cannot
    // take a second one, so with 4 workers the 4 jobs sit on 4 different threads, and whatever
    // those threads ran earlier has finished. Calling this from a pool thread would hang, as that
    // worker could never arrive.
    auto& pool = platform::ThreadPool::shared();
    std::latch held(static_cast<std::ptrdiff_t>(pool.size()));
    std::vector<std::future<void>> done;
    for (std::size_t i = 0; i < pool.size(); ++i) done.push_back(pool.submit([&] { held.arrive_and_wait(); }));
    // The jobs refer to the latch on this stack frame, so the function must not return before each
    // of them has finished.
    for (auto& f : done) f.get();
}

// The manager fills the shared cache once; the clones a long transcription makes borrow from it
// rather than filling it again from the pool's threads.
TEST(AsrManager, WorkerClonesLeaveTheSharedCacheAsTheirParentFilledIt) {
    const std::vector<std::int64_t> audio{1, ASRConstants::maxModelSamples};
    AsrManager manager(ASRConfig::standard(), modelSet(AsrModelVersion::v3));
    // The manager fills the cache from the pool, so counting before the drain would race with it.
    drainSharedPool();
    auto& cache = sharedMLArrayCache();
    ASSERT_EQ(cache.cachedCount(audio, ArrayDataType::float32), 5u);
    // Taking one array and dropping the result leaves a gap, 5 down to 4. Without it, a clone that
    // refilled the cache would go unnoticed, since the count would be 5 either way.
    cache.getArray(audio, ArrayDataType::float32);
    const auto clone = Internals::makeWorkerClone(manager);
    ASSERT_NE(clone, nullptr);
    // A refill started by the clone would only show after its job has run, so the pool is drained
    // again before the count.
    drainSharedPool();
    EXPECT_EQ(cache.cachedCount(audio, ArrayDataType::float32), 4u);
    // A second array goes, leaving 3. The new manager then tops the cache up to 5 and does not add
    // five more to what is there.
    cache.getArray(audio, ArrayDataType::float32);
    AsrManager another(ASRConfig::standard(), modelSet(AsrModelVersion::v3));
    drainSharedPool();
    EXPECT_EQ(cache.cachedCount(audio, ArrayDataType::float32), 5u) << "a new manager fills it again";
}

// Both calls must throw, and FAIL() is reached only if one returns. The first has the full 4800
// samples, so the lack of models is what stops it. The second has models and is one sample short,
// so the length is.
TEST(AsrManager, TranscriptionNeedsModelsAndEnoughAudio) {
    TdtDecoderState state(2);
    const std::vector<float> samples(4800, 0.1f);
    AsrManager empty;
    try {
        empty.transcribe(samples, state);
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.kind(), ASRError::Kind::notInitialized);
    }
    AsrManager loaded(ASRConfig::standard(), modelSet(AsrModelVersion::v3));
    try {
        loaded.transcribe(std::span(samples).first(4799), state);
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.kind(), ASRError::Kind::invalidAudioData);
    }
}

TEST(InferenceLengthPolicy, DescriptionAndSetOperations) {
    // The raw value is a set of bits: 5 is 4+1 and 7 is 4+2+1. The name that 7 adds to 5 is
    // preprocessorFull, so that flag is 2, which the exclusive-or below confirms.
    EXPECT_EQ(Policy::actual().description(), "actual");
    EXPECT_EQ(Policy{5}.description(), "encoderFull+trimmedTail");
    EXPECT_EQ(Policy{7}.description(), "encoderFull+preprocessorFull+trimmedTail");
    const Policy both = Policy::encoderFull() | Policy::trimmedTail();
    EXPECT_TRUE(both.contains(Policy::trimmedTail()));
    EXPECT_FALSE(both.contains(Policy::preprocessorFull()));
    EXPECT_EQ(both.subtracting(Policy::encoderFull()), Policy::trimmedTail());
    EXPECT_EQ((both ^ Policy{7}), Policy::preprocessorFull());
    EXPECT_TRUE(Policy::trimmedTail().isSubset(both));
    EXPECT_TRUE(Policy::preprocessorFull().isDisjoint(both));

    std::vector<int> raw;
    for (const Policy p : parakeet::emptyDecodeRecoveryPolicies()) raw.push_back(p.rawValue);
    // Comparing vectors pins the order of the attempts as well as their content. The combinations
    // 3 and 7 are not among them.
    EXPECT_EQ(raw, (std::vector<int>{1, 2, 4, 5, 6}));
}

TEST(AsrManagerWindow, FrameAlignment) {
    struct Case {
        int samples;
        bool allow;
        int expectedLength;
        size_t expectedCount;
    };
    // Lengths round up to a multiple of 1280, so 1281 becomes 2560. Near the top, 239359 still
    // grows to 239360 (187 frames), but 239361 would need 240640 and is left as it is. Without
    // permission to pad, or with no samples, nothing changes.
    for (const Case c : {Case{1280, true, 1280, 1280}, Case{1281, true, 2560, 2560}, Case{239361, true, 239361, 239361},
                         Case{239359, true, 239360, 239360}, Case{1281, false, 1281, 1281}, Case{0, true, 0, 0}}) {
        const std::vector<float> samples(static_cast<size_t>(c.samples), 1.0f);
        const auto [aligned, length] = parakeet::frameAlignedAudio(samples, c.allow);
        EXPECT_EQ(length, c.expectedLength) << c.samples;
        ASSERT_EQ(aligned.size(), c.expectedCount) << c.samples;
        // Padding must be silence. The samples are 1.0, so a zero at the end can only come from
        // the padding.
        if (aligned.size() > samples.size()) {
            EXPECT_EQ(aligned.back(), 0.0f);
        }
    }
}

TEST(AsrManagerWindow, EncoderInputAssembly) {
    // The array holds 1501 frames while the declared length is 700, so the two sources of a length
    // cannot be confused in the checks.
    const MultiArray mel(MultiArray::Shape{1, 128, 1501}, ArrayDataType::float32);
    const MultiArray melLength = MultiArray::of<std::int32_t>({1}, {700});
    const DictionaryFeatureProvider input({{"mel", mel}, {"mel_length", melLength}});
    const auto full = parakeet::declaringFullMelLength(input);
    EXPECT_EQ(full.require("mel_length").value(std::int64_t{0}), 1501);
    EXPECT_EQ(full.require("mel_length").dataType(), ArrayDataType::int32);
    EXPECT_EQ(melLength.value(std::int64_t{0}), 700);  // the input's array is untouched
    // With a two-dimensional mel the frame count is not taken from the shape, and the declared 700
    // stays.
    const DictionaryFeatureProvider flat(
        {{"mel", MultiArray(MultiArray::Shape{128, 1501}, ArrayDataType::float32)}, {"mel_length", melLength}});
    EXPECT_EQ(parakeet::declaringFullMelLength(flat).require("mel_length").value(std::int64_t{0}), 700);

    platform::ModelDescription description;
    // The encoder asks for three inputs, of which the preprocessor output has two. Only
    // audio_length is then fetched from the original input; audio_signal is not declared and must
    // not come along.
    description.inputs = {{"mel", ArrayDataType::float32, {1, 128, -1}},
                          {"mel_length", ArrayDataType::int32, {1}},
                          {"audio_length", ArrayDataType::int32, {1}}};
    const auto encoder = model("Encoder", description);
    const DictionaryFeatureProvider original({{"audio_length", MultiArray::of<std::int32_t>({1}, {9})},
                                              {"audio_signal", MultiArray::of<float>({1, 1}, {0})}});
    // What the preprocessor lacks comes from its own input.
    const auto assembled = parakeet::prepareEncoderInput(*encoder, input, original);
    EXPECT_EQ(assembled.featureNames(), (std::set<std::string>{"audio_length", "mel", "mel_length"}));
    // The mel is handed on by sharing its buffer, so a write through one provider would be seen
    // through the other.
    EXPECT_TRUE(assembled.require("mel").sharesBufferWith(mel));

    // When nothing is missing the features pass through as they are, including "extra", which the
    // encoder does not declare.
    const DictionaryFeatureProvider complete(
        {{"mel", mel}, {"mel_length", melLength}, {"audio_length", melLength}, {"extra", melLength}});
    EXPECT_EQ(parakeet::prepareEncoderInput(*encoder, complete, original).featureNames(), complete.featureNames());

    // Neither provider has audio_length here. The error must name the missing input and list what
    // both sources offered.
    try {
        parakeet::prepareEncoderInput(*encoder, input, DictionaryFeatureProvider({{"audio_signal", mel}}));
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.message(),
                  "Missing required encoder input: audio_length. Available inputs: mel, mel_length, "
                  "fallback inputs: audio_signal");
    }
}

TEST(EmptyDecodeRecovery, EligibilityOfTheAudio) {
    struct Case {
        size_t count;
        float level;
        std::int64_t actualLength;
        bool expected;
    };
    // At least 32000 samples must count, and the smaller of the buffer size and the actual length
    // is used: 100000 over a buffer of 32000 still passes, 31999 over 40000 does not. Loudness
    // matters too: a level of 0.01 is enough, 0.002 and silence are not.
    for (const Case c :
         {Case{31999, 0.5f, 31999, false}, Case{32000, 0.0f, 32000, false}, Case{32000, 0.01f, 32000, true},
          Case{32000, 0.01f, 100000, true}, Case{40000, 0.01f, 31999, false}, Case{32000, 0.002f, 32000, false}}) {
        std::vector<float> samples(c.count, c.level);
        EXPECT_EQ(parakeet::shouldRecoverEmptyDecode(samples, c.actualLength), c.expected)
            << c.count << " " << c.level << " " << c.actualLength;
    }
    // Loud padding past the actual length does not count.
    std::vector<float> padded(64000, 0.0f);
    // The first 32000 samples stay silent and long enough to qualify, so only their level can turn
    // the recovery down.
    std::fill(padded.begin() + 32000, padded.end(), 1.0f);
    EXPECT_FALSE(parakeet::shouldRecoverEmptyDecode(padded, 32000));
}

TEST(EmptyDecodeRecovery, CredibleRecoveries) {
    const auto hypothesis = [](std::vector<int> tokens, std::vector<float> confidences) {
        TdtHypothesis h;
        h.ySequence = std::move(tokens);
        h.tokenConfidences = std::move(confidences);
        return h;
    };
    // One token is too little even at full confidence. Two at 0.7 pass, while 0.5 and 0.8, with a
    // mean of 0.65, do not. Tokens that come without confidences are rejected as well.
    EXPECT_FALSE(parakeet::recoveryIsCredible(hypothesis({1}, {1.0f})));
    EXPECT_TRUE(parakeet::recoveryIsCredible(hypothesis({1, 2}, {0.7f, 0.7f})));
    EXPECT_FALSE(parakeet::recoveryIsCredible(hypothesis({1, 2}, {0.5f, 0.8f})));
    EXPECT_FALSE(parakeet::recoveryIsCredible(hypothesis({1, 2}, {})));
}

}  // namespace

namespace {

// The front door's errors for what it cannot make, as the package's own error and never a crash.
TEST(RecognizerFrontDoor, UnknownFamiliesAndVariantsAreConfigurationErrors) {
    struct Case {
        DuzudAdeve::RecognizerOptions options;
        std::string named;  // what the message must mention
    };
    // Family names are matched by case, so "Parakeet" is refused. For a wrong family or variant
    // the message quotes the given value; for an empty or miscased family it must mention
    // "parakeet".
    const std::vector<Case> cases{
        {{.family = "whisper", .variant = "", .modelsDirectory = {}}, "\"whisper\""},
        {{.family = "", .variant = "", .modelsDirectory = {}}, "parakeet"},
        {{.family = "Parakeet", .variant = "", .modelsDirectory = {}}, "parakeet"},
        {{.family = "parakeet", .variant = "v4", .modelsDirectory = {}}, "\"v4\""},
    };
    for (const Case& c : cases) {
        try {
            DuzudAdeve::makeOfflineRecognizer(c.options);
            // ADD_FAILURE records the problem and lets the loop go on to the remaining cases,
            // where FAIL would leave the test.
            ADD_FAILURE() << c.options.family << "/" << c.options.variant << " was made";
        } catch (const DuzudAdeve::ASRError& error) {
            EXPECT_EQ(error.kind(), DuzudAdeve::ASRError::Kind::invalidConfiguration);
            EXPECT_NE(error.message().find(c.named), std::string::npos) << error.message();
        }
    }
    // A known family and variant without a models directory is no configuration error: the
    // recogniser is made, but reports itself unavailable.
    const auto made = DuzudAdeve::makeOfflineRecognizer({.family = "parakeet", .variant = "ultra", .modelsDirectory = {}});
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->isAvailable());
}

}  // namespace
