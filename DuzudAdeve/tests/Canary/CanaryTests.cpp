// Canary models and recogniser on scripted models: precisions, presence, loading order and compute units,
// windows, greedy decoding, text, and every missing or undersized output.
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Canary/CanaryConfig.h"
#include "DuzudAdeve/ASR/Canary/CanaryManager.h"
#include "DuzudAdeve/src/ASR/Canary/CanaryInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;
namespace fs = std::filesystem;

// Presence depends on the model file inside the bundle. Its content does not matter here, because
// the scripted loaders never read it.
void bundle(const fs::path& folder, const std::string& name) { writeFile(folder / name / "model.onnx", "onnx"); }

TEST(CanaryModels, PrecisionsAndPresence) {
    EXPECT_EQ(fromRawValue<CanaryPrecision>(std::string("int8")), CanaryPrecision::int8);
    // The match is exact: different case or an unknown name gives nullopt, not a default.
    EXPECT_EQ(fromRawValue<CanaryPrecision>(std::string("INT8")), std::nullopt);
    EXPECT_EQ(fromRawValue<CanaryPrecision>(std::string("fp32")), std::nullopt);
    const auto cases = allCases<CanaryPrecision>();
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(rawValue(cases[0]), "int4");
    EXPECT_EQ(rawValue(cases[1]), "fp16");
    EXPECT_EQ(rawValue(cases[2]), "int8");

    ScratchFolder scratch;
    const auto folder = scratch.path() / "canary-1b-v2";
    // Exactly what int8 needs and nothing more, so the fp16 check fails for want of its encoder
    // and decoder.
    for (const char* name : {"Preprocessor.mlmodelc", "EncoderInt8.mlmodelc", "DecoderInt8.mlmodelc", "Projection.mlmodelc"})
        bundle(folder, name);
    writeFile(folder / "vocab.json", "{}");
    EXPECT_TRUE(CanaryModels::modelsExist(folder, CanaryPrecision::int8));
    EXPECT_FALSE(CanaryModels::modelsExist(folder, CanaryPrecision::fp16));
    // A bundle an interrupted download left behind is not there.
    fs::remove(folder / "DecoderInt8.mlmodelc" / "model.onnx");
    EXPECT_FALSE(CanaryModels::modelsExist(folder, CanaryPrecision::int8));
    // A partial part beside the missing model file must not be taken for the model.
    writeFile(folder / "DecoderInt8.mlmodelc" / "model.onnx.partial", "on");
    EXPECT_FALSE(CanaryModels::modelsExist(folder, CanaryPrecision::int8));
    EXPECT_EQ(CanaryModels::cacheDirectory(scratch.path()), folder);
}

// Stands in for both loaders and notes each path with its compute units, in call order. The
// returned functions hold a pointer to this object, so it must stay alive and in place while they
// are in use.
struct RecordingLoader {
    std::vector<std::pair<fs::path, platform::ComputeUnits>> loaded;
    std::vector<std::pair<fs::path, platform::ComputeUnits>> compiled;
    CanaryInternals::Loader loader() {
        return [this](const fs::path& path, const platform::ModelConfiguration& configuration) {
            loaded.emplace_back(path, configuration.computeUnits);
            return std::make_shared<platform::ScriptedModel>(path.filename().string());
        };
    }
    CanaryInternals::Loader packageLoader() {
        return [this](const fs::path& package, const platform::ModelConfiguration& configuration) {
            compiled.emplace_back(package, configuration.computeUnits);
            return std::make_shared<platform::ScriptedModel>(package.filename().string());
        };
    }
};

