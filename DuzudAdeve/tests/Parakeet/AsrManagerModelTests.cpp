// The recogniser manager through ONNX Runtime on the generated Parakeet model set: known audio becomes
// the known text with timings; length policies, recovery and routing observed at the model inputs.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerInternals.h"
#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModelVersion.h"
#include "DuzudAdeve/testing/GeneratedParakeetSet.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using Internals = parakeet::AsrManagerInternals;
using platform::FeatureMap;
using platform::MultiArray;
using Policy = parakeet::InferenceLengthPolicy;

using DuzudAdeve::testing::blankClass;
using DuzudAdeve::testing::Frame;
using DuzudAdeve::testing::frameSamples;
using DuzudAdeve::testing::writeFrames;
using Script = DuzudAdeve::testing::FrameScript;

// Returns realFrames frames of samples, 1280 to a frame, that the generated models decode back to
// the script; 30 frames give 38400 samples, or 2.4 s.
std::vector<float> audio(const Script& script, int realFrames) {
    return DuzudAdeve::testing::spokenAudio(script, realFrames);
}

// An encoder output of the generated layout [1, 1024, 188].
MultiArray encoderOutput(const Script& script) {
    // Neighbouring frames lie 1 float apart in this layout and neighbouring channels 188 apart,
    // hence the two steps. All 188 frames are written, because a frame left at zero would spell a
    // token instead of a blank.
    MultiArray encoded(MultiArray::Shape{1, 1024, 188}, platform::ArrayDataType::float32);
    writeFrames(encoded.dataPointer<float>(), 1, 188, script, 188);
    return encoded;
}

// Token ids 1, 2, 6, 3, 5 at frames 2, 4, 4, 5, 10. Frame 4 carries two tokens, so the tests also
// cover several tokens decoded without advancing in time.
const Script& sentence = DuzudAdeve::testing::knownSentence();
AsrModels load(AsrModelVersion version) {
    return DuzudAdeve::testing::loadGeneratedSet(version);
}

// A stand-in that records what a real model was given and answers as it does.
std::shared_ptr<platform::ScriptedModel> recording(const std::shared_ptr<platform::NeuralModel>& real) {
    auto scripted = std::make_shared<platform::ScriptedModel>(real->name(), real->description());
    scripted->setResponder([real](const FeatureMap& inputs) {
        return real->prediction(platform::DictionaryFeatureProvider(inputs)).features();
    });
    return scripted;
}

// Reads flat element 0, which is the whole value for the one-element length inputs checked here.
double firstValue(const FeatureMap& features, const char* name) {
    return features.at(name).value(std::int64_t{0});
}

// Runs the whole path from samples to text for each listed version and checks text, duration,
// confidence, timings, word grouping and the state left behind.
TEST(AsrManagerModels, KnownAudioBecomesKnownTextWithTimings) {
    for (const AsrModelVersion version : {AsrModelVersion::v3, AsrModelVersion::v2, AsrModelVersion::tdtCtc110m}) {
        SCOPED_TRACE(std::string(caseName(version)));
        AsrManager manager(ASRConfig::standard(), load(version));
        ASSERT_TRUE(manager.isAvailable());
        // The layer count is asked of the manager because this loop covers several versions; the
        // tests that write a plain 2 load only v3 or v2.
        TdtDecoderState state = TdtDecoderState::make(manager.decoderLayerCount());
        const std::vector<float> samples = audio(sentence, 30);
        // The hint is only used by the v3 joint; it changes nothing for this Latin text.
        const ASRResult result = manager.transcribe(samples, state, Language::english);

        EXPECT_EQ(result.text, "cat sats on mat");
        EXPECT_DOUBLE_EQ(result.duration, 30 * 1280 / 16000.0);
        EXPECT_GT(result.confidence, 0.5f);
        EXPECT_LE(result.confidence, 1.0f);
        EXPECT_GE(result.processingTime, 0.0);
        ASSERT_TRUE(result.tokenTimings);
        std::vector<std::pair<std::string, std::pair<double, double>>> timings;
        for (const auto& t : *result.tokenTimings) timings.push_back({t.token, {t.startTime, t.endTime}});
        // A token starts one 0.08 s frame before the frame it was decoded at: " cat" at frame 2
        // starts at (2 − 1) × 0.08 = 0.08, " mat" at frame 10 at 0.72. Both tokens of frame 4
        // share the same span.
        const std::vector<std::pair<std::string, std::pair<double, double>>> expected = {{" cat", {0.08, 0.24}},
                                                                                         {" sat", {0.24, 0.32}},
                                                                                         {"s", {0.24, 0.32}},
                                                                                         {" on", {0.32, 0.40}},
                                                                                         {" mat", {0.72, 0.80}}};
        // Stops the test on a size mismatch, since the loop below indexes both vectors by the
        // expected size.
        ASSERT_EQ(timings.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(timings[i].first, expected[i].first);
            EXPECT_NEAR(timings[i].second.first, expected[i].second.first, 1e-9) << i;
            EXPECT_NEAR(timings[i].second.second, expected[i].second.second, 1e-9) << i;
        }
        // Five tokens make four words: "s" has no leading space, so it joins " sat" to form
        // "sats", which ends where its last token ends.
        const auto words = buildWordTimings(*result.tokenTimings);
        ASSERT_EQ(words.size(), 4u);
        EXPECT_EQ(words[1].word, "sats");
        EXPECT_NEAR(words[1].endTime, 0.32, 1e-9);
        EXPECT_EQ(state.lastToken, 5);  // the caller's state carries on
    }
}

