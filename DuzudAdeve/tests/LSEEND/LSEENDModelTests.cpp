// The LS-EEND configuration, model step and feature session on scripted models: the keys in either
// spelling and the refused ones, the step's warm-up rows, the state chain with its two swapping sets,
// snapshots, the chunk queue and the session's chunks, warm-ups, rollback and reset.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDError.h"
#include "DuzudAdeve/src/Diarizer/LSEEND/LSEENDInternals.h"
#include "DuzudAdeve/tests/LSEEND/LSEENDTestSupport.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::lseend_testing;
using platform::ArrayDataType;
using platform::MultiArray;

namespace {

// The message of whatever `call` throws, or an empty string when it throws nothing. An empty
// result therefore fails both a `find` for a key and an exact comparison, so no caller needs its
// own "did not throw" check.
std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// Flattens by logical index and narrows each element to float. The result owns its values, so it
// stays comparable after the session or model writes to the array again.
std::vector<float> valuesOf(const MultiArray& array) {
    std::vector<float> out(static_cast<std::size_t>(array.count()));
    for (std::int64_t i = 0; i < array.count(); ++i) out[static_cast<std::size_t>(i)] = static_cast<float>(array.value(i));
    return out;
}

// Every chunk the session gives, with its warm-up count, after the audio was pushed in `piece`-sample
// pieces and drained.
std::vector<std::pair<std::vector<float>, int>> chunks(LSEENDFeatureProvider& session, const std::vector<float>& audio,
                                                       std::size_t piece, bool eager) {
    // `piece` must be above zero or the loop never advances. `eager` is passed through to
    // `enqueueAudio`; the drain below is told true whatever the pushes used.
    std::vector<std::pair<std::vector<float>, int>> out;
    // The last piece is cut to what is left: 48,777 samples in pieces of 16,000 go in as three
    // full pieces and one of 777. Ready chunks are taken after each push, so pushing and emitting
    // interleave as in a live stream.
    for (std::size_t at = 0; at < audio.size(); at += piece) {
        session.enqueueAudio(std::span<const float>(audio).subspan(at, std::min(piece, audio.size() - at)),
                             std::nullopt, eager);
        while (auto* input = session.emitNextChunk()) out.emplace_back(valuesOf(input->melFeatures()), input->warmupFrames);
    }
    // Audio short of a full window gives no chunk by itself; the silence completes it, so the loop
    // after it collects the tail.
    session.drainRightContextWithSilence(true);
    while (auto* input = session.emitNextChunk()) out.emplace_back(valuesOf(input->melFeatures()), input->warmupFrames);
    return out;
}

}  // namespace

