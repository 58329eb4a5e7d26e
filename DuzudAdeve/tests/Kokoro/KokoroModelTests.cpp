// The Kokoro engine end to end: the generated repository served by the local hub, the real front ends,
// the stages through ONNX Runtime, and the audio read back by the tone reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "DuzudAdeve/ModelHub/AssetDownloader.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneManager.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/TTS/TTSError.h"
#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneModelCacheMigration.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneResourceDownloader.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneVocab.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/testing/ToneReader.h"
#include "DuzudAdeve/tests/Kokoro/KokoroTestSupport.h"

using namespace DuzudAdeve;
using DuzudAdeve::kokoro_testing::caught;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

const fs::path generated = KOKORO_TEST_MODELS;
const std::string remote = "VirelInference/kokoro-82m-coreml";

// Serves the generated repository and points the synthesizers' cache at a scratch folder.
class KokoroHub : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        const auto folder = generated / "kokoro-82m-coreml";
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file())
                hub.addFile(remote, fs::relative(entry.path(), folder).string(), readFile(entry.path()));
        }
        const char* old = std::getenv("XDG_CACHE_HOME");
        if (old) saved = old;
        ::setenv("XDG_CACHE_HOME", (scratch.path() / "cache").c_str(), 1);
    }
    void TearDown() override {
        if (saved) {
            ::setenv("XDG_CACHE_HOME", saved->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
    }
    fs::path models() const { return scratch.path() / "cache" / "duzudadeve" / "Models"; }
    std::size_t requests(const std::string& path) { return hub.fileRequests(path).size(); }

    DuzudAdeve::testing::LocalHub hub;
    ScratchFolder scratch{"kokoro-hub"};
    std::optional<std::string> saved;
};

// The downloader's info lines while it lives (they reach neither the console nor a file otherwise).
class DownloaderLines {
public:
    DownloaderLines()
        : saved_(KokoroAneResourceDownloader::setLogger(AppLogger("KokoroAneResourceDownloader")
                                                            .withSink([this](AppLogger::Level level, std::string_view line) {
                                                                std::lock_guard guard(lock_);
                                                                if (level == AppLogger::Level::info) lines_.emplace_back(line);
                                                            }))) {}
    ~DownloaderLines() { KokoroAneResourceDownloader::setLogger(saved_); }
    DownloaderLines(const DownloaderLines&) = delete;
    DownloaderLines& operator=(const DownloaderLines&) = delete;

    // The lines so far, and none after.
    std::vector<std::string> take() {
        std::lock_guard guard(lock_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
    AppLogger saved_;
};

// The runs the chain carried, as the tone reader should find them in the audio.
void expectSpelled(const KokoroAneSynthesisResult& result) {
    const auto runs = DuzudAdeve::testing::readTones(result.samples);
    const auto expected = DuzudAdeve::testing::toneRuns(result.inputIds, result.predictedDurations);
    ASSERT_EQ(runs.size(), expected.size());
    const auto row = std::clamp<long long>(
        static_cast<long long>(KokoroAneVocab::phonemeLength(result.phonemes)) - 1, 0, 509);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].symbol, expected[i].symbol) << i;
        EXPECT_EQ(runs[i].frames, expected[i].frames) << i;
        // The voice row's timbre sets the amplitude: 0.25 + 0.5 * row / 512.
        EXPECT_NEAR((runs[i].amplitude - 0.25) * 1024, static_cast<double>(row), 0.2) << i;
    }
}

}  // namespace

