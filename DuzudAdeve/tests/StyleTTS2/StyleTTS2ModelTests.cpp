// The reference-voice engine end to end: the generated repositories served by the local hub, the eight
// models, the G2P model and the lexicon through ONNX Runtime, an espeak-ng reference, and the audio read
// back by the tone reader (symbols, frame counts and the one-frame delay).
#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/JsonLibrary.h"

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Manager.h"
#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2ManagerInternals.h"
#include "DuzudAdeve/src/TTS/StyleTTS2TextCleaner.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/testing/ToneReader.h"
#include "DuzudAdeve/tests/StyleTTS2/StyleTTS2TestSupport.h"

using namespace DuzudAdeve;
using DuzudAdeve::styletts2_testing::caught;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// The folder comes from a macro that the build has to define; the repositories and the reference
// recordings are both read from it.
const fs::path generated = STYLETTS2_TEST_MODELS;
const std::string styleRemote = "VirelInference/StyleTTS-2-coreml";
const std::string kokoroRemote = "VirelInference/kokoro-82m-coreml";
// Ids wrap at this value when they are turned into tones. The frame count is taken from the full
// id, before the wrap.
constexpr int modulus = 140;

// The runtime on one thread: the generated models are too small for a pool, whose idle workers spin.
std::shared_ptr<platform::NeuralModel> singleThreaded(const fs::path& bundle, platform::ModelConfiguration configuration) {
    configuration.intraOpThreads = 1;
    return platform::loadModel(bundle, configuration);
}

// The runs the audio must show: each id for 1 + id % 3 frames, every frame carrying the id of the frame
// before it (the first frame its own).
std::vector<DuzudAdeve::testing::ToneRun> expectedRuns(const std::vector<std::int32_t>& ids) {
    // For {50, 83, 54} the frame counts are 3, 3 and 1, so the frames are 50 50 50 83 83 83 54.
    // The delay turns them into 50 50 50 50 83 83 83: the first id is heard one frame longer and a
    // last id of one frame is not heard at all. The list of ids must not be empty, since the first
    // frame is read to fill the gap.
    std::vector<std::int32_t> frames;
    for (auto id : ids) frames.insert(frames.end(), static_cast<std::size_t>(1 + id % 3), id % modulus);
    frames.insert(frames.begin(), frames.front());
    // Dropping the last frame makes up for the one inserted in front, so the total length, and
    // with it the expected sample count, stays the same.
    frames.pop_back();
    std::vector<std::int32_t> ones(frames.size(), 1);
    return DuzudAdeve::testing::toneRuns(frames, ones);
}

// Amplitudes are set to zero because they follow the reference voice; what is left to compare is
// which symbol sounds and for how long. The reader gets the output's 24 kHz rate and its 300
// samples per frame.
std::vector<DuzudAdeve::testing::ToneRun> spoken(const std::vector<float>& samples) {
    auto runs = DuzudAdeve::testing::readTones(samples, {24000, 300, 80, 5});
    for (auto& run : runs) run.amplitude = 0;
    return runs;
}

// Each test gets its own hub serving both repositories and its own cache folder, so request counts
// start from zero and no download of an earlier test is found on disk. Tests can therefore assert
// exact numbers of requests.
class StyleTTS2Hub : public ::testing::Test {
protected:
    void SetUp() override { serve(); }
    void serve(const std::set<std::string>& leaving = {}) {
        // The registry's base URL is static and outlives a test, so it is set again for every one;
        // a test further down leaves a malformed address behind.
        ModelRegistry::setBaseURL(hub.baseURL());
        for (const auto& [remote, folder] : {std::pair{styleRemote, generated / "StyleTTS-2-coreml"},
                                             std::pair{kokoroRemote, generated / "kokoro-82m-coreml"}}) {
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                const auto path = fs::relative(entry.path(), folder).string();
                // The recursive walk also yields directories, which cannot be served. Paths in the
                // exclusion set are relative to the repository folder and apply to both
                // repositories alike.
                if (entry.is_regular_file() && !leaving.contains(path)) hub.addFile(remote, path, readFile(entry.path()));
            }
        }
    }
    // This has to agree with the folder the library derives from XDG_CACHE_HOME; several tests
    // place or remove files here to steer what the library finds.
    fs::path defaultRoot() const { return scratch.path() / "cache" / "duzudadeve" / "Models"; }
    std::size_t requests(const std::string& path) { return hub.fileRequests(path).size(); }
    // No folder is given, so everything lands under defaultRoot(). The manager comes back
    // initialized, which means the downloads have been made and counted by the hub by the time a
    // test sees it.
    std::unique_ptr<StyleTTS2Manager> ready() {
        auto manager = std::make_unique<StyleTTS2Manager>(std::nullopt, platform::ComputeUnits::cpuOnly, singleThreaded);
        manager->initialize();
        return manager;
    }

    DuzudAdeve::testing::LocalHub hub;
    ScratchFolder scratch{"styletts2-hub"};
    // This member reads the scratch folder's path while it is being constructed, so it must stay
    // declared after it. Destruction runs in reverse, so the variable's guard goes before the
    // folder does.
    DuzudAdeve::testing::ScopedEnv cache{"XDG_CACHE_HOME", (scratch.path() / "cache").c_str()};
};

}  // namespace