// Runs one window under each policy and reads, at the model inputs, which lengths were declared
// and which samples were zeroed.
TEST(AsrManagerModels, LengthPoliciesReachTheModels) {
    AsrModels set = load(AsrModelVersion::v3);
    // The recorders must be in the set before the manager is built from it, or the manager would
    // run the real models and nothing would be recorded.
    const auto preprocessor = recording(set.preprocessor);
    const auto encoder = recording(set.encoder);
    set.preprocessor = preprocessor;
    set.encoder = encoder;
    AsrManager manager(ASRConfig::standard(), set);

    // Mel length is the declared audio length in frames of 1280 samples, rounded up, unless the
    // policy declares the full window: 50000 / 1280 = 39.06 gives 40, and the full 240000 gives
    // 187.5, so 188. The trimmed lengths are whole frames: 185, 25 and 75 × 1280.
    struct Case {
        Policy policy;
        int actual;
        int declaredAudio;  // audio_length given to the preprocessor
        int melLength;      // mel_length given to the encoder
        // Half-open range of samples that must reach the preprocessor as zeros; 0, 0 means that
        // nothing is zeroed.
        int zeroFrom, zeroTo;
    };
    for (const Case c :
         {Case{Policy::actual(), 50000, 50000, 40, 0, 0}, Case{Policy::preprocessorFull(), 50000, 240000, 188, 0, 0},
          Case{Policy::encoderFull(), 50000, 50000, 188, 0, 0},
          Case{Policy::trimmedTail(), 240000, 236800, 185, 236800, 240000},
          Case{Policy::trimmedTail(), 33000, 32000, 25, 32000, 33000},
          Case{Policy::trimmedTail(), 100000, 96000, 75, 96000, 100000}}) {
        SCOPED_TRACE(c.policy.description() + " " + std::to_string(c.actual));
        // The buffer is a full window in each case and only originalLength tells how much of it
        // counts. The constant 0.25 makes a zeroed sample stand out.
        const std::vector<float> samples(240000, 0.25f);
        parakeet::WindowArguments arguments;
        arguments.originalLength = c.actual;
        arguments.isLastChunk = true;
        TdtDecoderState state(2);
        // One inference runs the preprocessor and the encoder once each, so their records grow in
        // step and this one index finds the current call in both.
        const size_t before = preprocessor->predictionCount();
        Internals::runInference(manager, samples, arguments, c.policy, state);
        const FeatureMap preInput = preprocessor->recordedInputs().at(before);
        const FeatureMap encInput = encoder->recordedInputs().at(before);
        EXPECT_EQ(firstValue(preInput, "audio_length"), c.declaredAudio);
        EXPECT_EQ(firstValue(encInput, "mel_length"), c.melLength);
        const MultiArray& signal = preInput.at("audio_signal");
        // Probes both ends of the buffer and the samples just outside the zeroed range; the
        // condition skips indices out of bounds or inside it. For 33000 it checks 0, 31999, 33000
        // and 239999, so zeroing must stop at the actual length and leave the rest of the buffer
        // alone.
        for (std::int64_t i :
             {std::int64_t{0}, std::int64_t{c.zeroFrom} - 1, std::int64_t{c.zeroTo}, std::int64_t{239999}}) {
            if (i >= 0 && i < 240000 && !(i >= c.zeroFrom && i < c.zeroTo)) {
                EXPECT_EQ(signal.value(i), 0.25f) << i;
            }
        }
        if (c.zeroTo > c.zeroFrom) {
            EXPECT_EQ(signal.value(std::int64_t{c.zeroFrom}), 0.0f);
            EXPECT_EQ(signal.value(std::int64_t{c.zeroTo} - 1), 0.0f);
        }
    }
    // The caller's buffer is never changed by trimming.
    std::vector<float> samples(240000, 0.25f);
    parakeet::WindowArguments arguments;
    TdtDecoderState state(2);
    Internals::runInference(manager, samples, arguments, Policy::trimmedTail(), state);
    // The last sample lies in the stretch that the 240000 case above sees zeroed, so a trim done
    // in place would show here.
    EXPECT_EQ(samples.back(), 0.25f);
}