TEST_F(KokoroHub, EnglishSpeaksWhatItPhonemizedOnceDownloaded) {
    KokoroAneManager manager;
    manager.initialize();
    const auto result = manager.synthesizeDetailed("Hello, world. We meet at ten.");
    ASSERT_TRUE(result.normalizedText);
    EXPECT_EQ(*result.normalizedText, "Hello, world. We meet at ten.");
    EXPECT_EQ(result.sampleRate, 24000);
    EXPECT_EQ(result.samples.size(), static_cast<std::size_t>(result.acousticFrames) * 600);
    expectSpelled(result);
    EXPECT_TRUE(fs::exists(models() / "kokoro-82m-coreml" / "ANE" / "KokoroAlbert.mlmodelc" / "model.onnx"));

    // Speed 2 halves every duration after rounding: 2, 4, 6 frames become 1, 2, 3.
    const auto fast = manager.synthesizeFromPhonemesDetailed(result.phonemes, std::nullopt, 2.0f);
    ASSERT_EQ(fast.predictedDurations.size(), result.predictedDurations.size());
    for (std::size_t i = 0; i < fast.predictedDurations.size(); ++i) {
        EXPECT_EQ(fast.predictedDurations[i] * 2, result.predictedDurations[i]) << i;
    }

    // The WAV image as ffprobe reads it.
    const auto wav = manager.synthesizeFromPhonemes(result.phonemes);
    const auto file = scratch.path() / "hello.wav";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<long>(wav.size()));
    EXPECT_EQ(DuzudAdeve::testing::probeAudio(file), "pcm_s16le,24000,1," + std::to_string(result.samples.size()));
    const auto fromWav = DuzudAdeve::testing::readTones(DuzudAdeve::testing::wavSamples(wav));
    const auto fromSamples = DuzudAdeve::testing::readTones(result.samples);
    ASSERT_EQ(fromWav.size(), fromSamples.size());
    for (std::size_t i = 0; i < fromWav.size(); ++i) {
        EXPECT_EQ(fromWav[i].symbol, fromSamples[i].symbol);
        EXPECT_EQ(fromWav[i].frames, fromSamples[i].frames);
        EXPECT_NEAR(fromWav[i].amplitude, fromSamples[i].amplitude, 1e-3);
    }

    // A new custom lexicon applies to the next request.
    manager.setEnglishCustomLexicon({{"world", "w\u02c8ab"}});
    EXPECT_EQ(manager.phonemes("world"), "w\u02c8ab");

    // A second manager over the same cache asks the hub for nothing.
    const auto before = requests("ANE/KokoroAlbert.mlmodelc/model.onnx") + requests("ANE/af_heart.bin");
    KokoroAneManager second;
    EXPECT_EQ(second.synthesizeDetailed("We meet.").inputIds.size(), KokoroAneVocab::phonemeLength(
                                                                           second.phonemes("We meet.")) + 2);
    // Two requests overlapping on one manager give what they give one after the other.
    KokoroAneSynthesisResult a, b;
    std::thread one([&] { a = second.synthesizeFromPhonemesDetailed("w\u02c8i"); });
    std::thread two([&] { b = second.synthesizeFromPhonemesDetailed(result.phonemes); });
    one.join();
    two.join();
    EXPECT_EQ(a.samples, second.synthesizeFromPhonemesDetailed("w\u02c8i").samples);
    EXPECT_EQ(b.samples, result.samples);
    EXPECT_EQ(requests("ANE/KokoroAlbert.mlmodelc/model.onnx") + requests("ANE/af_heart.bin"), before);
}

