// The Supertonic 3 engine end to end: the generated repository served by the local hub, the models through
// ONNX Runtime, and the audio read back by the tone reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "platform/foundation/JsonLibrary.h"

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Manager.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3ResourceDownloader.h"
#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3ManagerInternals.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/testing/ToneReader.h"
#include "DuzudAdeve/tests/Supertonic3/Supertonic3TestSupport.h"

using namespace DuzudAdeve;
using DuzudAdeve::supertonic3_testing::caught;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

const fs::path generated = SUPERTONIC3_TEST_MODELS;
const std::string remote = "VirelInference/supertonic-3-coreml";
// Samples in one frame. The generated models speak each encoded id for one frame, so a chunk of n
// ids lasts n * 3072 samples, about 0.07 s an id at 44100 Hz.
constexpr int frame = 3072;

// Parsed once, on first use, and shared by the tests as a const reference; the keys asked for must
// therefore exist in the file.
const nlohmann::json& tones() {
    static const auto value = nlohmann::json::parse(readFile(generated / "tones.json"));
    return value;
}

DuzudAdeve::testing::ToneSpelling spelling() {
    return {44100, frame, tones()["hertzPerBin"].get<double>(), tones()["firstBin"].get<int>()};
}

// Draws from a seeded generator, as a caller who wants the same audio twice passes one.
Supertonic3Manager::RandomSource seeded(std::uint64_t seed) {
    // The generator is held by a shared pointer, so copies of the returned function continue one
    // sequence instead of each restarting it. The seed is cut to its low 32 bits.
    auto engine = std::make_shared<std::mt19937>(static_cast<std::uint32_t>(seed));
    // The shift leaves 24 bits, which a float holds exactly, so the largest draw is 16777215 /
    // 16777216 and 1.0 is never returned. Dividing all 32 bits could round up to 1.0.
    return [engine] { return static_cast<float>((*engine)() >> 8) / 16777216.0f; };
}

// The runtime on one thread: the generated models are too small for a pool, whose idle workers spin.
std::shared_ptr<platform::NeuralModel> singleThreaded(const fs::path& bundle, platform::ModelConfiguration configuration) {
    // The configuration is a by-value copy, so the caller's stays as it was.
    configuration.intraOpThreads = 1;
    return platform::loadModel(bundle, configuration);
}

// Serves the generated repository (but `leaving` out) and points the synthesizers' cache at a scratch folder.
class Supertonic3Hub : public ::testing::Test {
protected:
    void SetUp() override { serve(); }
    void serve(const std::set<std::string>& leaving = {}) {
        // The base URL is a setting of the whole process, not of this fixture, so each test sets
        // it again to its own hub.
        ModelRegistry::setBaseURL(hub.baseURL());
        const auto folder = generated / "supertonic-3-coreml";
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // The path relative to the folder is the file's name in the repository, and also the
            // form in which `leaving` names files.
            const auto path = fs::relative(entry.path(), folder).string();
            if (entry.is_regular_file() && !leaving.contains(path)) hub.addFile(remote, path, readFile(entry.path()));
        }
    }
    // Must follow the default cache layout under XDG_CACHE_HOME, since tests compare it with the
    // folders the downloader returns.
    fs::path defaultRoot() const { return scratch.path() / "cache" / "duzudadeve" / "Models"; }
    fs::path repo() const { return defaultRoot() / "supertonic-3"; }
    // How often the hub was asked for this one file, which tells a cached file from one fetched
    // again.
    std::size_t requests(const std::string& path) { return hub.fileRequests(path).size(); }

    DuzudAdeve::testing::LocalHub hub;
    ScratchFolder scratch{"supertonic3-hub"};
    // Declared after `scratch` because its initializer reads that folder's path, and members are
    // built in order of declaration. It is in place before SetUp runs, and goes before the folder
    // does.
    DuzudAdeve::testing::ScopedEnv cache{"XDG_CACHE_HOME", (scratch.path() / "cache").c_str()};
};