TEST(CanaryModels, LoadingOrderUnitsPackagesAndMissingBundles) {
    ScratchFolder scratch;
    const auto folder = scratch.path();
    // Bundles of both precisions lie side by side, so a wrong choice would load without an error
    // and show only in the recorded paths.
    for (const char* name : {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "EncoderInt8.mlmodelc", "Decoder.mlmodelc",
                             "DecoderInt8.mlmodelc", "Projection.mlmodelc"})
        bundle(folder, name);
    writeFile(folder / "vocab.json", R"({"5": "\u2581a"})");
    using U = platform::ComputeUnits;
    struct Case {
        CanaryPrecision precision;
        const char* encoder;
        const char* decoder;
        U units;
    };
    for (const auto& c : {Case{CanaryPrecision::int8, "EncoderInt8", "DecoderInt8", U::cpuOnly},
                          Case{CanaryPrecision::fp16, "Encoder", "Decoder", U::cpuAndNeuralEngine}}) {
        // A new recording for each precision, as the comparison covers the complete list of loads.
        RecordingLoader recording;
        std::vector<std::string> lines;
        const auto log = AppLogger("CanaryModels").withSink([&](AppLogger::Level level, std::string_view line) {
            if (level == AppLogger::Level::info) lines.emplace_back(line);
        });
        const auto models = CanaryInternals::load(folder, c.precision, recording.loader(), recording.packageLoader(), log);
        // The order is part of the check. The precision changes the bundle and units of the
        // encoder and decoder only; the preprocessor stays on the CPU and the projection keeps the
        // neural engine.
        const std::vector<std::pair<fs::path, U>> expected{
            {folder / "Preprocessor.mlmodelc", U::cpuOnly},
            {folder / (std::string(c.encoder) + ".mlmodelc"), c.units},
            {folder / (std::string(c.decoder) + ".mlmodelc"), c.units},
            {folder / "Projection.mlmodelc", U::cpuAndNeuralEngine}};
        EXPECT_EQ(recording.loaded, expected) << rawValue(c.precision);
        // Shows that the vocabulary was read from the same folder as the models.
        EXPECT_EQ(models.tokenizer().piece(5), "\u2581a");
        // The units are only logged here (every model runs on the CPU), so the log is where a mix-up shows.
        const std::string units(platform::computeUnitsName(c.units));
        EXPECT_EQ(lines, (std::vector<std::string>{"Loading Canary Preprocessor (compute units: cpuOnly)",
                                                   "Loading Canary " + std::string(c.encoder) + " (compute units: " +
                                                       units + ")",
                                                   "Loading Canary " + std::string(c.decoder) + " (compute units: " +
                                                       units + ")",
                                                   "Loading Canary Projection (compute units: cpuAndNeuralEngine)",
                                                   "Loaded Canary (encoder/decoder: " +
                                                       std::string(rawValue(c.precision)) + ")"}));
    }

    // Only a package of the projection: loaded through the package loader, with its units.
    fs::remove_all(folder / "Projection.mlmodelc");
    // With the compiled bundle removed, the package is the only form of the projection left.
    bundle(folder, "Projection.mlpackage");
    RecordingLoader packaged;
    CanaryInternals::load(folder, CanaryPrecision::int8, packaged.loader(), packaged.packageLoader());
    EXPECT_EQ(packaged.compiled, (std::vector<std::pair<fs::path, U>>{{folder / "Projection.mlpackage", U::cpuAndNeuralEngine}}));
    // The other three still go through the ordinary loader; the package loader serves only the
    // model without a compiled bundle.
    EXPECT_EQ(packaged.loaded.size(), 3u);

    // No preprocessor in either form: nothing else is tried.
    fs::remove_all(folder / "Preprocessor.mlmodelc");
    RecordingLoader missing;
    try {
        CanaryInternals::load(folder, CanaryPrecision::int8, missing.loader(), missing.packageLoader());
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.kind(), ASRError::Kind::processingFailed);
        EXPECT_EQ(e.message(), "Canary model not found: Preprocessor");
    }
    // The encoder, decoder and projection bundles are not touched once the preprocessor is found
    // missing.
    EXPECT_TRUE(missing.loaded.empty());
}

// A scripted set: the decoder writes the filled length into channel 0 of every position, and the
// projection answers the id `tokens(filled)` gives for that length.
struct ScriptedSet {
    std::shared_ptr<platform::ScriptedModel> preprocessor, encoder, decoder, projection;
    std::shared_ptr<Tokenizer> tokenizer;