// Scripts the encoder to fail, half recover and then succeed, and checks that v3 works through the
// attempts while v2 keeps its first empty result.
TEST(AsrManagerModels, EmptyDecodeRetriesUntilACredibleRecovery) {
    for (const AsrModelVersion version : {AsrModelVersion::v3, AsrModelVersion::v2}) {
        SCOPED_TRACE(std::string(caseName(version)));
        AsrModels set = load(version);
        const auto encoder = std::make_shared<platform::ScriptedModel>("Encoder", set.encoder->description());
        // 48000 samples are 37.5 frames, so the encoder reports 38 valid ones.
        const auto length = MultiArray::of<std::int32_t>({1}, {38});
        // Outputs are handed out in the order queued, one for each encoder call, so the order of
        // these three lines decides what each attempt sees.
        encoder->enqueueOutputs({{"encoder", encoderOutput({})}, {"encoder_length", length}});  // nothing
        encoder->enqueueOutputs({{"encoder", encoderOutput({{3, {{{1, 1.0f}}, 1}}})}, {"encoder_length", length}});
        encoder->enqueueOutputs({{"encoder", encoderOutput(sentence)}, {"encoder_length", length}});
        set.encoder = encoder;
        AsrManager manager(ASRConfig::standard(), set);

        const std::vector<float> speech(48000, 0.01f);  // 3 s of audible signal
        TdtDecoderState state(2);
        const ASRResult result = manager.transcribe(speech, state);
        if (version == AsrModelVersion::v3) {
            // actual: empty; encoderFull: one token, not credible; preprocessorFull: accepted.
            EXPECT_EQ(result.text, "cat sats on mat");
            EXPECT_EQ(encoder->predictionCount(), 3u);
            const auto inputs = encoder->recordedInputs();
            EXPECT_EQ(firstValue(inputs[1], "mel_length"), 188);  // the full mel length was declared
            EXPECT_EQ(state.lastToken, 5);                        // the accepted attempt's state
        } else {
            // v2 makes no second attempt: the empty text comes back with confidence 0.1 and the
            // other two queued outputs stay unused.
            EXPECT_EQ(result.text, "");
            EXPECT_EQ(result.confidence, 0.1f);
            EXPECT_EQ(encoder->predictionCount(), 1u);
        }
    }
}