// Each chunk's characters, one tone a frame at the voice's amplitude, and the silences between them.
void expectSpoken(const Supertonic3Manager& manager, const Supertonic3Synthesis& result, const std::string& language,
                  double amplitude) {
    // The manager's own text processor gives the ids, so the check follows the same encoding the
    // synthesis used, including what it adds around the text.
    const auto& processor = Supertonic3ManagerInternals::synthesizer(manager)->processor();
    std::size_t at = 0;
    for (std::size_t k = 0; k < result.chunks.size(); ++k) {
        SCOPED_TRACE(result.chunks[k].text);
        const auto encoded = processor.encode({result.chunks[k].text}, {language});
        std::vector<std::int32_t> ids;
        // The mask marks the ids in use, and the first zero ends them. The bound of 128 is tested
        // first, so a full row is not read past its end.
        for (std::size_t i = 0; i < 128 && encoded.mask[0][i] > 0; ++i) ids.push_back(static_cast<std::int32_t>(encoded.ids[0][i]));
        const std::size_t samples = ids.size() * frame;
        // Checked before the subspan, which is undefined beyond the end. A failed assertion leaves
        // this helper, not the calling test.
        ASSERT_LE(at + samples, result.samples.size());
        const auto runs = DuzudAdeve::testing::readTones(std::span(result.samples).subspan(at, samples), spelling());
        // One frame for each id is the duration to compare with, whatever the voice or the number
        // of steps.
        const auto expected = DuzudAdeve::testing::toneRuns(ids, std::vector<std::int32_t>(ids.size(), 1));
        ASSERT_EQ(runs.size(), expected.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].symbol, expected[i].symbol) << i;
            EXPECT_EQ(runs[i].frames, expected[i].frames) << i;
            // Each voice in the generated repository has its own loudness, so the amplitude shows
            // that the right style reached the models.
            EXPECT_NEAR(runs[i].amplitude, amplitude, 0.01) << i;
        }
        at += samples;
        // Silence stands between chunks and not after the last. 2205 samples are 0.05 s at 44100
        // Hz and must be exactly zero.
        if (k + 1 < result.chunks.size()) {
            for (std::size_t i = 0; i < 2205; ++i) ASSERT_EQ(result.samples[at + i], 0.0f) << i;
            at += 2205;
        }
    }
    // Nothing may follow the last chunk: tones and silences together account for the whole result.
    EXPECT_EQ(at, result.samples.size());
}

}  // namespace

TEST_F(Supertonic3Hub, ParagraphsSpeakTheirCharactersChunkByChunk) {
    const std::string english =
        "Dr. Smith arrived at the station early. He left at noon, after a long lunch with friends. "
        "Then we all went home.";
    const std::string korean = tones()["korean"].get<std::string>();
    const auto m1 = Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice::m1);
    const auto f2 = Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice::f2);
    std::vector<std::vector<float>> spoken;
    for (auto option : {Supertonic3VectorEstimator::defaultOption(),
                        Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8)}) {
        // Each option gets a new generator with the same seed and speaks English, then Korean. The
        // second text continues the sequence where the first left it, so the order must be the
        // same in both rounds for the samples to be comparable.
        Supertonic3Manager manager(std::nullopt, platform::ComputeUnits::all, option, seeded(1), singleThreaded);
        manager.initialize();
        const auto en = manager.synthesize(english, "en", m1, 8, 1.0f);
        const auto ko = manager.synthesize(korean, "ko", f2, 3, 1.0f);
        // The tones are decoded in the first round only; the second round is covered by the
        // equality of the samples below.
        if (spoken.empty()) {
            EXPECT_EQ(en.chunks.size(), 3u);
            expectSpoken(manager, en, "en", 0.55);
            EXPECT_EQ(ko.chunks.size(), 2u);
            expectSpoken(manager, ko, "ko", 0.35);
        }
        // Padded to a bucket and cropped back, the latent speaks as the flexible model's.
        spoken.push_back(en.samples);
        spoken.push_back(ko.samples);
    }
    // The order is English and Korean for the default option, then the same for int8, so 0 pairs
    // with 2 and 1 with 3.
    EXPECT_EQ(spoken[0], spoken[2]);
    EXPECT_EQ(spoken[1], spoken[3]);
    // Only the default bucket the short chunks need was loaded; the files of both options are present.
    EXPECT_TRUE(fs::exists(repo() / "VectorEstimatorVariants" / "VectorEstimator_L512_int4.mlmodelc"));
    EXPECT_TRUE(fs::exists(repo() / "VectorEstimatorVariants" / "VectorEstimator_int8.mlmodelc"));
    // Neither option uses this estimator, so it must not have been downloaded.
    EXPECT_FALSE(fs::exists(repo() / "VectorEstimator.mlmodelc"));
}