TEST_F(KokoroHub, EveryVariantThroughTheFrontDoor) {
    struct Row {
        const char* variant;
        const char* text;
        bool normalized;
    };
    for (const auto& row : {Row{"spanish", "\u00bfQu\u00e9 hora es?", true}, Row{"french", "Bonjour mes amis.", true},
                            Row{"japanese", "konnit\u0255iwa", false},
                            Row{"japanese", "\u5b66\u6821\u3078\u884c\u304d\u307e\u3059\u3002", true},
                            Row{"mandarin", "ni hao", false}, Row{"mandarin", "\u4f60\u597d\uff0c\u4e16\u754c\u3002", true}}) {
        SCOPED_TRACE(row.variant);
        auto synthesizer = makeSynthesizer({TtsBackend::kokoroAne, row.variant, std::nullopt, {}});
        const auto speech = synthesizer->speak({row.text});
        EXPECT_EQ(speech.sampleRate, 24000);
        std::map<std::string, std::string> details(speech.details.begin(), speech.details.end());
        EXPECT_EQ(details.contains("normalized"), row.normalized);
        EXPECT_FALSE(details["phonemes"].empty());
        EXPECT_EQ(speech.samples.size(), std::stoul(details["frames"]) * 600);
        EXPECT_FALSE(DuzudAdeve::testing::readTones(speech.samples).empty());
    }
    EXPECT_THROW(makeSynthesizer({TtsBackend::kokoroAne, "French", std::nullopt, {}}), KokoroAneError);
    // A backend that no family registered is refused by the front door.
    EXPECT_THROW(makeSynthesizer({static_cast<TtsBackend>(99), "", std::nullopt, {}}), TTSError);
    EXPECT_EQ(synthesizerName(TtsBackend::kokoroAne), "kokoro");
    EXPECT_EQ(synthesizerBackend("kokoro"), TtsBackend::kokoroAne);
}

TEST_F(KokoroHub, VoicePacksArriveInEitherForm) {
    // The French default voice is served only as JSON: converted once, then read from the cache.
    KokoroAneManager french(KokoroAneVariant::french);
    const auto result = french.synthesizeFromPhonemesDetailed("b\u0254\u0303\u0292u\u0281");
    expectSpelled(result);
    const auto pack = models() / "kokoro-82m-coreml" / "ANE" / "ff_siwis.bin";
    EXPECT_EQ(fs::file_size(pack), 522240u);
    EXPECT_EQ(requests("voices/ff_siwis.json"), 1u);

    // A voice the hub lacks lists the variant's voices; a Mandarin one makes no JSON request.
    const auto missing = caught([&] { french.synthesizeFromPhonemes("a", "xx_none"); });
    EXPECT_STREQ(missing.what(), "KokoroAne voice 'xx_none' is not available for the french variant. Available: ff_siwis");
    KokoroAneManager mandarin(KokoroAneVariant::mandarin);
    const auto zh = caught([&] { mandarin.synthesizeFromPhonemes("a", "zf_999"); });
    EXPECT_EQ(zh.kind(), KokoroAneError::Kind::voiceNotFound);
    EXPECT_NE(std::string(zh.what()).find("af_maple, af_sol, bf_vale, zf_001"), std::string::npos);
    EXPECT_EQ(requests("voices/zf_999.json"), 0u);
    EXPECT_EQ(caught([&] { mandarin.synthesizeFromPhonemes("a", "./.."); }).what(),
              std::string("KokoroAne download failed: Invalid voice name: ./.."));
}

TEST_F(KokoroHub, LegacyBundleIsReplacedFromTheHub) {
    KokoroAneManager manager;
    const auto first = manager.synthesizeFromPhonemesDetailed("w\u02c8i");
    EXPECT_EQ(requests("g2p_vocab.json"), 0u);  // only initialize() fetches the G2P files
    const auto bundle = models() / "kokoro-82m-coreml" / "ANE" / "KokoroAlbert.mlmodelc";
    fs::copy(generated / "legacy" / "KokoroAlbert.mlmodelc" / "model.onnx", bundle / "model.onnx",
             fs::copy_options::overwrite_existing);
    EXPECT_FALSE(KokoroAneModelCompatibility::carriesFlexibleShapes(bundle));
    const auto fetched = requests("ANE/KokoroAlbert.mlmodelc/model.onnx");

    DuzudAdeve::testing::LogCapture log;
    KokoroAneManager again;
    const auto second = again.synthesizeFromPhonemesDetailed("w\u02c8i");
    EXPECT_TRUE(log.contains("Replacing legacy Kokoro ANE bundles without OS 27 flexible-shape metadata: "
                             "KokoroAlbert.mlmodelc"));
    EXPECT_TRUE(KokoroAneModelCompatibility::carriesFlexibleShapes(bundle));
    EXPECT_FALSE(fs::exists(bundle.string() + ".pre-flexible-shape-migration"));
    EXPECT_EQ(requests("ANE/KokoroAlbert.mlmodelc/model.onnx"), fetched + 1);
    EXPECT_EQ(second.samples, first.samples);
}

