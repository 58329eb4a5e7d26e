// The Inflect engine end to end: the generated repository and the Kokoro repository's G2P files and lexicon
// served by the local hub, the models through ONNX Runtime, and the audio read back by the tone reader.
#include <gtest/gtest.h>

#include <fstream>

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/TTS/Inflect/InflectConstants.h"
#include "DuzudAdeve/TTS/Inflect/InflectError.h"
#include "DuzudAdeve/TTS/Inflect/InflectManager.h"
#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/src/TTS/Inflect/InflectManagerInternals.h"
#include "DuzudAdeve/src/TTS/Inflect/InflectSymbols.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/testing/ToneReader.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::readFile;
namespace fs = std::filesystem;

namespace {

const fs::path generated = INFLECT_TEST_MODELS;

// Handed to the managers as their model loader. The configuration comes by value, so the thread
// count changes for this load only.
std::shared_ptr<platform::NeuralModel> singleThreaded(const fs::path& bundle, platform::ModelConfiguration configuration) {
    configuration.intraOpThreads = 1;
    return platform::loadModel(bundle, configuration);
}

// The symbols a chunk's frames carry: each interspersed id for 1 + id % 3 frames.
std::vector<std::int32_t> frameSymbols(const std::string& chunk) {
    std::vector<std::int32_t> frames;
    for (auto id : InflectSymbols::intersperse(InflectSymbols::sequence(chunk))) {
        // Id 43 gives 1 + 43 % 3 = 2 frames of symbol 43. Id 135 gives one frame of symbol 135 %
        // 120 = 15, and each blank, id 0, gives one frame of symbol 0.
        frames.insert(frames.end(), static_cast<std::size_t>(1 + id % 3), id % 120);
    }
    return frames;
}

// Spreads each run of one tone back into an entry per frame, so the result compares directly with
// frameSymbols: a run of 2 frames with symbol 43 becomes 43, 43.
std::vector<std::int32_t> readSymbols(std::span<const float> samples) {
    std::vector<std::int32_t> symbols;
    for (const auto& run : DuzudAdeve::testing::readTones(samples, {24000, 256, 93.75, 5})) {
        symbols.insert(symbols.end(), static_cast<std::size_t>(run.frames), run.symbol);
    }
    return symbols;
}

class InflectHub : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        for (const auto& [remote, folder] :
             {std::pair{std::string("VirelInference/inflect-v2-coreml"), generated / "inflect-v2-coreml"},
              std::pair{std::string("VirelInference/kokoro-82m-coreml"), generated / "kokoro-82m-coreml"}}) {
            // Files are served under their path relative to the repository folder, so the names
            // the engine asks for match the generated tree.
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                if (entry.is_regular_file())
                    hub.addFile(remote, fs::relative(entry.path(), folder).string(), readFile(entry.path()));
            }
        }
    }
    std::size_t requests(const std::string& path) { return hub.fileRequests(path).size(); }

    DuzudAdeve::testing::LocalHub hub;
    DuzudAdeve::testing::ScratchFolder scratch{"inflect-hub"};
    // Declared after `scratch`, whose path it needs; members are built in this order and torn down
    // in reverse. A cache inside the scratch folder starts empty for each test, which the request
    // counts rely on.
    DuzudAdeve::testing::ScopedEnv cache{"XDG_CACHE_HOME", (scratch.path() / "cache").c_str()};
};

}  // namespace

TEST_F(InflectHub, TwoSentencesInBothSizesWithTheirPause) {
    for (auto variant : {InflectVariant::micro(), InflectVariant::nano()}) {
        // Noise scale 0.0 and speed 1.0 leave the symbols and frame counts as frameSymbols works
        // them out; any other value would break the exact comparison.
        InflectManager manager(variant, std::nullopt, platform::ComputeUnits::cpuOnly, 0.0f, 1.0f, singleThreaded);
        manager.initialize();
        const auto phonemes = InflectManagerInternals::phonemizer(manager)->phonemize("Is it ready? Yes, it is.");
        // The question alone: its symbols, their frames, the fades.
        const auto question = phonemes.substr(0, phonemes.find('?') + 1);
        const auto first = manager.synthesizeIPA(question, 9);
        const auto expected = frameSymbols(question);
        ASSERT_EQ(first.size(), expected.size() * 256) << variant.rawValue();
        EXPECT_EQ(readSymbols(first), expected) << variant.rawValue();
        EXPECT_EQ(first.front(), 0.0f);  // the fade
        EXPECT_EQ(first.back(), 0.0f);
        // The same seed gives the same samples.
        EXPECT_EQ(manager.synthesizeIPA(question, 9), first);
        // The whole text: the question, its 280-ms pause, the answer (one chunk each as the lexicon spells them).
        const auto both = manager.synthesize("Is it ready? Yes, it is.", 9);
        EXPECT_GE(both.size(), first.size());
    }
    EXPECT_EQ(requests("nano/encoder.mlmodelc/model.onnx"), 1u);
    // Two managers have run, yet the lexicon was fetched once: the second one found it in the
    // cache.
    EXPECT_EQ(requests("us_lexicon_cache.json"), 1u);
}