TEST_F(Supertonic3Hub, HalfPrecisionEstimatorAndRepeatableNoise) {
    const auto root = scratch.path() / "given";
    // One generator, seeded again before each synthesis.
    auto engine = std::make_shared<std::mt19937>(7);
    // The function shares `engine` with the test, which can thus rewind the noise between
    // syntheses without building another manager.
    Supertonic3Manager manager(root, platform::ComputeUnits::cpuOnly, Supertonic3VectorEstimator::fp16Dynamic(),
                               [engine] { return static_cast<float>((*engine)() >> 8) / 16777216.0f; }, singleThreaded);
    manager.initialize();
    const auto style = Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice::m5, root);
    auto speak = [&](Supertonic3Manager& speaker, std::optional<std::uint32_t> seed) {
        // Without a seed the shared generator is left alone; the manager built without a random
        // source does not use it.
        if (seed) engine->seed(*seed);
        return speaker.synthesize("Noise, then quiet.", "en", style, 4, 1.0f);
    };
    const auto result = speak(manager, 7);
    expectSpoken(manager, result, "en", 0.75);
    const auto& first = result.samples;
    // The same seed gives the same samples from the same manager, so no state of an earlier
    // synthesis leaks into a later one.
    EXPECT_EQ(speak(manager, 7).samples, first);
    EXPECT_NE(speak(manager, 8).samples, first);
    Supertonic3Manager unseeded(root, platform::ComputeUnits::cpuOnly, Supertonic3VectorEstimator::fp16Dynamic(), {},
                                singleThreaded);
    unseeded.initialize();
    EXPECT_NE(speak(unseeded, std::nullopt).samples, speak(unseeded, std::nullopt).samples);  // the kernel's source
    EXPECT_TRUE(fs::exists(root / "supertonic-3" / "VectorEstimator.mlmodelc" / "model.onnx"));
    EXPECT_FALSE(fs::exists(defaultRoot()));  // a given folder creates nothing under the default root

    // The WAV image as ffprobe reads it.
    const auto wav = AudioWAV::data(first, 44100, false);
    const auto file = scratch.path() / "noise.wav";
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before it is probed.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<long>(wav.size()));
    // Codec, sample rate, channels and number of samples: one 16-bit sample for each float.
    EXPECT_EQ(DuzudAdeve::testing::probeAudio(file), "pcm_s16le,44100,1," + std::to_string(first.size()));
}

TEST_F(Supertonic3Hub, CacheTestsRepairsAndOffline) {
    namespace Downloader = Supertonic3ResourceDownloader;
    // The default option's eight names make a complete folder: no listing, no file request.
    const auto folder = Downloader::ensureModels(std::nullopt, std::string("ane-int4"));
    EXPECT_EQ(folder, repo());
    // Counted after the first download, so a rise from here on means that a later call went back
    // to the hub.
    const auto listings = hub.listingRequests();
    EXPECT_EQ(requests("VectorEstimatorVariants/VectorEstimator_L128_int8.mlmodelc/model.onnx"), 0u);
    EXPECT_EQ(Downloader::ensureModels(std::nullopt, std::string("ane-int4")), folder);
    EXPECT_EQ(hub.listingRequests(), listings);
    // A folder complete for one option is not complete for another: the missing estimator makes
    // the downloader list the repository again.
    Downloader::ensureModels(std::nullopt, std::string("dyn-int8"));
    EXPECT_GT(hub.listingRequests(), listings);
    EXPECT_TRUE(fs::exists(folder / "VectorEstimatorVariants" / "VectorEstimator_int8.mlmodelc" / "model.onnx"));

    // A missing vocoder is fetched again; an empty bundle counts as present and then fails to load.
    fs::remove_all(folder / "Vocoder.mlmodelc");
    Supertonic3Manager manager;
    manager.initialize();
    // One request came from the first ensureModels and one from initialize, which downloads what
    // is missing before it loads.
    EXPECT_EQ(requests("Vocoder.mlmodelc/model.onnx"), 2u);
    fs::remove_all(folder / "Vocoder.mlmodelc");
    // Presence goes by the bundle's folder and not its contents, so nothing is fetched and the
    // fault appears at loading. The error then names the bundle.
    fs::create_directories(folder / "Vocoder.mlmodelc");
    Supertonic3Manager broken;
    const auto corrupted = caught([&] { broken.initialize(); });
    EXPECT_EQ(corrupted.kind(), Supertonic3Error::Kind::corruptedModel);
    EXPECT_EQ(corrupted.text(), "Vocoder.mlmodelc");
    // A failed initialize leaves the manager unavailable.
    EXPECT_FALSE(broken.isAvailable());

    // Offline, a missing file fails the download.
    ModelHub::setOfflineMode(true);
    const auto offline = caught([&] { Downloader::ensureModels(std::nullopt, std::nullopt); });
    // Offline mode is global and would outlast this test. The expected error is caught inside
    // `caught`, so this line is reached and the next download can use the hub.
    ModelHub::setOfflineMode(false);
    EXPECT_EQ(offline.kind(), Supertonic3Error::Kind::downloadFailed);
    Downloader::ensureModels(std::nullopt, std::string("fp16"));
    EXPECT_TRUE(fs::exists(folder / "VectorEstimator.mlmodelc" / "model.onnx"));
}

