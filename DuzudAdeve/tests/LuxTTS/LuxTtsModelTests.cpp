// The LuxTTS engine end to end: the generated repository served by the local hub, the models through
// ONNX Runtime, espeak-ng prompts decoded by the audio converter, and the audio read back by the tone
// reader frame by frame.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsManager.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsSolver.h"
#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsManagerInternals.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsResourceDownloader.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/testing/ToneReader.h"
#include "DuzudAdeve/tests/LuxTTS/LuxTtsTestSupport.h"

using namespace DuzudAdeve;
using DuzudAdeve::luxtts_testing::caught;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

const fs::path generated = LUXTTS_TEST_MODELS;
const std::string remote = "VirelInference/luxtts-coreml";
const std::string promptPhones = "\u00f0\u026as \u026az ma\u026a v\u02c8\u0254\u026as.";
const std::string sentencePhones = "h\u02c8\u025blo\u028a, w\u02c8\u025c\u02d0ld.";

// Serves the generated repository from a local hub. GoogleTest builds a new fixture for each test,
// so each one starts with an empty scratch folder and a hub of its own, and the base URL has to be
// set again every time.
class LuxTtsHub : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        const auto folder = generated / "luxtts-coreml";
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // Folders are skipped, and files are registered under their path relative to the
            // repository root, which is the path the downloader asks for.
            if (entry.is_regular_file())
                hub.addFile(remote, fs::relative(entry.path(), folder).string(), readFile(entry.path()));
        }
    }
    // Counts the requests the hub has seen for one file. Comparing the count before and after a
    // call tells a download from a use of the cache.
    std::size_t requests(const std::string& path) { return hub.fileRequests(path).size(); }
    fs::path prompt(const char* name) const { return generated / "prompts" / name; }

    DuzudAdeve::testing::LocalHub hub;
    ScratchFolder scratch{"luxtts-hub"};
};

// The token each voiced frame should carry: the prompt's and the text's ids aligned over the features,
// the rest on the pad (id 0).
std::vector<int> expectedFrames(const std::vector<std::int64_t>& promptIds, const std::vector<std::int64_t>& textIds,
                                const LuxTtsSynthesisResult& result) {
    // Prompt ids come first because the features begin with the prompt's frames; swapped, each
    // slot would point at the wrong token.
    std::vector<std::int64_t> ids(promptIds);
    ids.insert(ids.end(), textIds.begin(), textIds.end());
    const auto index = LuxTtsSolver::tokensIndex(static_cast<std::int64_t>(ids.size()), result.featuresLength);
    std::vector<int> frames;
    // The audio is one frame shorter than the generated features, so 100 generated frames give 99
    // entries here.
    for (int j = 0; j + 1 < result.generatedFrames; ++j) {
        // The index covers prompt and speech together, while the audio holds only the speech, so
        // reading starts after the prompt's frames.
        const auto slot = index[static_cast<std::size_t>(result.promptFrames + j)];
        // A slot at or past the end of the ids stands for padding; the test also keeps the lookup
        // inside the vector.
        frames.push_back(slot < static_cast<std::int64_t>(ids.size()) ? static_cast<int>(ids[static_cast<std::size_t>(slot)])
                                                                     : 0);
    }
    return frames;
}

// Reads the tones back and repeats each symbol for the length of its run, so that symbol 4 held
// for 3 frames gives 4, 4, 4. That is the shape of expectedFrames, and the two can be compared
// directly.
std::vector<int> spokenFrames(const std::vector<float>& samples) {
    const DuzudAdeve::testing::ToneSpelling spelling{48000, 512, 93.75, 5};
    std::vector<int> frames;
    for (const auto& run : DuzudAdeve::testing::readTones(samples, spelling)) frames.insert(frames.end(), run.frames, run.symbol);
    return frames;
}

}  // namespace

// A variant brings its own encoder and decoder folder plus the shared vocoders and tables; the
// folder of the other variant stays on the hub.
TEST_F(LuxTtsHub, LuxTtsResourceDownloaderFetchesOnlyAnIncompleteRepository) {
    const auto folder = LuxTtsResourceDownloader::ensureModels(scratch.path(), "gpu");
    EXPECT_EQ(folder, scratch.path() / "luxtts");
    for (const char* file : {"gpu/TextEncoder.mlmodelc/model.onnx", "gpu/FmDecoder.mlmodelc/model.onnx",
                             "vocoder/Vocoder282.mlmodelc/model.onnx", "vocoder/Vocoder555.mlmodelc/model.onnx",
                             "tokens.txt", "config.json"}) {
        EXPECT_TRUE(fs::exists(folder / file)) << file;
    }
    EXPECT_FALSE(fs::exists(folder / "ane"));
    const auto before = requests("tokens.txt");
    LuxTtsResourceDownloader::ensureModels(scratch.path(), "gpu");
    EXPECT_EQ(requests("tokens.txt"), before);
    // A file nobody reads still makes the repository incomplete.
    fs::remove(folder / "config.json");
    const auto configBefore = requests("config.json");
    LuxTtsResourceDownloader::ensureModels(scratch.path(), "gpu");
    EXPECT_GT(requests("config.json"), configBefore);
    EXPECT_TRUE(fs::exists(folder / "config.json"));

    // The hub has no folder of this name, and that surfaces as a LuxTTS error, not as an empty
    // result.
    const auto failed = caught([&] { LuxTtsResourceDownloader::ensureModels(scratch.path(), "missing"); });
    EXPECT_EQ(failed.kind(), LuxTtsError::Kind::downloadFailed);
}