// Samples that are not numbers or are infinite are silence: they neither spell tokens nor hide the
// speech around them, in one window or in long audio.
TEST(AsrManagerModels, NonFiniteSamplesAreSilence) {
    AsrManager manager(ASRConfig::standard(), load(AsrModelVersion::v3));
    std::vector<float> spoken = audio(sentence, 31);
    for (int frame = 0; frame < 31; ++frame) {
        // Frames that carry speech stay intact. In the others the bad value replaces the very
        // sample that marks the blank, with NaN in odd frames and minus infinity in even ones.
        if (sentence.contains(frame)) continue;
        const float bad = frame % 2 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
        spoken[static_cast<std::size_t>(frame) * frameSamples + blankClass] = bad;
    }
    TdtDecoderState state(2);
    EXPECT_EQ(manager.transcribe(spoken, state).text, "cat sats on mat");

    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // 4,800,000 samples are far above the 240000 of one window, so this takes the long-audio
        // route that the sentence above does not reach.
        const std::vector<float> fiveMinutes(5 * 60 * 16000, bad);
        TdtDecoderState fresh(2);
        const ASRResult result = manager.transcribe(fiveMinutes, fresh);
        EXPECT_EQ(result.text, "");
        ASSERT_TRUE(result.tokenTimings);
        EXPECT_TRUE(result.tokenTimings->empty());
    }
}

// Follows audio length through the manager: short audio is aligned and padded, a full window
// passes whole, and one sample more goes to the chunk processor or is refused.
TEST(AsrManagerModels, WindowsAlignPadAndRouteLongAudio) {
    AsrModels set = load(AsrModelVersion::v3);
    const auto preprocessor = recording(set.preprocessor);
    set.preprocessor = preprocessor;
    AsrManager manager(ASRConfig::standard(), set);

    TdtDecoderState state(2);
    const ASRResult shortResult = manager.transcribe(std::vector<float>(5000, 0.0f), state);
    EXPECT_DOUBLE_EQ(shortResult.duration, 5000 / 16000.0);
    const FeatureMap input = preprocessor->recordedInputs().back();
    // 5000 samples are rounded up to 4 frames, 4 × 1280 = 5120, while the signal itself is padded
    // to the fixed 240000.
    EXPECT_EQ(firstValue(input, "audio_length"), 5120);
    EXPECT_EQ(input.at("audio_signal").shape(), (MultiArray::Shape{1, 240000}));
    manager.transcribe(std::vector<float>(240000, 0.0f), state);
    // 240000 is 187.5 frames, so rounding up would give 240640; the declared length stays within
    // the window instead.
    EXPECT_EQ(firstValue(preprocessor->recordedInputs().back(), "audio_length"), 240000);

    // Longer audio is never cut to one window: without a chunk processor it is refused.
    AsrManager withoutProcessor(ASRConfig::standard(), set, {});
    const std::vector<float> longAudio(240001, 0.0f);
    TdtDecoderState untouched(2);
    untouched.lastToken = 42;
    // Counted before both long calls below. All these managers share this preprocessor, so the
    // later comparison shows that neither the refusal nor the routed call ran a window.
    const size_t windows = preprocessor->predictionCount();
    try {
        withoutProcessor.transcribe(longAudio, untouched);
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.kind(), ASRError::Kind::processingFailed);
    }

    int calls = 0;
    // The lambda needs the address of the manager that is built with it, so the pointer is filled
    // in after construction and must be set before the first transcribe call.
    AsrManager* processed = nullptr;
    AsrManager routed(
        ASRConfig::standard(), set,
        [&](const ChunkProcessorRequest& request, AsrManager& worker, std::chrono::steady_clock::time_point,
            const std::function<void(double)>& progress, std::optional<Language> language) {
            ++calls;
            EXPECT_EQ(&worker, processed);
            EXPECT_EQ(request.totalSamples, 240001);
            EXPECT_EQ(request.sampleSource.sampleCount(), 240001);
            EXPECT_EQ(request.overlapSeconds, 2.0);
            EXPECT_EQ(request.melContextSamples, 1280);
            EXPECT_EQ(request.noMelWarmupPrefixFrames, 0);
            EXPECT_EQ(language, Language::german);
            progress(0.5);
            progress(7);  // clamped
            return ASRResult{"long", 0.9f, 15.0, 1.0, {}, {}, {}, {}};
        });
    processed = &routed;
    const auto stream = routed.transcriptionProgressStream();
    EXPECT_EQ(routed.transcribe(longAudio, untouched, Language::german).text, "long");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(preprocessor->predictionCount(), windows);  // no window of its own
    // Still the marker set before the refused call: neither the refusal nor the chunk processor
    // route writes to the caller's state.
    EXPECT_EQ(untouched.lastToken, 42);
    std::vector<double> fractions;
    while (auto value = stream->next()) fractions.push_back(*value);
    // 0.0 opens the session, 0.5 is the first report, the report of 7 arrives as 1.0, and the
    // closing 1.0 comes from the manager.
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.5, 1.0, 1.0}));
}