// Rewrites the encoded keys to snake case and expects both forms to decode to equal metadata, then
// checks the key converter, the derived sizes and the errors one by one.
TEST(LSEENDMetadata, ReadsEitherSpellingAndDerivesItsSizes) {
    const auto expected = smallConfig();
    auto snake = nlohmann::json::parse(expected.encode());
    nlohmann::json converted;
    for (const auto& [key, value] : snake.items()) {
        // Each capital becomes an underscore and its lower-case letter: `encNLayers` turns into
        // `enc_n_layers`.
        std::string out;
        for (const char c : key) {
            if (std::isupper(static_cast<unsigned char>(c))) out += '_', out += static_cast<char>(std::tolower(c));
            else out += c;
        }
        converted[out] = value;
    }
    // Guards the test itself: had the loop left the keys in camel case, the decode below would
    // prove nothing about the other spelling.
    EXPECT_TRUE(converted.contains("max_nspks") && converted.contains("enc_n_layers"));
    EXPECT_EQ(LSEENDMetadata::decode(converted.dump()), expected);
    EXPECT_EQ(LSEENDMetadata::decode(expected.encode()), expected);

    // Leading and trailing underscores survive, the words between are lower-cased before being
    // capitalised (`KERNEL` gives `Kernel`), and a key of underscores alone comes back as it was.
    for (const auto& [key, camel] : std::vector<std::pair<std::string, std::string>>{
             {"max_nspks", "maxNspks"}, {"enc_n_layers", "encNLayers"}, {"_private_key_", "_privateKey_"},
             {"plain", "plain"}, {"conv_KERNEL_size", "convKernelSize"}, {"__", "__"}})
        EXPECT_EQ(convertFromSnakeCase(key), camel) << key;

    auto m = smallConfig();
    m.chunkSize = 10, m.subsampling = 10, m.contextSize = 7;
    // The figure fits (chunkSize - 1) * subsampling + 2 * contextSize + 1, here 90 + 14 + 1. With
    // a context of 9, as in `smallConfig`, the same sum gives 109.
    EXPECT_EQ(m.melFrames(), 105);
    // The transform size is the smallest power of two not below the window: 400 goes up to 512,
    // 512 stays, and 513 already needs 1024.
    for (const auto& [win, fft] : std::vector<std::pair<int, int>>{{400, 512}, {512, 512}, {1, 1}, {513, 1024}}) {
        m.winLength = win;
        EXPECT_EQ(m.nFFT(), fft) << win;
    }
    // 4 units shared by 2 heads.
    EXPECT_EQ(smallConfig().headDim(), 2);

    // Decoding errors must name the offending key, whether it is absent or has the wrong type.
    // Text that is not JSON at all only has to throw with some message.
    auto missing = nlohmann::json::parse(expected.encode());
    missing.erase("convDelay");
    EXPECT_NE(thrownText([&] { LSEENDMetadata::decode(missing.dump()); }).find("convDelay"), std::string::npos);
    auto wrongType = nlohmann::json::parse(expected.encode());
    wrongType["nMels"] = "eight";
    EXPECT_NE(thrownText([&] { LSEENDMetadata::decode(wrongType.dump()); }).find("nMels"), std::string::npos);
    EXPECT_FALSE(thrownText([] { LSEENDMetadata::decode("{"); }).empty());
}

// A model whose configuration would divide by zero or size a queue below nothing is refused at load,
// naming the key.
TEST(LSEENDMetadata, RefusesWhatNoSessionCanRun) {
    // One setting to spoil, and the key that the refusal must mention.
    struct Case {
        const char* key;
        std::function<void(LSEENDMetadata&)> change;
    };
    // The last two are refused for how they relate to other settings: 5 units do not divide
    // between 2 heads, and a context of 4 spans 2 * 4 + 1 = 9 mel frames, fewer than the 10 a
    // subsampling step advances.
    const Case cases[] = {
        {"chunkSize", [](auto& m) { m.chunkSize = 0; }},
        {"subsampling", [](auto& m) { m.subsampling = 0; }},
        {"hopLength", [](auto& m) { m.hopLength = 0; }},
        {"winLength", [](auto& m) { m.winLength = 0; }},
        {"nMels", [](auto& m) { m.nMels = 0; }},
        {"nHeads", [](auto& m) { m.nHeads = 0; }},
        {"maxSpeakers", [](auto& m) { m.maxSpeakers = 0; }},
        {"frameDurationSeconds", [](auto& m) { m.frameDurationSeconds = 0; }},
        {"convDelay", [](auto& m) { m.convDelay = -1; }},
        {"nUnits", [](auto& m) { m.nUnits = 5; }},
        {"contextSize", [](auto& m) { m.contextSize = 4; }},
    };
    // The unchanged configuration has to pass first; otherwise each case below could be refused
    // for a reason other than its own change.
    EXPECT_NO_THROW(smallConfig().validate());
    for (const auto& c : cases) {
        auto m = smallConfig();
        c.change(m);
        try {
            m.validate();
            ADD_FAILURE() << c.key << " accepted";
        } catch (const LSEENDError& error) {
            EXPECT_EQ(error.kind(), LSEENDError::Kind::initializationFailed);
            EXPECT_NE(std::string(error.what()).find(c.key), std::string::npos) << error.what();
        }
        // The same bad value now travels encoded in the model's metadata, so the constructor has
        // to refuse it too, not just a direct call to `validate`.
        platform::ModelDescription description;
        description.metadata = {{"config", m.encode()}};
        EXPECT_THROW(LSEENDModel(std::make_shared<platform::ScriptedModel>("m", description)), LSEENDError) << c.key;
    }
    try {
        LSEENDModel(std::make_shared<platform::ScriptedModel>("m"));
        ADD_FAILURE() << "a model without a configuration loaded";
    } catch (const LSEENDError& error) {
        EXPECT_EQ(error.kind(), LSEENDError::Kind::initializationFailed);
        EXPECT_STREQ(error.what(), "No `config` found in model metadata");
    }
}