TEST_F(StyleTTS2Hub, SpeaksASentenceInItsSymbolsWithTheirFramesAndTheDelay) {
    // Constructed but never initialized: the call must fail with a message that names the missing
    // step, before any model or file is needed.
    StyleTTS2Manager notYet;
    EXPECT_STREQ(caught([&] { notYet.synthesize("Hello.", generated / "speech.wav", 0.3f, 0.7f, 1); }).what(),
                 "StyleTTS2 manager has not been initialized. Call initialize() first.");

    auto manager = ready();
    EXPECT_EQ(requests("iteration_3/compiled/text_encoder_fp16.mlmodelc/model.onnx"), 1u);
    EXPECT_EQ(requests("us_lexicon_cache.json"), 1u);
    EXPECT_EQ(requests("G2PEncoder.mlmodelc/model.onnx"), 1u);
    EXPECT_TRUE(fs::exists(defaultRoot() / "kokoro" / "us_lexicon_cache.json"));
    // The store pointer is kept so that the second initialize() can be shown to reuse it; a reload
    // would put a different store in its place.
    const auto store = StyleTTS2ManagerInternals::store(*manager);
    manager->initialize();  // ready: nothing again
    EXPECT_EQ(StyleTTS2ManagerInternals::store(*manager), store);

    const std::string text = "The NASA launch is at dawn, isn't it?";
    const auto phonemizer = StyleTTS2ManagerInternals::phonemizer(*manager);
    ASSERT_TRUE(phonemizer);
    // The ids come from the manager's own phonemizer, so the expected runs follow from the tokens
    // really spoken and need no fixed list that a lexicon change would break.
    const auto ids = phonemizer->encode(text);
    const auto samples = manager->synthesize(text, generated / "speech.wav", 0.3f, 0.7f, 4);
    const auto runs = expectedRuns(ids);
    int frames = 0;
    for (auto id : ids) frames += 1 + id % 3;
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(frames) * 300);  // the decoder's 50 extra samples trimmed
    EXPECT_EQ(spoken(samples), runs);

    // The same seed gives the same samples; the FLAC copy of the reference (44.1 kHz stereo) the same voice.
    EXPECT_EQ(manager->synthesize(text, generated / "speech.wav", 0.3f, 0.7f, 4), samples);
    const auto fromFlac = manager->synthesize(text, generated / "speech.flac", 0.3f, 0.7f, 4);
    ASSERT_EQ(fromFlac.size(), samples.size());
    // The loudest sample of the first 300, that is of the first frame, serves as the measure of
    // the voice, since the models let the reference set the amplitude. The audio must hold at
    // least one frame.
    const auto level = [](const std::vector<float>& s) { return *std::max_element(s.begin(), s.begin() + 300); };
    // Resampled from two rates, the empty top bands' log energies differ a little: the level within 3 %.
    EXPECT_NEAR(level(fromFlac), level(samples), 0.03 * level(samples));
    EXPECT_EQ(spoken(fromFlac), runs);
    const auto melOfSpeech = manager->referenceMel(generated / "speech.wav");
    // The mel is a flat array with 80 values per frame, returned together with its frame count, so
    // the two must agree.
    EXPECT_EQ(melOfSpeech.second, static_cast<int>(melOfSpeech.first.size() / 80));
    // The frame count is the integer quotient of the 24-kHz length by 300, plus one: 24000 samples
    // would give 81 frames. The plus one is also why a reference shorter than 300 samples still
    // has a frame.
    EXPECT_EQ(melOfSpeech.second, static_cast<int>(AudioConverter(24000, false).resampleAudioFile(generated / "speech.wav").size()) / 300 + 1);

    // Token ids go as they are (no pad); a phoneme string gets one.
    const std::vector<std::int32_t> direct{50, 83, 54};
    EXPECT_EQ(spoken(manager->synthesize(direct, generated / "speech.wav", 0.3f, 0.7f, 4)), expectedRuns(direct));
    const auto ipa = manager->synthesizeIPA("h\u0259l", generated / "speech.wav", 0.3f, 0.7f, 4);
    // The pad, id 0, takes one frame of its own in front. With the delay it is heard for two, then
    // 50 and 83 for three each, and the single frame of 54 falls off the end.
    EXPECT_EQ(spoken(ipa), expectedRuns({0, 50, 83, 54}));

    // A very short reference still gives one frame; a file that is no audio names why.
    EXPECT_FALSE(manager->synthesize(direct, generated / "short.wav", 0.3f, 0.7f, 4).empty());
    const auto notAudio = caught([&] { manager->synthesize(direct, generated / "tones.json", 0.3f, 0.7f, 4); });
    EXPECT_EQ(notAudio.kind(), StyleTTS2Error::Kind::unsupportedReferenceAudio);

    // After cleanup each way in, text, phonemes, token ids and the reference mel, must report the
    // same error as a manager that was never initialized.
    manager->cleanup();
    EXPECT_FALSE(manager->isAvailable());
    EXPECT_EQ(caught([&] { manager->synthesize(text, generated / "speech.wav", 0.3f, 0.7f, 4); }).kind(),
              StyleTTS2Error::Kind::notInitialized);
    EXPECT_EQ(caught([&] { manager->synthesizeIPA("a", generated / "speech.wav", 0.3f, 0.7f, 4); }).kind(),
              StyleTTS2Error::Kind::notInitialized);
    EXPECT_EQ(caught([&] { manager->synthesize(direct, generated / "speech.wav", 0.3f, 0.7f, 4); }).kind(),
              StyleTTS2Error::Kind::notInitialized);
    EXPECT_EQ(caught([&] { manager->referenceMel(generated / "speech.wav"); }).kind(),
              StyleTTS2Error::Kind::notInitialized);
}