TEST_F(KokoroHub, MandarinAssetsThrowOrDegrade) {
    namespace Downloader = KokoroAneResourceDownloader;
    const auto repo = scratch.path() / "zh";
    fs::create_directories(repo / "g2p");
    std::ofstream(repo / "g2p" / "pinyin_phrases.bin") << "";
    hub.inject("ANE-zh/assets/pinyin_single.bin", DuzudAdeve::testing::LocalHub::Fault::notFound);
    hub.inject("ANE-zh/assets/jieba_hmm_trans.bin", DuzudAdeve::testing::LocalHub::Fault::notFound);
    try {
        Downloader::ensureMandarinG2P(repo);
        ADD_FAILURE() << "no error for a table the hub lacks";
    } catch (const AssetDownloader::Error& error) {
        EXPECT_EQ(error.statusCode(), 404);
        EXPECT_EQ(error.assetDescription(), "Mandarin G2P asset pinyin_single.bin");
    }
    EXPECT_EQ(requests("ANE-zh/assets/pinyin_phrases.bin"), 0u);  // present: taken as it is
    std::ofstream(repo / "g2p" / "pinyin_single.bin") << "";
    EXPECT_EQ(Downloader::ensureMandarinG2P(repo), repo / "g2p");

    // The HMM tables degrade: the start table arrives, the transitions are missing, the emissions never asked.
    hub.addFile(remote, "ANE-zh/assets/jieba_hmm_start.bin", std::string(2048, 's'));
    DuzudAdeve::testing::LogCapture log;
    EXPECT_FALSE(Downloader::ensureMandarinJiebaHmm(repo));
    EXPECT_TRUE(log.contains("Jieba HMM asset 'jieba_hmm_trans.bin' unavailable (Unexpected response (status 404)"));
    EXPECT_EQ(fs::file_size(repo / "g2p" / "jieba_hmm_start.bin"), 2048u);
    EXPECT_EQ(requests("ANE-zh/assets/jieba_hmm_emit.bin"), 0u);

    // The polyphone model: both text files present but no bundle means none, and nothing is fetched.
    fs::create_directories(repo / "g2pw");
    std::ofstream(repo / "g2pw" / "vocab.txt") << "[PAD]\n";
    std::ofstream(repo / "g2pw" / "POLYPHONIC_CHARS.txt") << "";
    EXPECT_FALSE(Downloader::ensureMandarinG2pw(repo));
    fs::create_directories(repo / "g2pw" / "g2pw.mlmodelc");
    EXPECT_EQ(Downloader::ensureMandarinG2pw(repo), repo / "g2pw");
    EXPECT_EQ(requests("ANE-zh/g2pw/vocab.txt"), 0u);
}