    // Each call wraps the same shared models, so predictions made through one copy show in the
    // counts and inputs read from the set.
    CanaryModels models() const { return {preprocessor, encoder, decoder, projection, tokenizer}; }
};

// The defaults describe a normal set: all 188 frames valid, 128 decoder positions and float32
// logits. An encoderLength of nullopt leaves that output out, and an empty declaredIds leaves the
// decoder input undeclared.
ScriptedSet scriptedSet(std::function<int(int filled)> tokens, std::optional<int> encoderLength = 188,
                        std::vector<std::int64_t> declaredIds = {1, 128}, ArrayDataType logitsType = ArrayDataType::float32) {
    // Static, so the folder outlives the call and is shared by all sets; each call writes the same
    // vocabulary again.
    static ScratchFolder vocabFolder;
    // Id 3 is the end token, 12 a marker that must not reach the text, and 13 has no word-start
    // sign, so it attaches to the word before it.
    writeFile(vocabFolder.path() / "vocab.json",
              R"({"3": "<|endoftext|>", "10": "\u2581Hello", "11": "\u2581world", "12": "<|en|>", "13": "!"})");
    ScriptedSet set;
    set.tokenizer = std::make_shared<Tokenizer>(vocabFolder.path() / "vocab.json");
    set.preprocessor = std::make_shared<platform::ScriptedModel>("Preprocessor");
    // The features are all zero. Only the length varies, and it repeats the number of samples in
    // the window.
    set.preprocessor->setResponder([](const FeatureMap& in) {
        return FeatureMap{{"processed", MultiArray({1, 4, 188}, ArrayDataType::float32)},
                          {"processed_length", MultiArray::of<std::int32_t>({1}, {static_cast<int>(in.at("audio_length").value(0))})}};
    });
    set.encoder = std::make_shared<platform::ScriptedModel>("Encoder");
    // The encoder answers in float16 here, so the usual path also covers reading half-precision
    // values.
    set.encoder->setResponder([encoderLength](const FeatureMap&) {
        FeatureMap out{{"encoder", MultiArray({1, 1024, 188}, ArrayDataType::float16)}};
        if (encoderLength) out.emplace("encoder_length", MultiArray::of<std::int32_t>({1}, {*encoderLength}));
        return out;
    });
    platform::ModelDescription decoderDescription;
    if (!declaredIds.empty()) decoderDescription.inputs.push_back({"input_ids", ArrayDataType::int32, declaredIds});
    set.decoder = std::make_shared<platform::ScriptedModel>("Decoder");
    set.decoder = std::make_shared<platform::ScriptedModel>("Decoder", decoderDescription);
    set.decoder->setResponder([](const FeatureMap& in) {
        const auto& mask = in.at("decoder_mask");
        const auto length = mask.shape()[1];
        int filled = 0;
        for (std::int64_t i = 0; i < length; ++i) filled += mask.value(i) > 0 ? 1 : 0;
        MultiArray states({1, length, 1024}, ArrayDataType::float32);
        // Position p carries p + 1 in channel 0. After a prompt of three ids the last filled
        // position is 2, so the state taken from there tells the projection 3.
        for (std::int64_t p = 0; p < length; ++p) states.dataPointer<float>()[p * 1024] = static_cast<float>(p + 1);
        (void)filled;
        return FeatureMap{{"decoder", states}};
    });
    set.projection = std::make_shared<platform::ScriptedModel>("Projection");
    set.projection->setResponder([tokens, logitsType](const FeatureMap& in) {
        const int filled = static_cast<int>(in.at("hidden").value(0));
        MultiArray logits({1, 16384}, logitsType);
        // All other logits stay 0, so the chosen id is the single greatest value and greedy
        // decoding must pick it.
        logits.setValue(tokens(filled), 1.0);
        return FeatureMap{{"logits", logits}};
    });
    return set;
}

// Three ids, so the first decoded token lands at position 3 and the scripts are first asked about
// a filled length of 3.
std::vector<int> prompt() { return {7, 4, 64}; }