// Rows after the warm-up, and a state that advances with every step however many rows come back.
TEST(LSEENDModel, StepsDropTheWarmUpAndAdvanceTheState) {
    // Each probability encodes its own position, frame * 10 + slot, so a value tells which row it
    // came from.
    const ScriptedLSEEND scripted(smallConfig(), [](int t, int s, bool) { return static_cast<float>(t * 10 + s); });
    LSEENDInput input(scripted.lseend->metadata());
    input.warmupFrames = 3;
    const auto rows = LSEENDInternals::predict(*scripted.lseend, input);
    // Three of the ten frames are dropped, leaving 7 rows of 4 slots. The first value is then
    // frame 3, slot 0 (30) and the last is frame 9, slot 3 (93).
    ASSERT_EQ(rows.size(), 7u * 4u);
    EXPECT_EQ(rows[0], 30.0f);
    EXPECT_EQ(rows[27], 93.0f);
    // The scripted model returns each state as its input plus one, so a state's value counts the
    // steps it has been through since zero.
    EXPECT_EQ(input.state().encRetScale().value(0), 1.0);

    // A warm-up as long as the chunk returns no rows, yet the step still has to run: skipping it
    // would leave the state one chunk behind the audio.
    input.warmupFrames = 10;
    EXPECT_TRUE(LSEENDInternals::predict(*scripted.lseend, input).empty());
    EXPECT_EQ(input.state().encRetScale().value(0), 2.0);
    EXPECT_EQ(input.state().cnnWindow().value(0), 2.0);
}

// Two state sets take turns (no state tensor copied between steps), a copy stays where it was, and a
// state put in place is what the next step reads and advances.
TEST(LSEENDModel, StateChainCopiesAndReplacement) {
    const ScriptedLSEEND scripted;
    LSEENDInput input(scripted.lseend->metadata());
    // Addresses are compared here, since values alone could not tell a swap from a copy. The
    // second step has to land back on the first set's memory.
    const void* first = input.state().decRetKv().data();
    LSEENDInternals::predict(*scripted.lseend, input);
    const void* second = input.state().decRetKv().data();
    EXPECT_NE(first, second);
    LSEENDInternals::predict(*scripted.lseend, input);
    EXPECT_EQ(input.state().decRetKv().data(), first);
    EXPECT_EQ(input.state().decRetKv().value(0), 2.0);

    // The copy must own its memory. The next step would otherwise move it from 2 to 3 along with
    // the live state.
    const auto copy = input.state().copy();
    LSEENDInternals::predict(*scripted.lseend, input);
    EXPECT_EQ(copy.decRetKv().value(0), 2.0);
    EXPECT_EQ(input.state().decRetKv().value(0), 3.0);

    auto replacement = copy.copy();
    // Only one tensor is changed, to 40, while the others keep the copy's 2. After the next step
    // 41 and 3 show that the whole replacement was read, not just part of it.
    replacement.encConvCache().fill(40);
    const void* replaced = replacement.encConvCache().data();
    input.setState(std::move(replacement));
    // Moving the state in keeps its buffers, so the address is the one taken before the move.
    EXPECT_EQ(input.state().encConvCache().data(), replaced);
    LSEENDInternals::predict(*scripted.lseend, input);
    EXPECT_EQ(input.state().encConvCache().value(0), 41.0);
    EXPECT_EQ(input.state().encRetScale().value(0), 3.0);

    // Recorded inputs: the second step read what the first wrote.
    const auto recorded = scripted.model->recordedInputs();
    ASSERT_EQ(recorded.size(), 4u);
    // The set read by the second step was later overwritten with 3, so finding 1 here also shows
    // that the recording holds the values as they were at the call.
    EXPECT_EQ(recorded[1].at("enc_kv").value(0), 1.0);
    EXPECT_EQ(recorded[3].at("enc_conv_cache").value(0), 40.0);

    // The overload with an argument writes into an existing state: the 41 left by the last step
    // becomes the copy's 2.
    copy.copy(input.state());
    EXPECT_EQ(input.state().encConvCache().value(0), 2.0);
    input.resetState();
    EXPECT_EQ(input.state().encConvCache().value(0), 0.0);
}