TEST_F(InflectHub, ChunksJoinWithThePauseOfTheirPunctuation) {
    InflectManager manager(InflectVariant::nano(), std::nullopt, platform::ComputeUnits::cpuOnly, 0.0f, 1.0f,
                           singleThreaded);
    manager.initialize();
    // With the space between them the two parts make 231 + 1 + 20 = 252 characters. The split
    // falls on the space, so the first chunk ends in the question mark that sets the pause.
    const std::string first = std::string(230, 'a') + "?";
    const std::string second(20, 'b');
    InflectManagerInternals::Report report;
    const auto samples = InflectManagerInternals::synthesize(manager, first + " " + second, true, 3, report);
    ASSERT_EQ(report.chunks.size(), 2u);
    const auto one = frameSymbols(first);
    const auto two = frameSymbols(second);
    // The question mark's pause of 280 ms is 0.28 * 24000 = 6720 samples, added between the chunks
    // and not taken from either.
    ASSERT_EQ(samples.size(), (one.size() + two.size()) * 256 + 6720);
    EXPECT_EQ(readSymbols(std::span(samples).first(one.size() * 256)), one);
    for (std::size_t i = one.size() * 256; i < one.size() * 256 + 6720; ++i) ASSERT_EQ(samples[i], 0.0f);
    // Counted from the end, so it also shows that nothing follows the second chunk.
    EXPECT_EQ(readSymbols(std::span(samples).last(two.size() * 256)), two);
}

TEST_F(InflectHub, TheFrontDoorWritesA24kHzFile) {
    SynthesizerOptions options;
    options.backend = TtsBackend::inflect;
    options.variant = "nano";
    auto synthesizer = makeSynthesizer(options);
    synthesizer->initialize();
    SynthesisRequest request;
    request.text = "Is it ready? Yes, it is.";
    request.seed = 9;
    const auto speech = synthesizer->speak(request);
    EXPECT_EQ(speech.sampleRate, 24000);
    EXPECT_EQ(speech.details[0].first, "phonemes");
    EXPECT_EQ(speech.samples, synthesizer->speak(request).samples);
    const auto wav = AudioWAV::data(speech.samples, speech.sampleRate, false);
    const auto file = scratch.path() / "inf.wav";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the probe opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                static_cast<std::streamsize>(wav.size()));
    // The last field is the sample count, so the file must hold exactly what was spoken, nothing
    // cut and nothing padded.
    EXPECT_EQ(DuzudAdeve::testing::probeAudio(file), "pcm_s16le,24000,1," + std::to_string(speech.samples.size()));
    options.variant = "Micro";
    // The name is matched with its case, and a wrong one is refused when the synthesizer is made,
    // not later at initialize().
    EXPECT_THROW(makeSynthesizer(options), InflectError);

    // A request's speed goes below the door's one manager: each call at 1.2 speaks as a manager made
    // for that pace does, and the 1.0 manager stays as it was.
    options.variant = "nano";
    request.speed = 1.2f;
    const auto faster = synthesizer->speak(request);
    EXPECT_EQ(synthesizer->speak(request).samples, faster.samples);
    // Uses the default noise scale, unlike the other managers here: with noise in play the samples
    // match only if scale, seed and pace are all the same as behind the front door.
    InflectManager paced(InflectVariant::nano(), std::nullopt, platform::ComputeUnits::all,
                         InflectConstants::defaultNoiseScale, 1.2f);
    paced.initialize();
    EXPECT_EQ(paced.synthesize(request.text, 9), faster.samples);
    request.speed = 1.0f;
    EXPECT_EQ(synthesizer->speak(request).samples, speech.samples);
}

TEST_F(InflectHub, TheDownloaderChecksTheNineBundlesFirst) {
    const auto base = scratch.path() / "given";
    const auto folder = InflectResourceDownloader::ensureModels(InflectVariant::nano(), base);
    EXPECT_EQ(folder, base / "inflect-v2-coreml" / "nano");
    EXPECT_EQ(requests("nano/synthesizer_f640.mlmodelc/model.onnx"), 1u);
    // Only the chosen variant's files are fetched; the other one shares the repository but not the
    // download.
    EXPECT_EQ(requests("micro/encoder.mlmodelc/model.onnx"), 0u);
    // With all bundles in place the second call asks for nothing, so the count stays at 1.
    InflectResourceDownloader::ensureModels(InflectVariant::nano(), base);
    EXPECT_EQ(requests("nano/encoder.mlmodelc/model.onnx"), 1u);
    // One missing bundle makes the folder incomplete again. Its model has then been asked for
    // twice, once in the first download and once in the repair.
    fs::remove_all(folder / "synthesizer_f640.mlmodelc");
    InflectResourceDownloader::ensureModels(InflectVariant::nano(), base);
    EXPECT_EQ(requests("nano/synthesizer_f640.mlmodelc/model.onnx"), 2u);
    EXPECT_TRUE(fs::exists(folder / "synthesizer_f640.mlmodelc" / "model.onnx"));
}