TEST_F(StyleTTS2Hub, LongTextsGoInChunksAndFetchTheirBucketOnce) {
    auto manager = ready();
    // The sentence has 24 characters, so the loop stops after thirteen copies at 312, enough to
    // need more than one chunk.
    std::string text;
    while (text.size() < 300) text += "Hello there, my friend. ";
    StyleTTS2ManagerInternals::Report report;
    const auto samples =
        StyleTTS2ManagerInternals::synthesizeText(*manager, text, generated / "speech.wav", 0.3f, 0.7f, 9, report);
    ASSERT_GE(report.chunks.size(), 2u);
    int frames = 0;
    for (const auto& chunk : report.chunks) {
        // 256 is the largest bucket; a chunk above it could not be synthesized at all, so the
        // splitter has to stay within it.
        EXPECT_LE(chunk.tokens, 256);
        frames += chunk.frames;
    }
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(frames) * 300);  // chunks follow each other directly
    bool bucketed = false;
    // More than 57 tokens do not fit the default model. Without such a chunk the request counts
    // below would have nothing to measure.
    for (const auto& chunk : report.chunks) bucketed = bucketed || chunk.tokens > 57;
    EXPECT_TRUE(bucketed);
    // The same text needs the same buckets again, so a bucket fetched per call and not per store
    // would raise the counts checked next.
    StyleTTS2ManagerInternals::synthesizeText(*manager, text, generated / "speech.wav", 0.3f, 0.7f, 9, report);
    std::size_t bucketRequests = 0;
    // A bucket's BERT file stands for the whole bucket in the count, since it is requested once
    // whenever the bucket is fetched.
    for (int t : {64, 128, 256}) {
        bucketRequests += requests("iteration_3/compiled/bert_fp16_t" + std::to_string(t) + ".mlmodelc/model.onnx");
    }
    EXPECT_GE(bucketRequests, 1u);
    EXPECT_LE(bucketRequests, 3u);  // one per bucket used, never again

    // The same phonemes as one phoneme string overflow every bucket.
    const auto phonemes = StyleTTS2ManagerInternals::phonemizer(*manager)->phonemize(text);
    // This guards the premise of the next check. Text is split into chunks that fit, but a phoneme
    // string is taken as one sequence, so it has to be longer than the largest bucket by itself.
    ASSERT_GT(StyleTTS2TextCleaner::encode(phonemes, true).size(), 256u);
    EXPECT_EQ(caught([&] { manager->synthesizeIPA(phonemes, generated / "speech.wav", 0.3f, 0.7f, 9); }).kind(),
              StyleTTS2Error::Kind::noBucketAvailable);
}