TEST_F(Supertonic3Hub, VoicesAreFetchedOneAtATime) {
    namespace Downloader = Supertonic3ResourceDownloader;
    const auto file = Downloader::downloadVoiceStyle(Supertonic3Voice::m2);
    EXPECT_EQ(file, repo() / "voice_styles" / "M2.json");
    EXPECT_EQ(requests("voice_styles/M2.json"), 1u);
    // Comparing the two truth values checks both sides at once: M2 must be there and each other
    // voice must not.
    for (auto voice : Supertonic3Voices::allCases) {
        EXPECT_EQ(fs::exists(repo() / Supertonic3Voices::fileName(voice)), voice == Supertonic3Voice::m2);
    }
    // Loading finds the file already on disk, so the request count below stays at one.
    EXPECT_EQ(Downloader::loadVoiceStyle(Supertonic3Voice::m2).name, "M2");
    EXPECT_EQ(requests("voice_styles/M2.json"), 1u);

    // A hub whose folder lacks the voice reports success and leaves nothing: the downloader says so.
    DuzudAdeve::testing::LocalHub other;
    ModelRegistry::setBaseURL(other.baseURL());
    // This repository exists and has a voice, but not the one asked for, so the listing succeeds
    // and matches nothing.
    other.addFile(remote, "voice_styles/F1.json", readFile(generated / "supertonic-3-coreml/voice_styles/F1.json"));
    EXPECT_STREQ(caught([&] { Downloader::downloadVoiceStyle(Supertonic3Voice::f4); }).what(),
                 "Supertonic3 download failed: voice F4 missing after download");
    // The voice that is there must not be fetched in place of the missing one.
    EXPECT_TRUE(other.fileRequests("voice_styles/F1.json").empty());
    // The second hub ends with this test, so the process-wide address must not be left pointing at
    // it.
    ModelRegistry::setBaseURL(hub.baseURL());
}

TEST_F(Supertonic3Hub, FrontDoorSpeaksByName) {
    auto synthesizer = makeSynthesizer({TtsBackend::supertonic3, "dyn-int4", std::nullopt, {}});
    synthesizer->initialize();
    SynthesisRequest request;
    // The blank line separates paragraphs, which become separate chunks although both would fit in
    // one.
    request.text = "Hello there.\n\nGood bye.";
    request.voice = "f1";
    // The seed belongs to the request, so speaking the same request twice restarts the noise and
    // gives equal samples, as checked below.
    request.seed = 3;
    request.steps = 2;
    request.silenceSeconds = 0.1f;
    const auto speech = synthesizer->speak(request);
    EXPECT_EQ(speech.sampleRate, 44100);
    // Copied into a map for lookup by name. A missing detail reads as an empty string and fails
    // the comparison.
    std::map<std::string, std::string> details(speech.details.begin(), speech.details.end());
    EXPECT_EQ(details["voice"], "F1");
    EXPECT_EQ(details["chunk 1"], "Hello there. (1.46 s)");
    EXPECT_EQ(details["chunk 2"], "Good bye. (1.25 s)");
    // "Hello there." has 12 characters and the encoding adds 9, giving 21 frames; "Good bye." has
    // 9 and gives 18. 21 * 3072 / 44100 is the 1.46 s reported above, and 18 frames are 1.25 s.
    // The requested 0.1 s of silence is 4410 samples, placed once between the two.
    EXPECT_EQ(speech.samples.size(), (21u + 18u) * frame + 4410u);
    EXPECT_EQ(synthesizer->speak(request).samples, speech.samples);
    request.language = "zh";
    EXPECT_THROW(synthesizer->speak(request), Supertonic3Error);
    // An unknown variant name is refused when the synthesizer is made, before initialize, while an
    // unsupported language is refused at speak.
    EXPECT_THROW(makeSynthesizer({TtsBackend::supertonic3, "ane-int5", std::nullopt, {}}), Supertonic3Error);
    EXPECT_EQ(synthesizerName(TtsBackend::supertonic3), "supertonic3");
    EXPECT_EQ(synthesizerBackend("supertonic3"), TtsBackend::supertonic3);
}