TEST_F(KokoroHub, ModelCacheTestAndVoicePackForms) {
    namespace Downloader = KokoroAneResourceDownloader;
    // A present file counts whatever its size: a complete cache asks the hub for nothing.
    const auto root = scratch.path() / "Models";
    const auto repo = Downloader::ensureModels(KokoroAneVariant::spanish, root);
    EXPECT_EQ(repo, root / "kokoro-82m-coreml" / "ANE");
    fs::resize_file(repo / "af_heart.bin", 0);
    const auto listings = hub.listingRequests();
    EXPECT_EQ(Downloader::ensureModels(KokoroAneVariant::french, root), repo);
    EXPECT_EQ(hub.listingRequests(), listings);
    // A bundle folder without its model file is an older build's: the repair fetches it again.
    fs::remove_all(repo / "KokoroAlbert.mlmodelc");
    fs::create_directories(repo / "KokoroAlbert.mlmodelc");
    Downloader::ensureModels(KokoroAneVariant::english, root);
    EXPECT_TRUE(KokoroAneModelCompatibility::carriesFlexibleShapes(repo / "KokoroAlbert.mlmodelc"));

    // A binary pack four bytes short is not written: the JSON form is converted instead.
    hub.addFile(remote, "ANE/ff_short.bin", std::string(522236, '\0'));
    std::string json = "{";
    for (int row = 1; row <= 510; ++row) {
        json += (row > 1 ? ",\"" : "\"") + std::to_string(row) + "\":[";
        for (int c = 0; c < 256; ++c) json += (c ? ",0.5" : "0.5");
        json += "]";
    }
    json += "}";
    hub.addFile(remote, "voices/ff_short.json", json);
    const auto pack = Downloader::ensureVoicePack("ff_short", repo, KokoroAneVariant::french);
    EXPECT_EQ(pack, repo / "ff_short.bin");
    EXPECT_EQ(fs::file_size(pack), 522240u);
    EXPECT_EQ(requests("ANE/ff_short.bin"), 1u);
    EXPECT_EQ(requests("voices/ff_short.json"), 1u);
    // A present file of any size is taken without a request; a blank in the name is dropped.
    EXPECT_EQ(Downloader::ensureVoicePack("ff _short", repo, KokoroAneVariant::french), pack);
    EXPECT_EQ(requests("ANE/ff_short.bin"), 1u);
}

TEST_F(KokoroHub, JapaneseAssetsAreCheckedAndFetchedAgain) {
    namespace Downloader = KokoroAneResourceDownloader;
    const auto repo = scratch.path() / "ja";
    const auto folder = Downloader::ensureJapaneseG2P(repo);
    EXPECT_EQ(folder, repo / "g2p");
    EXPECT_EQ(requests("ANE-ja/assets/sys.dic"), 1u);
    // An empty cached word list is rejected, deleted and fetched again; the checked files stay.
    fs::resize_file(folder / "ja_words.txt", 0);
    DuzudAdeve::testing::LogCapture log;
    Downloader::ensureJapaneseG2P(repo);
    EXPECT_TRUE(log.contains("Cached Japanese G2P asset 'ja_words.txt' rejected ("));
    EXPECT_GT(fs::file_size(folder / "ja_words.txt"), 0u);
    EXPECT_EQ(requests("ANE-ja/assets/ja_words.txt"), 2u);
    EXPECT_EQ(requests("ANE-ja/assets/sys.dic"), 1u);
}

// The cache test's two lines; a Mandarin cache missing only its default voice pack downloads the
// repository again, which fetches that one file and nothing else.
TEST_F(KokoroHub, MandarinCacheMissingItsVoicePackIsDownloadedAgain) {
    namespace Downloader = KokoroAneResourceDownloader;
    DownloaderLines log;
    const auto root = scratch.path() / "Models";
    const auto repo = Downloader::ensureModels(KokoroAneVariant::mandarin, root);
    EXPECT_EQ(repo, root / "kokoro-82m-coreml" / "ANE-zh");
    EXPECT_EQ(log.take(), std::vector<std::string>{"Downloading Kokoro models (mandarin) from the model hub..."});
    EXPECT_EQ(Downloader::ensureModels(KokoroAneVariant::mandarin, root), repo);
    EXPECT_EQ(log.take(), std::vector<std::string>{"Kokoro models (mandarin) found in cache at " + repo.string()});
    EXPECT_EQ(requests("ANE-zh/voices/zf_001.bin"), 1u);

    fs::remove(repo / "voices" / "zf_001.bin");
    EXPECT_EQ(Downloader::ensureModels(KokoroAneVariant::mandarin, root), repo);
    EXPECT_EQ(log.take(), std::vector<std::string>{"Downloading Kokoro models (mandarin) from the model hub..."});
    EXPECT_EQ(fs::file_size(repo / "voices" / "zf_001.bin"), 522240u);
    EXPECT_EQ(requests("ANE-zh/voices/zf_001.bin"), 2u);
    EXPECT_EQ(requests("ANE-zh/KokoroAlbert.mlmodelc/model.onnx"), 1u);
    EXPECT_EQ(requests("ANE-zh/vocab.json"), 1u);
}