// Feeds the same window with different histories, and checks which tokens come back as new, how
// many earlier ones are withdrawn and whether the caller's decoder state is used.
TEST(AsrManagerModels, StreamWindowsReturnOnlyWhatIsNew) {
    AsrModels set = load(AsrModelVersion::v3);
    const auto preprocessor = recording(set.preprocessor);
    set.preprocessor = preprocessor;
    AsrManager manager(ASRConfig::standard(), set);
    const std::vector<float> window = audio(sentence, 31);  // cat sat s on mat at frames 2, 4, 4, 5, 10

    // The first window: nothing before it, the caller's state goes on, timestamps are the window's own.
    TdtDecoderState state = TdtDecoderState::make(2);
    // 100 is a marker: decoding on from it ends above 100, while decoding from a new state ends
    // below it, so the hidden value tells which state was used.
    state.hiddenState.fill(100.0);
    state.lastToken = 42;
    auto first = manager.transcribeChunk(window, state, {}, std::nullopt, 0, false);
    EXPECT_EQ(first.tokens, (std::vector<int>{1, 2, 6, 3, 5}));
    EXPECT_EQ(first.timestamps, (std::vector<int>{2, 4, 4, 5, 10}));
    EXPECT_EQ(first.confidences.size(), 5u);
    EXPECT_EQ(first.droppedPreviousTokens, 0);
    EXPECT_GT(state.hiddenState.value(std::int64_t{0}), 100.0);
    // A short first window is aligned to whole frames before padding.
    manager.transcribeChunk(std::vector<float>(window.begin(), window.begin() + 5000), state, {}, std::nullopt, 0,
                            false);
    EXPECT_EQ(firstValue(preprocessor->recordedInputs().back(), "audio_length"), 5120);

    // Previous tokens without frames: no context, the repeated "cat sat" is matched by ids.
    TdtDecoderState carried = TdtDecoderState::make(2);
    // The history ends in 1, 2 and the window begins with 1, 2, so those two are dropped from
    // tokens, timestamps and confidences alike; the unrelated 7 does not prevent the match.
    const auto byIds = manager.transcribeChunk(window, carried, {7, 1, 2}, std::nullopt, 0, false);
    EXPECT_EQ(byIds.tokens, (std::vector<int>{6, 3, 5}));
    EXPECT_EQ(byIds.timestamps, (std::vector<int>{4, 5, 10}));
    EXPECT_EQ(byIds.confidences.size(), 3u);

    // The stream accepted "cat sat" at global frames 102 and 104; this window starts at frame 100 and
    // hears "sats": the cut word is withdrawn, "cat" is not repeated. A fresh state is used.
    TdtDecoderState fresh = TdtDecoderState::make(2);
    fresh.hiddenState.fill(100.0);
    fresh.lastToken = 42;
    // Global frames 102 and 104 are this window's frames 2 and 4, offset by 100. Token 1 matches
    // at frame 2 and is left out; token 2 is withdrawn and returned again with 6, so the word
    // comes back whole.
    const auto seam = manager.transcribeChunk(window, fresh, {1, 2}, std::vector<int>{102, 104}, 100, true);
    // The caller has to remove this many tokens from the end of its accepted list before appending
    // the new ones, or " sat" would appear twice.
    EXPECT_EQ(seam.droppedPreviousTokens, 1);
    EXPECT_EQ(seam.tokens, (std::vector<int>{2, 6, 3, 5}));
    // Timestamps count from the start of the window even when a global offset is passed: 4, not
    // 104.
    EXPECT_EQ(seam.timestamps, (std::vector<int>{4, 4, 5, 10}));
    EXPECT_EQ(seam.confidences.size(), 4u);
    EXPECT_LT(fresh.hiddenState.value(std::int64_t{0}), 100.0);
}

}  // namespace