// `loadInputs` counts the mask's zeros as warm-up unless told a number, and refuses wrong lengths;
// `predict` refuses probabilities whose slots are not adjacent in memory.
TEST(LSEENDModel, InputsOfTheWrongSizeAndStridedProbabilities) {
    const auto m = smallConfig();
    LSEENDInput input(m);
    std::vector<float> mask = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    std::vector<float> mel(static_cast<std::size_t>(m.melFrames() * m.nMels));
    input.loadInputs(mel, mask);
    EXPECT_EQ(input.warmupFrames, 4);
    // The explicit count wins over the mask's four zeros.
    input.loadInputs(mel, mask, 2);
    EXPECT_EQ(input.warmupFrames, 2);
    // One float short of 109 mel frames by 8 bands: 871 against 872.
    mel.pop_back();
    try {
        input.loadInputs(mel, mask);
        ADD_FAILURE();
    } catch (const LSEENDError& error) {
        EXPECT_EQ(error.kind(), LSEENDError::Kind::invalidInputSize);
        EXPECT_STREQ(error.what(), "Input size mismatch: new=871 expected=872");
    }
    mask.push_back(1);
    // The mel input is still one float short here, but the message speaks of the mask, so the
    // mask's length is checked first.
    EXPECT_EQ(thrownText([&] { input.loadInputs(mel, mask); }), "Input size mismatch: new=11 expected=10");

    // A model whose probabilities come back with a padded innermost dimension.
    struct Strided final : platform::NeuralModel {
        explicit Strided(LSEENDMetadata m) { description_.metadata = {{"config", m.encode()}}; }
        const std::string& name() const override { return name_; }
        const platform::ModelDescription& description() const override { return description_; }
        platform::DictionaryFeatureProvider prediction(const platform::FeatureProvider& in,
                                                       const platform::PredictionOptions&) const override {
            platform::FeatureMap out;
            auto storage = std::make_shared<std::vector<float>>(80);
            // 10 rows of 8 floats, with the 4 slots of a row two floats apart. The storage is
            // handed over along with the pointer because the array outlives this function.
            out.emplace("probs", MultiArray::wrap(storage->data(), 80 * sizeof(float), {1, 10, 4},
                                                  ArrayDataType::float32, {80, 8, 2}, storage));
            // The states go back unchanged under their `_new` names, which leaves the
            // probabilities' stride as the one odd thing about this model.
            for (const auto name : LSEENDState::names)
                out.emplace(std::string(name) + "_new", in.featureValue(std::string(name))->clone());
            return platform::DictionaryFeatureProvider(std::move(out));
        }
        std::string name_ = "strided";
        platform::ModelDescription description_;
    };
    const LSEENDModel strided(std::make_shared<Strided>(m));
    LSEENDInput stridedInput(m);
    EXPECT_EQ(thrownText([&] { LSEENDInternals::predict(strided, stridedInput); }),
              "Probs innermost stride must be 1. The model produced strides: [80, 8, 2].");
}