TEST(CanaryManager, Windows) {
    using W = std::vector<std::pair<std::size_t, std::size_t>>;
    // Empty audio still gives one window, of length 0.
    EXPECT_EQ(CanaryInternals::windows(0), (W{{0, 0}}));
    EXPECT_EQ(CanaryInternals::windows(240000), (W{{0, 240000}}));
    // One sample over the limit adds a second window that begins at 192000 and holds 48001
    // samples.
    EXPECT_EQ(CanaryInternals::windows(240001), (W{{0, 240000}, {192000, 240001}}));
    // 192000 + 240000 = 432000, so two windows reach the end exactly and no third is added; one
    // sample more needs it.
    EXPECT_EQ(CanaryInternals::windows(432000), (W{{0, 240000}, {192000, 432000}}));
    EXPECT_EQ(CanaryInternals::windows(432001), (W{{0, 240000}, {192000, 432000}, {384000, 432001}}));

    // Each window reaches the preprocessor with its own length, zero-padded to 15 s.
    auto set = scriptedSet([](int) { return 3; });
    CanaryManager manager(set.models(), prompt());
    // The script answers the end token at once, so the text is empty and only the recorded inputs
    // matter.
    EXPECT_EQ(manager.transcribe(std::vector<float>(240001, 0.1f)), "");
    const auto inputs = set.preprocessor->recordedInputs();
    ASSERT_EQ(inputs.size(), 2u);
    // 240001 - 192000 = 48001: the length passed on is that of the real audio, without the
    // padding.
    EXPECT_EQ(inputs[1].at("audio_length").value(0), 48001.0);
    // Index 48000 is the last real sample and 48001 the first padded one, which pins the boundary
    // from both sides.
    EXPECT_EQ(inputs[1].at("audio_signal").value(48000), 0.1f);
    EXPECT_EQ(inputs[1].at("audio_signal").value(48001), 0.0);
}

TEST(CanaryManager, GreedyDecodingAndText) {
    // Filled positions 3, 4, 5 say Hello, <|en|>, world; then the end token.
    const auto sayHello = [](int filled) { return filled == 3 ? 10 : filled == 4 ? 12 : filled == 5 ? 11 : 3; };
    auto set = scriptedSet(sayHello);
    CanaryManager manager(set.models(), prompt());
    // The marker between the two words is decoded like any other id but leaves neither text nor an
    // extra space.
    EXPECT_EQ(manager.transcribe(std::vector<float>(16000, 0.0f)), "Hello world");
    // One prediction for each of the three ids and one more that yields the end token.
    EXPECT_EQ(set.decoder->predictionCount(), 4u);
    const auto last = set.decoder->recordedInputs().back();
    // The input has grown with each step: the third decoded id sits at position 5, right after the
    // three prompt ids and two earlier answers. The mask covers positions 0 to 5 and no more.
    EXPECT_EQ(last.at("input_ids").value(5), 11.0);
    EXPECT_EQ(last.at("decoder_mask").value(5), 1.0);
    EXPECT_EQ(last.at("decoder_mask").value(6), 0.0);
    EXPECT_EQ(last.at("input_ids").shape(), (MultiArray::Shape{1, 128}));

    const auto& tokenizer = set.models().tokenizer();
    EXPECT_EQ(CanaryInternals::detokenize(tokenizer, std::vector<int>{10, 11, 12}), "Hello world");
    EXPECT_EQ(CanaryInternals::detokenize(tokenizer, std::vector<int>{10, 12, 11}), "Hello world");
    // The marker is dropped, the id missing from the vocabulary is skipped without an error, and
    // the exclamation mark joins the word without a space.
    EXPECT_EQ(CanaryInternals::detokenize(tokenizer, std::vector<int>{12, 10, 999, 13}), "Hello!");
    EXPECT_EQ(CanaryInternals::detokenize(tokenizer, std::vector<int>{}), "");

    // The first decoded id is the end token: no text.
    auto silent = scriptedSet([](int) { return 3; });
    EXPECT_EQ(CanaryManager(silent.models(), prompt()).transcribe(std::vector<float>(100, 0.0f)), "");
    // The loop stops at the end token and does not go on to fill the remaining positions.
    EXPECT_EQ(silent.projection->predictionCount(), 1u);
}