TEST_F(LuxTtsHub, LuxTtsManagerSpeaksPhonemesInThePromptsVoice) {
    LuxTtsManager manager(scratch.path(), "gpu");
    manager.initialize();
    // Taken after initialize, which is what makes the store available. The expected ids thus come
    // from the same tokenizer that the manager uses.
    const auto tokenizer = LuxTtsManagerInternals::store(manager)->tokenizer();
    const auto promptIds = tokenizer->tokenIds(promptPhones);
    const auto textIds = tokenizer->tokenIds(sentencePhones);
    const auto result = manager.synthesizePhonemes(sentencePhones, prompt("prompt.wav"), promptPhones, 1.0f, 7);
    EXPECT_EQ(result.sampleRate, 48000);
    EXPECT_EQ(result.featuresLength, result.promptFrames + result.generatedFrames);
    // Each frame is 512 samples, with one frame fewer than was generated; expectedFrames leaves
    // out the same last frame.
    EXPECT_EQ(result.samples.size(), static_cast<std::size_t>(result.generatedFrames - 1) * 512);
    const auto spoken = spokenFrames(result.samples);
    EXPECT_EQ(spoken, expectedFrames(promptIds, textIds, result));

    // The same recording at 48 kHz in two channels and another container is the same prompt.
    const auto fromFlac = manager.synthesizePhonemes(sentencePhones, prompt("prompt.flac"), promptPhones, 1.0f, 7);
    EXPECT_EQ(fromFlac.promptFrames, result.promptFrames);
    // Compared as tokens per frame and not as samples, so small differences from decoding and
    // resampling do not matter.
    EXPECT_EQ(spokenFrames(fromFlac.samples), spoken);

    // The WAV as ffprobe reads it.
    const auto wav = AudioWAV::data(result.samples, result.sampleRate, false);
    const auto file = scratch.path() / "lux.wav";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the probe opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<long>(wav.size()));
    EXPECT_EQ(DuzudAdeve::testing::probeAudio(file), "pcm_s16le,48000,1," + std::to_string(result.samples.size()));
}

TEST_F(LuxTtsHub, LuxTtsManagerSpeaksTextThroughItsOwnPhonemizer) {
    LuxTtsManager manager(scratch.path(), "gpu");
    // The prompt file exists and the text is plain, so the missing initialize is the only thing
    // left to refuse. The phonemizer, by contrast, is available before it.
    EXPECT_EQ(caught([&] { manager.synthesize("Hello.", prompt("prompt.wav"), "This is my voice."); }).kind(),
              LuxTtsError::Kind::notInitialized);
    const auto g2p = manager.englishG2p();
    EXPECT_EQ(manager.englishG2p(), g2p);  // made once
    manager.initialize();
    const auto tokenizer = LuxTtsManagerInternals::store(manager)->tokenizer();
    const std::string text = "It costs $5.50, that's 2/3 of the price.";
    const auto phonemes = g2p->phonemize(text);
    // "$5.50" and "2/3" are said: five dollars, fifty cents ... two third.
    EXPECT_NE(phonemes.find("f\u02c8a\u026av d\u02c8\u0251\u02d0l\u025az, f\u02c8\u026afti"), std::string::npos)
        << phonemes;
    EXPECT_NE(phonemes.find("\u03b8\u02c8\u025c\u02d0d"), std::string::npos) << phonemes;
    const auto textIds = tokenizer->tokenIds(phonemes);
    // The transcript of the prompt goes through the same phonemizer as the text, as synthesize
    // does with it; otherwise the frames below would not line up.
    const auto promptIds = tokenizer->tokenIds(g2p->phonemize("This is my voice."));
    const auto result = manager.synthesize(text, prompt("prompt.wav"), "This is my voice.", 1.0f, 3);
    EXPECT_EQ(spokenFrames(result.samples), expectedFrames(promptIds, textIds, result));
    manager.cleanup();
    EXPECT_EQ(manager.englishG2p(), g2p);  // kept across cleanup
}