TEST_F(StyleTTS2Hub, AnUnreadableLexiconLeavesTheG2PModelWhileAFailedFetchFails) {
    {
        // The broken file is written before the manager starts, so it counts as present and the
        // failure arises in parsing it, not in fetching it.
        DuzudAdeve::testing::writeFile(defaultRoot() / "kokoro" / "us_lexicon_cache.json", "{ not json");
        // The capture must exist before ready(), because the lexicon is loaded, and the warning
        // logged, during initialize().
        DuzudAdeve::testing::LogCapture log;
        auto manager = ready();
        EXPECT_TRUE(log.contains("Lexicon cache load failed ("));
        EXPECT_TRUE(log.contains("falling back to G2P-only path"));
        // Every word now comes from the G2P model: it still speaks.
        EXPECT_FALSE(manager->synthesize("bad cab", generated / "speech.wav", 0.3f, 0.7f, 1).empty());
    }
    // The broken copy has to go first: a file on disk prevents the fetch, and the injected fault
    // would never be met.
    fs::remove(defaultRoot() / "kokoro" / "us_lexicon_cache.json");
    hub.inject("us_lexicon_cache.json", DuzudAdeve::testing::LocalHub::Fault::notFound);
    StyleTTS2Manager manager(std::nullopt, platform::ComputeUnits::cpuOnly, singleThreaded);
    const auto error = caught([&] { manager.initialize(); });
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::downloadFailed);
    // A position of 0 from rfind with a start of 0 means the text begins with this prefix, so the
    // error names the file that failed ahead of the reason.
    EXPECT_EQ(error.text().rfind("us_lexicon_cache.json: ", 0), 0u) << error.text();
    // A failed initialize() must not leave a half-ready manager that claims to be available.
    EXPECT_FALSE(manager.isAvailable());
}