// The voice-pack and lexicon lines: a binary pack, a JSON one converted (its size in whole KB), a
// lexicon cache fetched by name into the default cache.
TEST_F(KokoroHub, DownloaderLinesNameWhatArrived) {
    namespace Downloader = KokoroAneResourceDownloader;
    DownloaderLines log;
    const auto repo = scratch.path() / "en";
    Downloader::ensureVoicePack("em_alex", repo, KokoroAneVariant::english);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"Downloading voice pack 'em_alex' (english) from the model hub...",
                                                    "Downloaded voice pack 'em_alex' (510 KB)"}));
    Downloader::ensureVoicePack("em_alex", repo, KokoroAneVariant::english);  // present: no line
    EXPECT_TRUE(log.take().empty());

    // A JSON body of 1,500,000 bytes is 1464 KB, rounded down.
    std::string json = "{\"1\":[";
    for (int c = 0; c < 256; ++c) json += (c ? ",0.5" : "0.5");
    json += "]";
    for (int row = 2; row <= 510; ++row) json += ",\"" + std::to_string(row) + "\":[" + json.substr(6, 256 * 4 - 1) + "]";
    json += "}";
    json.insert(json.size() - 1, std::string(1500000 - json.size(), ' '));
    ASSERT_EQ(json.size(), 1500000u);
    hub.addFile(remote, "voices/ff_wide.json", json);
    Downloader::ensureVoicePack("ff_wide", repo, KokoroAneVariant::french);
    EXPECT_EQ(log.take(), (std::vector<std::string>{
                              "Downloading voice pack 'ff_wide' (french) from the model hub...",
                              "Converted voice pack 'ff_wide' from voices/ff_wide.json (1464 KB \u2192 510 KB)"}));
    EXPECT_EQ(fs::file_size(repo / "ff_wide.bin"), 522240u);

    const auto lexicon = Downloader::ensureLexiconCache("fr_lexicon_cache.json", std::nullopt);
    EXPECT_EQ(lexicon, models() / "kokoro" / "fr_lexicon_cache.json");
    EXPECT_EQ(log.take(), (std::vector<std::string>{"Downloading fr_lexicon_cache.json\u2026",
                                                    "Cached fr_lexicon_cache.json at " + lexicon.string()}));
}

// The multilingual bundles: the decoder before the encoder, and a bundle folder without its model file
// fetched again while a whole one is left alone.
TEST_F(KokoroHub, MultilingualBundlesDecoderFirst) {
    namespace Downloader = KokoroAneResourceDownloader;
    DownloaderLines log;
    const auto root = scratch.path() / "Models";
    Downloader::ensureMultilingualG2PAssets(root);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"Downloading MultilingualG2PDecoder.mlmodelc from the model hub...",
                                                    "Downloading MultilingualG2PEncoder.mlmodelc from the model hub..."}));
    const auto encoder = root / "kokoro" / "MultilingualG2PEncoder.mlmodelc";
    EXPECT_TRUE(fs::exists(root / "kokoro" / "MultilingualG2PDecoder.mlmodelc" / "model.onnx"));
    fs::remove(encoder / "model.onnx");
    Downloader::ensureMultilingualG2PAssets(root);
    EXPECT_EQ(log.take(), std::vector<std::string>{"Downloading MultilingualG2PEncoder.mlmodelc from the model hub..."});
    EXPECT_TRUE(fs::exists(encoder / "model.onnx"));
    EXPECT_EQ(requests("MultilingualG2PDecoder.mlmodelc/model.onnx"), 1u);
    EXPECT_EQ(requests("MultilingualG2PEncoder.mlmodelc/model.onnx"), 2u);
    Downloader::ensureMultilingualG2PAssets(root);
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(requests("MultilingualG2PEncoder.mlmodelc/model.onnx"), 2u);
}