TEST_F(LuxTtsHub, LuxTtsManagerGoesThroughItsStatesAndRefusesBadRequests) {
    LuxTtsManager manager(scratch.path(), "gpu");
    EXPECT_FALSE(manager.isAvailable());
    // The file does not exist, yet the error is about the state: readiness is checked before the
    // prompt is opened.
    const auto early = caught([&] { manager.synthesizeTokenIds({1, 2}, scratch.path() / "absent.wav", {1, 2}); });
    EXPECT_EQ(early.kind(), LuxTtsError::Kind::notInitialized);
    EXPECT_EQ(caught([&] { manager.synthesizePhonemes("a", prompt("prompt.wav"), "a"); }).kind(),
              LuxTtsError::Kind::notInitialized);

    manager.initialize();
    EXPECT_TRUE(manager.isAvailable());
    const auto store = LuxTtsManagerInternals::store(manager);
    manager.initialize();  // ready: the same store
    EXPECT_EQ(LuxTtsManagerInternals::store(manager), store);
    const auto tokenizer = store->tokenizer();
    const auto promptIds = tokenizer->tokenIds(promptPhones);
    const auto textIds = tokenizer->tokenIds(sentencePhones);

    // Six seconds are heard as five.
    const auto fromLong = manager.synthesizeTokenIds(textIds, prompt("long.wav"), promptIds, 1.0f, 7);
    // At 48000 / 512 = 93.75 frames a second, five seconds come to 468.75, counted as 469. All six
    // seconds would give more than 560.
    EXPECT_EQ(fromLong.promptFrames, 469);
    EXPECT_EQ(spokenFrames(fromLong.samples), expectedFrames(promptIds, textIds, fromLong));

    const auto missing = caught([&] { manager.synthesizeTokenIds(textIds, scratch.path() / "none.wav", promptIds); });
    EXPECT_EQ(missing.kind(), LuxTtsError::Kind::invalidPromptAudio);
    // Only the start of the message is fixed, with the path in it; the reason after the colon
    // comes from the loader.
    EXPECT_EQ(missing.text().rfind("cannot load " + (scratch.path() / "none.wav").string() + ": ", 0), 0u);
    // The snowman has no token and is dropped without an error of its own, leaving an empty list.
    // The text is empty as well, so the message also shows that the prompt is checked first.
    EXPECT_EQ(caught([&] { manager.synthesizePhonemes("", prompt("prompt.wav"), "\u2603"); }).text(),
              "prompt produced no tokens");
    EXPECT_EQ(caught([&] { manager.synthesizePhonemes("\u2603", prompt("prompt.wav"), promptPhones); }).text(),
              "text produced no tokens");
    EXPECT_EQ(caught([&] { manager.synthesizePhonemes(sentencePhones, prompt("silent.wav"), promptPhones); }).text(),
              "prompt audio is silent");

    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    // Cleanup empties the store itself: a handle taken earlier still exists but no longer gives
    // out models.
    EXPECT_EQ(caught([&] { store->textEncoder(); }).kind(), LuxTtsError::Kind::notInitialized);
    EXPECT_EQ(caught([&] { manager.synthesizeTokenIds(textIds, prompt("prompt.wav"), promptIds); }).kind(),
              LuxTtsError::Kind::notInitialized);
    const auto before = requests("tokens.txt");
    manager.initialize();  // a new store over the complete cache: no request
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_NE(LuxTtsManagerInternals::store(manager), store);
    EXPECT_EQ(requests("tokens.txt"), before);
}

TEST_F(LuxTtsHub, LuxTtsManagerStandsBehindTheSynthesizerFrontDoor) {
    EXPECT_EQ(synthesizerName(TtsBackend::luxtts), "luxtts");
    EXPECT_EQ(synthesizerBackend("luxtts"), TtsBackend::luxtts);
    // Takes the "ane" variant, where the tests above use "gpu", so the choice is seen to reach the
    // download folder.
    SynthesizerOptions options{TtsBackend::luxtts, "ane", scratch.path()};
    auto synthesizer = makeSynthesizer(options);
    synthesizer->initialize();
    EXPECT_TRUE(fs::exists(scratch.path() / "luxtts" / "ane" / "FmDecoder.mlmodelc" / "model.onnx"));
    SynthesisRequest request;
    request.text = sentencePhones;
    // The flag holds for the reference text too: both strings skip the phonemizer and come back
    // unchanged in the details below.
    request.textIsPhonemes = true;
    request.referenceAudio = prompt("prompt.wav");
    request.referenceText = promptPhones;
    const auto speech = synthesizer->speak(request);
    EXPECT_EQ(speech.sampleRate, 48000);
    // Gathered into a map for lookup by name; at() throws when a detail is missing, which fails
    // the test.
    std::map<std::string, std::string> details(speech.details.begin(), speech.details.end());
    EXPECT_EQ(details.at("phonemes"), sentencePhones);
    EXPECT_EQ(details.at("prompt phonemes"), promptPhones);
    // The short sentence fits the smaller of the two vocoder sizes, 282 and 555.
    EXPECT_EQ(details.at("bucket frames"), "282");
    EXPECT_EQ(std::stoul(details.at("generated frames")) - 1, speech.samples.size() / 512);

    options.variant = "../elsewhere";
    // A variant that would lead out of the models folder is refused when the synthesizer is made,
    // before anything is initialized.
    EXPECT_EQ(caught([&] { makeSynthesizer(options); }).kind(), LuxTtsError::Kind::modelFileNotFound);
}
