// The Chatterbox engine end to end: the generated repository served by the local hub, the four models
// through ONNX Runtime with the decode state bound in place, and the audio read back by the tone reader.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/ModelHub/AssetDownloader.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxManager.h"
#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxManagerInternals.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxModels.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/testing/ToneReader.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

const fs::path generated = CHATTERBOX_TEST_MODELS;
const std::string remote = "VirelInference/chatterbox-multilingual-coreml";
const char* kTables = "tables/tables.safetensors";
const char* kVoice = "tables/voice-default.safetensors";
const char* kTokenizer = "tokenizer/grapheme_mtl_merged_expanded_v1.json";

class ChatterboxHub : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        const auto folder = generated / "chatterbox-multilingual-coreml";
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file())
                hub.addFile(remote, fs::relative(entry.path(), folder).string(), readFile(entry.path()));
        }
    }
    void TearDown() override { ModelHub::setOfflineMode(false); }
    std::size_t requests(const std::string& path) { return hub.fileRequests(path).size(); }
    fs::path repoDir() const { return scratch.path() / "chatterbox-multilingual"; }

    // The set with the log lines it wrote.
    ChatterboxModels load(std::vector<std::string>& lines) {
        const AppLogger logger = AppLogger("ChatterboxModels").withSink([&](AppLogger::Level, std::string_view line) {
            lines.emplace_back(line);
        });
        return ChatterboxModels::load(scratch.path(), {}, {}, logger);
    }

    DuzudAdeve::testing::LocalHub hub;
    ScratchFolder scratch{"chatterbox-hub"};
};