TEST_F(StyleTTS2Hub, DownloadsCheckTheDiskFirst) {
    // A root passed by the caller replaces the cache folder for the models, which then sit in a
    // subfolder of it.
    const auto given = scratch.path() / "given";
    const auto folder = StyleTTS2ResourceDownloader::ensureDefaultModels(given);
    EXPECT_EQ(folder, given / "styletts2");
    EXPECT_EQ(requests("iteration_3/compiled/bert_fp16.mlmodelc/model.onnx"), 1u);
    // All present: no request. One missing: the whole default set again, no bucket.
    StyleTTS2ResourceDownloader::ensureDefaultModels(given);
    EXPECT_EQ(requests("iteration_3/compiled/bert_fp16.mlmodelc/model.onnx"), 1u);
    fs::remove_all(folder / "decoder_pre_fp16.mlmodelc");
    StyleTTS2ResourceDownloader::ensureDefaultModels(given);
    EXPECT_EQ(requests("iteration_3/compiled/decoder_pre_fp16.mlmodelc/model.onnx"), 2u);
    EXPECT_EQ(requests("iteration_3/compiled/bert_fp16_t64.mlmodelc/model.onnx"), 0u);

    // ensureBucket takes an exact bucket size and does not round up: 100 lies between 64 and 128
    // and is refused, with the number carried in the error.
    EXPECT_EQ(caught([&] { StyleTTS2ResourceDownloader::ensureBucket(100, folder); }).count(), 100);
    StyleTTS2ResourceDownloader::ensureBucket(64, folder);
    EXPECT_TRUE(fs::exists(folder / "bert_fp16_t64.mlmodelc" / "model.onnx"));
    // A bucket consists of two bundles, BERT and the sampler, and is complete only when both are
    // on disk.
    EXPECT_TRUE(fs::exists(folder / "fused_diffusion_sampler_fp16_t64.mlmodelc" / "model.onnx"));
    // Only one of the two bundles is removed, which is enough to make the bucket incomplete and
    // have it fetched again; the call after that finds it whole and asks for nothing.
    fs::remove_all(folder / "bert_fp16_t64.mlmodelc");
    StyleTTS2ResourceDownloader::ensureBucket(64, folder);
    EXPECT_EQ(requests("iteration_3/compiled/bert_fp16_t64.mlmodelc/model.onnx"), 2u);
    StyleTTS2ResourceDownloader::ensureBucket(64, folder);
    EXPECT_EQ(requests("iteration_3/compiled/bert_fp16_t64.mlmodelc/model.onnx"), 2u);

    // The front end's files go where the shared G2P model reads them, whatever folder was given.
    StyleTTS2ResourceDownloader::ensureG2PAssets(given);
    EXPECT_TRUE(fs::exists(defaultRoot() / "kokoro" / "G2PDecoder.mlmodelc" / "model.onnx"));
    EXPECT_FALSE(fs::exists(given / "kokoro"));
    StyleTTS2ResourceDownloader::ensureG2PAssets(given);
    EXPECT_EQ(requests("G2PDecoder.mlmodelc/model.onnx"), 1u);
    // The result is the folder that holds the lexicon, not the path of the file itself.
    EXPECT_EQ(StyleTTS2ResourceDownloader::ensureLexiconCache(), defaultRoot() / "kokoro");

    ModelRegistry::setBaseURL("http://[broken");
    // With the file still on disk no download would be tried, and the malformed address would go
    // unnoticed.
    fs::remove(defaultRoot() / "kokoro" / "us_lexicon_cache.json");
    const auto invalid = caught([] { StyleTTS2ResourceDownloader::ensureLexiconCache(); });
    EXPECT_EQ(invalid.text().rfind("us_lexicon_cache.json: ", 0), 0u) << invalid.text();
}

TEST_F(StyleTTS2Hub, TheFrontDoorWritesA24kHzFile) {
    SynthesizerOptions options;
    options.backend = TtsBackend::styletts2;
    auto synthesizer = makeSynthesizer(options);
    synthesizer->initialize();
    SynthesisRequest request;
    request.text = "my voice";
    request.referenceAudio = generated / "speech.wav";
    request.seed = 4;
    const auto speech = synthesizer->speak(request);
    EXPECT_EQ(speech.sampleRate, 24000);
    // The size is asserted, not just expected, because the entries read next would lie past the
    // end of a shorter list.
    ASSERT_GE(speech.details.size(), 3u);
    EXPECT_EQ(speech.details[0].first, "phonemes");
    // The short text fits one chunk, so the count is known exactly, unlike the phonemes, whose key
    // alone is checked.
    EXPECT_EQ(speech.details[1], (std::pair<std::string, std::string>{"chunks", "1"}));
    const auto wav = AudioWAV::data(speech.samples, speech.sampleRate, false);
    const auto file = scratch.path() / "s2.wav";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the probe reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                static_cast<std::streamsize>(wav.size()));
    // The probe's answer gives codec, rate, channel count and samples per channel, so one string
    // shows that the header agrees with the audio: 16-bit mono at 24 kHz and nothing lost.
    EXPECT_EQ(DuzudAdeve::testing::probeAudio(file),
              "pcm_s16le,24000,1," + std::to_string(speech.samples.size()));
    // NaN fails every ordered comparison, so a plain range test can let it through; the request
    // must be refused with an error that names the setting.
    request.styleAlpha = NAN;
    EXPECT_EQ(caught([&] { synthesizer->speak(request); }).text(), "style_blend");
}