TEST(StreamingChunkQueue, WindowsOverlapByTheirContext) {
    // In floats: a chunk is 6, the context before it 4 and after it 2, so a window is 12. The
    // queue starts with the 4 zeros that stand in for the missing past.
    StreamingChunkQueue queue(3, 2, 1, 2);  // chunks of 3 steps, 2 before and 1 after, 2 floats a step
    EXPECT_EQ(queue.unreadFloats(), 4);
    EXPECT_FALSE(queue.popNextChunk());
    std::vector<float> steps;
    for (int i = 0; i < 14; ++i) steps.push_back(static_cast<float>(i + 1));
    queue.append(steps);
    // 4 + 14 = 18 floats are unread; less the 6 of context, that makes two chunks of 6.
    EXPECT_EQ(queue.readyChunks(), 2);
    const auto first = queue.popNextChunk();
    ASSERT_TRUE(first);
    EXPECT_EQ(std::vector<float>(first->begin(), first->end()), (std::vector<float>{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    const auto rest = queue.popAllChunks();
    ASSERT_TRUE(rest);
    // The first pop moved on by 6 floats, not 12, so this window starts at 3 and repeats the six
    // values 3 to 8.
    EXPECT_EQ(std::vector<float>(rest->begin(), rest->end()), (std::vector<float>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_FALSE(queue.popAllChunks());
    EXPECT_EQ(queue.unreadFloats(), 6);  // the next window's contexts

    // The consumed prefix goes only when an append needs the room.
    const auto capacity = queue.buffer.capacity();
    // Fills the buffer exactly to its capacity, so the consumed prefix may stay. The one float
    // appended next no longer fits, which forces the unread part, starting at 9, to the front.
    queue.append(std::vector<float>(capacity - queue.buffer.size(), 1.0f));
    EXPECT_GT(queue.head, 0);
    queue.append(std::vector<float>{2.0f});
    EXPECT_EQ(queue.head, 0);
    EXPECT_EQ(queue.buffer.front(), 9.0f);

    queue.reset();
    EXPECT_EQ(queue.buffer, std::vector<float>(4, 0.0f));
    EXPECT_EQ(queue.head, 0);
}

// Chunks are the same however the audio is pushed; the whole of it needs the drain's silence.
TEST(LSEENDFeatureProvider, ChunksDoNotDependOnPushSizes) {
    const auto m = smallConfig();
    const auto audio = lseendTone(16000 * 3 + 777);
    LSEENDFeatureProvider reference(m);
    const auto whole = chunks(reference, audio, audio.size(), false);
    ASSERT_EQ(whole.size(), 4u);  // 3.05 s and the look-ahead's silence: 4 chunks of 1 s
    // The 320-sample run is also the eager one, so the comparison covers that flag as well as the
    // piece size.
    for (const std::size_t piece : {std::size_t{320}, std::size_t{4999}, std::size_t{16000}}) {
        LSEENDFeatureProvider session(m);
        const auto pieces = chunks(session, audio, piece, piece == 320);
        ASSERT_EQ(pieces.size(), whole.size()) << piece;
        for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i], whole[i]) << piece << " chunk " << i;
    }
    EXPECT_EQ(whole[0].second, 4);
    EXPECT_EQ(whole[1].second, 0);

    // Less than a window reaches no chunk until the drain.
    LSEENDFeatureProvider session(m);
    // With the 256 zeros the queue starts with, 16,000 samples make 16,256 floats, 96 short of the
    // 16,352 that a window takes.
    session.enqueueAudio(std::span<const float>(audio).first(16000), std::nullopt, true);
    EXPECT_EQ(session.emitNextChunk(), nullptr);
    session.drainRightContextWithSilence(false);
    const auto& queue = session.audioQueue();
    // The drain pads to a whole number of chunks beyond the context, so no remainder is left
    // behind that could never be emitted.
    EXPECT_EQ((queue.unreadFloats() - queue.contextFloats) % queue.chunkFloats, 0);
    EXPECT_NE(session.emitNextChunk(), nullptr);
}

TEST(LSEENDFeatureProvider, WarmUpsCoverExactlyTheDelay) {
    struct Case {
        std::int64_t delay, chunk;
        std::vector<int> warmups;
    };
    // A delay longer than a chunk is spread over several: 5 frames in chunks of 2 are dropped as
    // 2, 2 and 1, and only then do whole chunks count.
    for (const auto& c : {Case{4, 10, {4, 0, 0}}, Case{5, 2, {2, 2, 1, 0, 0}}}) {
        LSEENDFeatureProvider session(smallConfig(c.delay, c.chunk));
        // An output frame takes 10 * 160 = 1,600 samples, and the extra 96 complete the first
        // window, so the audio gives exactly as many chunks as the case lists.
        session.enqueueAudio(lseendTone(static_cast<std::size_t>(c.warmups.size() * c.chunk * 1600 + 96)),
                             std::nullopt, true);
        std::vector<int> warmups;
        while (auto* input = session.emitNextChunk()) {
            warmups.push_back(input->warmupFrames);
            const auto mask = valuesOf(input->decoderMask());
            // The mask given to the model and the number of rows dropped afterwards must agree,
            // chunk by chunk.
            EXPECT_EQ(std::count(mask.begin(), mask.end(), 0.0f), input->warmupFrames);
        }
        EXPECT_EQ(warmups, c.warmups) << c.delay << "/" << c.chunk;
    }
}

// A snapshot brings back the queues, the normalisation and the mask position, and the model's state
// unless the caller keeps the current one; reset() is a new session.
TEST(LSEENDFeatureProvider, RollbackAndReset) {
    const ScriptedLSEEND scripted;
    const auto& m = scripted.lseend->metadata();
    const auto audio = lseendTone(16000 * 2 + 96);
    for (const bool keepingState : {false, true}) {
        LSEENDFeatureProvider session(m);
        session.enqueueAudio(std::span<const float>(audio).first(16096), std::nullopt, true);
        LSEENDInternals::predict(*scripted.lseend, *session.emitNextChunk());
        // Taken after one step, so it holds a state of 1 and an audio queue with no whole window
        // left. The second chunk below moves everything on before the rollback.
        auto snapshot = session.takeSnapshot();
        const auto count = session.cmnCount();
        session.enqueueAudio(std::span<const float>(audio).subspan(16096), std::nullopt, true);
        const auto next = valuesOf(session.emitNextChunk()->melFeatures());
        LSEENDInternals::predict(*scripted.lseend, session.input());
        EXPECT_EQ(session.input().state().encRetScale().value(0), 2.0);

        session.rollback(std::move(snapshot), keepingState);
        EXPECT_EQ(session.cmnCount(), count);
        EXPECT_EQ(session.decoderMaskEnd(), 10);
        EXPECT_EQ(session.input().state().encRetScale().value(0), keepingState ? 2.0 : 1.0);
        // The second chunk's audio must be gone from the queues; only pushing it again gives that
        // chunk, with the same features as the first time.
        EXPECT_EQ(session.emitNextChunk(), nullptr);
        session.enqueueAudio(std::span<const float>(audio).subspan(16096), std::nullopt, true);
        EXPECT_EQ(valuesOf(session.emitNextChunk()->melFeatures()), next);
    }

    LSEENDFeatureProvider fresh(m), used(m);
    // Leaves plenty to clear: 40,000 samples hold two windows, of which one is emitted. The other
    // tone frequency would show up in the comparison below if any of it survived the reset.
    used.enqueueAudio(lseendTone(40000, 900), std::nullopt, true);
    LSEENDInternals::predict(*scripted.lseend, *used.emitNextChunk());
    used.reset();
    EXPECT_EQ(used.input().state().encRetScale().value(0), 0.0);
    EXPECT_EQ(chunks(used, audio, 1000, true), chunks(fresh, audio, 1000, true));
}

// A rate equal to the model's must leave the same buffer as giving no rate. One second at 48 kHz
// must end up as the 16,000 samples a one-off conversion gives.
TEST(LSEENDFeatureProvider, ResamplesOnlyOtherRates) {
    const auto m = smallConfig();
    const auto audio = lseendTone(48000);
    LSEENDFeatureProvider atRate(m), plain(m), high(m);
    atRate.enqueueAudio(audio, 16000.0, false);
    plain.enqueueAudio(audio, std::nullopt, false);
    EXPECT_EQ(atRate.audioQueue().buffer, plain.audioQueue().buffer);
    high.enqueueAudio(audio, 48000.0, false);
    // The stream's resampler holds its filter's delay back until the drain, then gives the second whole.
    const auto held = high.audioQueue().unreadFloats() - 256;
    EXPECT_LT(held, 16000);
    EXPECT_GT(held, 15000);
    high.drainRightContextWithSilence(false);
    const auto& queue = high.audioQueue();
    // The flush silence is taken off too. What remains is the second of audio plus padding to a
    // chunk boundary, hence the upper bound of less than one chunk extra.
    const auto drained = queue.unreadFloats() - 256 - high.flushSampleCount();
    EXPECT_GE(drained, 16000);
    EXPECT_LT(drained, 16000 + queue.chunkFloats);
    EXPECT_EQ(std::vector<float>(queue.buffer.begin() + 256, queue.buffer.begin() + 256 + 16000),
              AudioConverter(16000.0, false).resample(audio, 48000.0));
}