TEST(CanaryManager, ArgmaxSequenceLengthAndMask) {
    // With all values equal the first index wins.
    EXPECT_EQ(CanaryInternals::argmax(MultiArray({1, 5}, ArrayDataType::float32)), 0);
    // The greatest value, 3, stands at 1 and 2, and the earlier index is returned.
    EXPECT_EQ(CanaryInternals::argmax(MultiArray::of<float>({4}, {1, 3, 3, 2})), 1);
    // The second value is the larger, yet index 0 is the answer: nothing in this row rises above
    // the lowest finite float, so no later index takes over.
    EXPECT_EQ(CanaryInternals::argmax(MultiArray::of<float>({2}, {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::max()})), 0);
    // The constant covers the array handle, not its elements, which is why the value can still be
    // set.
    const auto half = MultiArray({3}, ArrayDataType::float16);
    half.setValue(2, 0.5);
    EXPECT_EQ(CanaryInternals::argmax(half), 2);
    // Integer logits are accepted along with both float widths.
    EXPECT_EQ(CanaryInternals::argmax(MultiArray::of<std::int32_t>({3}, {1, 9, 2})), 1);
    // A row longer than the running maxima: a NaN never wins, the first of equal greatest values does,
    // wherever it falls among them.
    std::vector<float> row(37, -1.0f);
    row[2] = std::numeric_limits<float>::quiet_NaN();
    // Split over eight running maxima, for example, 35 would fall in the third-numbered lane and
    // 13 in the fifth, so merging by lane order would return 35. The merge has to compare
    // positions.
    row[21] = row[13] = row[35] = 4.0f;
    EXPECT_EQ(CanaryInternals::argmax(MultiArray::of<float>({1, 37}, row)), 13);

    const auto encoder = MultiArray({1, 1024, 188}, ArrayDataType::float32);
    encoder.setValue(std::vector<std::int64_t>{0, 5, 7}, 2.5);  // channel 5 of frame 7
    // Turns the encoder's channel-by-frame layout into frame-by-channel for the decoder, so the
    // value set at channel 5 of frame 7 is read back at [0, 7, 5]. The mask marks the valid
    // frames.
    const auto [embeddings, mask] = CanaryInternals::makeDecoderContext(encoder, 0);
    EXPECT_EQ(embeddings.value(std::vector<std::int64_t>{0, 7, 5}), 2.5);
    EXPECT_EQ(mask.value(0), 1.0) << "an encoder length of 0 still marks the first frame";
    EXPECT_EQ(mask.value(1), 0.0);
    // A length beyond the 188 frames is capped: the last frame is marked, and nothing is written
    // past it.
    EXPECT_EQ(CanaryInternals::makeDecoderContext(encoder, 500).second.value(187), 1.0);

    // L from the decoder's declaration, else 128; a prompt that fills L decodes nothing.
    auto declared = scriptedSet([](int) { return 10; }, 188, {1, 6});
    EXPECT_EQ(CanaryInternals::sequenceLength(declared.models().decoder()), 6);
    // Six positions less three prompt ids leave room for three tokens. The script never gives the
    // end token, so the full sequence is what stops decoding.
    EXPECT_EQ(CanaryManager(declared.models(), prompt()).transcribe(std::vector<float>(10, 0.0f)), "Hello Hello Hello");
    // The prompt is longer than the six positions, which gives an empty text and no error.
    EXPECT_EQ(CanaryManager(declared.models(), {1, 2, 3, 4, 5, 6, 7}).transcribe(std::vector<float>(10, 0.0f)), "");
    // Still the three from the call before: the oversized prompt never reached the decoder.
    EXPECT_EQ(declared.decoder->predictionCount(), 3u);
    // An empty shape means the input is not declared at all, and -1 is a length that is not fixed;
    // both fall back to 128.
    for (const auto& shape : {std::vector<std::int64_t>{}, std::vector<std::int64_t>{1, -1}})
        EXPECT_EQ(CanaryInternals::sequenceLength(scriptedSet([](int) { return 3; }, 188, shape).models().decoder()), 128);
    // Without encoder_length every frame is valid.
    auto noLength = scriptedSet([](int) { return 3; }, std::nullopt);
    CanaryManager(noLength.models(), prompt()).transcribe(std::vector<float>(10, 0.0f));
    // 187 is the last frame, so the mask covers the full width.
    EXPECT_EQ(noLength.decoder->recordedInputs()[0].at("encoder_mask").value(187), 1.0);
}