bool mentions(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Fetching, then finding everything in the cache without a request.
TEST_F(ChatterboxHub, ChatterboxModelsFetchThenFindInTheCache) {
    std::vector<std::string> lines;
    {
        const ChatterboxModels models = load(lines);
        EXPECT_EQ(models.repoDir, repoDir());
        EXPECT_TRUE(mentions(lines, "Downloading Chatterbox Multilingual assets from the model hub\u2026"));
        EXPECT_TRUE(mentions(lines, "Fetching chatterbox tables/tables.safetensors from " + hub.baseURL()));
        EXPECT_EQ(models.voice->promptTokens.size(), 150u);
        EXPECT_EQ(models.tables->textEmb.rows, 2454);
        EXPECT_EQ(models.decode->makeState().pairs().size(), 60u);
    }
    EXPECT_EQ(requests(kTables), 1u);
    lines.clear();
    (void)load(lines);
    EXPECT_TRUE(mentions(lines, "Chatterbox assets found in cache at " + repoDir().string()));
    EXPECT_EQ(requests(kTables), 1u);
}

// A cache holding the generated repository as a download leaves it (copied, without the hub).
class ChatterboxCache : public ChatterboxHub {
protected:
    void SetUp() override {
        ChatterboxHub::SetUp();
        fs::copy(generated / "chatterbox-multilingual-coreml", repoDir(), fs::copy_options::recursive);
    }
};

TEST_F(ChatterboxCache, ChatterboxModelsFetchAMissingSideFileAlone) {
    fs::remove(repoDir() / kTokenizer);
    std::vector<std::string> lines;
    (void)load(lines);
    EXPECT_EQ(requests(kTokenizer), 1u);
    EXPECT_EQ(requests(kTables), 0u);
    EXPECT_EQ(requests(kVoice), 0u);
}

// Damaged tables: one warning, all three fetched again, then loaded; a second failure is passed on.
TEST_F(ChatterboxCache, ChatterboxModelsRepairDamagedSideFilesOnce) {
    std::ofstream(repoDir() / kTables, std::ios::trunc) << "1234567";
    std::vector<std::string> lines;
    (void)load(lines);
    EXPECT_TRUE(mentions(lines, "Aux assets failed to load (Chatterbox asset is malformed: tables.safetensors: "
                                "truncated header); re-fetching"));
    EXPECT_EQ(requests(kTables), 1u);
    EXPECT_EQ(requests(kVoice), 1u);
    EXPECT_EQ(requests(kTokenizer), 1u);

    hub.addFile(remote, kTables, "1234567");
    std::ofstream(repoDir() / kTables, std::ios::trunc) << "1234567";
    try {
        (void)load(lines);
        ADD_FAILURE();
    } catch (const ChatterboxError& e) {
        EXPECT_EQ(e.kind(), ChatterboxError::Kind::malformedAsset);
    }
    EXPECT_EQ(requests(kTables), 2u);
}

// Offline: the warning and the first error; nothing deleted, nothing fetched.
TEST_F(ChatterboxCache, ChatterboxModelsOfflineBlocksTheRepair) {
    std::ofstream(repoDir() / kTables, std::ios::trunc) << "1234567";
    ModelHub::setOfflineMode(true);
    std::vector<std::string> lines;
    EXPECT_THROW((void)load(lines), ChatterboxError);
    EXPECT_TRUE(mentions(lines, "Offline mode: aux assets failed to load and re-fetch blocked. Chatterbox asset is"));
    EXPECT_TRUE(fs::exists(repoDir() / kVoice));
    EXPECT_EQ(requests(kTables), 0u);
}

TEST_F(ChatterboxCache, ChatterboxModelsSideFileStatuses) {
    fs::remove(repoDir() / kVoice);
    hub.inject(kVoice, DuzudAdeve::testing::LocalHub::Fault::notFound);
    try {
        (void)ChatterboxModels::load(scratch.path());
        ADD_FAILURE();
    } catch (const AssetDownloader::Error& e) {
        EXPECT_EQ(e.statusCode(), 404);
        EXPECT_EQ(e.assetDescription(), std::string("chatterbox ") + kVoice);
    }
    EXPECT_FALSE(fs::exists(repoDir() / kVoice));
}

// French and German speak their text ids in order, 960 samples a token after the silent first frame
// and the fade; the same seed gives the same bytes.
TEST_F(ChatterboxHub, ChatterboxManagerSpeaksTheTextThroughTheRuntime) {
    std::ifstream oracleFile(generated / "oracle.json");
    const nlohmann::json oracle = nlohmann::json::parse(oracleFile);
    ChatterboxManager manager(scratch.path());
    manager.initialize();
    struct Case {
        const char* text;
        const char* language;
        const char* normalized;  // what the oracle encoded: the text as the tidying leaves it, lower-cased
    };
    for (const Case c : {Case{"Bonjour, comment allez-vous ?", "FR", "bonjour, comment allez-vous ?"},
                         Case{"Guten Tag, wie geht es Ihnen?", "de", "guten tag, wie geht es ihnen?"}}) {
        const std::vector<int> ids = oracle["sentences"][c.normalized].get<std::vector<int>>();
        const auto audio = manager.synthesize(c.text, c.language, 0.5f, 0.8f, 2.0f, 0.05f, 1.0f, 5);
        // The tag is the first token, then every id up to the stop marker: one token each.
        ASSERT_EQ(audio.samples.size(), 960u * ids.size()) << c.text;
        const std::vector<float> spoken(audio.samples.begin() + 960, audio.samples.end());
        auto runs = DuzudAdeve::testing::readTones(spoken, {24000, 480, 50, 5});
        for (auto& run : runs) {
            EXPECT_NEAR(run.amplitude, 0.5, 0.01);
            run.amplitude = 0;  // the symbols and their lengths are compared below
        }
        std::vector<std::int32_t> symbols(ids.begin() + 1, ids.end());
        std::vector<std::int32_t> frames(symbols.size(), 2);
        EXPECT_EQ(runs, DuzudAdeve::testing::toneRuns(symbols, frames)) << c.text;

        const auto again = manager.synthesize(c.text, c.language, 0.5f, 0.8f, 2.0f, 0.05f, 1.0f, 5);
        EXPECT_EQ(again.samples, audio.samples);
        const auto wav = AudioWAV::data(audio.samples, audio.sampleRate, false);
        const auto file = scratch.path() / (std::string(c.language) + ".wav");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<long>(wav.size()));
        EXPECT_EQ(DuzudAdeve::testing::probeAudio(file), "pcm_s16le,24000,1," + std::to_string(audio.samples.size()));
    }
    EXPECT_THROW((void)manager.synthesize("Ni hao", "zh"), ChatterboxError);
}

// The tokenizer learned by the generator gives the Python encoder's ids for every word of its list.
TEST(ChatterboxTokenizer, MatchesThePythonEncoderOnTheGeneratedFile) {
    std::ifstream oracleFile(generated / "oracle.json");
    const nlohmann::json oracle = nlohmann::json::parse(oracleFile);
    const ChatterboxTokenizer tokenizer(generated / "chatterbox-multilingual-coreml" / kTokenizer);
    tokenizer.validate(2454);
    for (const auto& word : oracle["words"]) {
        const std::string w = word.get<std::string>();
        EXPECT_EQ(tokenizer.encode(w, "fr"), oracle["ids"][w].get<std::vector<int>>()) << w;
    }
}

}  // namespace