TEST(CanaryManager, RefusedPromptsAndMissingOrSmallOutputs) {
    auto set = scriptedSet([](int) { return 3; });
    try {
        // An empty prompt is refused while the manager is built, before any audio is involved.
        CanaryManager(set.models(), {});
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.kind(), ASRError::Kind::processingFailed);
        EXPECT_NE(e.message().find("prompt"), std::string::npos);
    }
    CanaryConfig config;
    EXPECT_NO_THROW(config.validate());
    // The configuration refuses an empty prompt as well, so the mistake can surface before models
    // are loaded.
    config.prompt.clear();
    EXPECT_THROW(config.validate(), ASRError);

    // Returns the error's message, or "no error" when the run succeeds, so a case that fails to
    // throw shows up as a text mismatch.
    const auto failure = [](ScriptedSet& s) {
        try {
            CanaryManager(s.models(), prompt()).transcribe(std::vector<float>(10, 0.0f));
        } catch (const ASRError& e) {
            return e.message();
        }
        return std::string("no error");
    };
    // One way to damage a working set, with the message that a transcription must then give.
    struct Case {
        std::function<void(ScriptedSet&)> breakIt;
        std::string message;
    };
    // Replaces the model's whole answer, so an output that is not listed in the map is missing.
    const auto answer = [](std::shared_ptr<platform::ScriptedModel>& model, FeatureMap out) {
        model->setResponder([out](const FeatureMap&) { return out; });
    };
    // The first four rows leave out an output; the preprocessor row drops only the length, and one
    // message covers both of its outputs. The last three have the output but in too small a shape.
    // In [1024, 188] the channels and frames fit and only the batch dimension is absent, so the
    // check must look at the rank as well.
    const std::vector<Case> cases{
        {[&](ScriptedSet& s) { answer(s.preprocessor, {{"processed", MultiArray({1, 4, 188}, ArrayDataType::float32)}}); },
         "Canary preprocessor produced no `processed`"},
        {[&](ScriptedSet& s) { answer(s.encoder, {{"other", MultiArray({1}, ArrayDataType::float32)}}); },
         "Canary encoder produced no `encoder`"},
        {[&](ScriptedSet& s) { answer(s.decoder, {{"other", MultiArray({1}, ArrayDataType::float32)}}); },
         "Canary decoder produced no `decoder`"},
        {[&](ScriptedSet& s) { answer(s.projection, {{"other", MultiArray({1}, ArrayDataType::float32)}}); },
         "Canary projection produced no `logits`"},
        {[&](ScriptedSet& s) { answer(s.encoder, {{"encoder", MultiArray({1, 1024, 100}, ArrayDataType::float32)}}); },
         "Canary encoder output of shape [1, 1024, 100] is smaller than [1, 1024, 188]"},
        {[&](ScriptedSet& s) { answer(s.encoder, {{"encoder", MultiArray({1024, 188}, ArrayDataType::float32)}}); },
         "Canary encoder output of shape [1024, 188] is smaller than [1, 1024, 188]"},
        {[&](ScriptedSet& s) { answer(s.decoder, {{"decoder", MultiArray({1, 100, 1024}, ArrayDataType::float32)}}); },
         "Canary decoder output of shape [1, 100, 1024] is smaller than [1, 128, 1024]"},
    };
    for (const auto& c : cases) {
        // Built anew for each row, because a replaced responder stays replaced. The script never
        // ends the text by itself, so an unnoticed fault would lead to a complete run and "no
        // error".
        auto broken = scriptedSet([](int) { return 10; });
        c.breakIt(broken);
        EXPECT_EQ(failure(broken), c.message);
    }
}

}  // namespace
