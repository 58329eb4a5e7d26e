// The generated Nemotron 3 repository through ONNX Runtime: fetched from a local hub (only what is
// missing, a stale release replaced, the marker), and loaded from folders (weights' checks, a
// package compiled on every load), and the front door over them.
#include <gtest/gtest.h>

#include <set>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Error.h"
#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/src/Diarizer/Nemotron3/Nemotron3Internals.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::writeFile;
namespace fs = std::filesystem;

namespace {

const fs::path generated = fs::path(NEMOTRON3_TEST_MODELS) / "nemotron-3-diarization-coreml";

// Runs the call and gives the text of the exception it throws, or an empty string when it
// succeeds.
std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// Serves the generated repository from a local hub and downloads into a scratch folder of its own,
// so each test starts with an empty cache. Tests call fetch(), then look at the hub's request
// counts, the files on disk and the captured log lines.
class Nemotron3Hub : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        // Files are registered under their path relative to the repository, which is the path
        // requests() expects.
        for (const auto& entry : fs::recursive_directory_iterator(generated))
            if (entry.is_regular_file())
                hub.addFile("VirelInference/nemotron-3-diarization-coreml",
                            fs::relative(entry.path(), generated).string(), readFile(entry.path()));
    }

    // Counts the requests for one file since the fixture was built; the count is never reset, so
    // an unchanged number means no new download.
    std::size_t requests(const std::string& path) const { return hub.fileRequests(path).size(); }

    Nemotron3Models fetch(const Nemotron3Config& config) {
        return Nemotron3Internals::loadFromHuggingFace(config, root, platform::ComputeUnits::cpuOnly, {}, logger);
    }

    DuzudAdeve::testing::LocalHub hub;
    DuzudAdeve::testing::ScratchFolder scratch{"nemotron3-hub"};
    fs::path root = scratch.path() / "Models";
    // The local folder has no "-coreml" ending, unlike the repository's name on the hub.
    fs::path repository = root / "nemotron-3-diarization";
    std::vector<std::pair<AppLogger::Level, std::string>> lines;
    // The sink writes into lines, which is declared before the logger, and captures this, so the
    // logger must not be used after the fixture is gone.
    AppLogger logger = AppLogger("Nemotron3Models").withSink([this](AppLogger::Level level, std::string_view text) {
        lines.emplace_back(level, std::string(text));
    });
    const std::string fast = "monolithic/v2/Nemotron3Diarizer_fast.mlmodelc/model.onnx";
    const std::string c128 = "split/Nemotron3Diarizer_c128_split_int8.mlmodelc/model.onnx";
};

TEST_F(Nemotron3Hub, FetchesOnlyWhatIsMissing) {
    const auto models = fetch(Nemotron3Config::fast());
    EXPECT_EQ(requests(fast), 1u);
    EXPECT_EQ(requests("learnable_sil_emb.bin"), 1u);
    EXPECT_EQ(requests("pre_encode_proj_t.bin"), 0u);  // a monolithic variant never needs it
    EXPECT_EQ(requests("monolithic/v2/Nemotron3Diarizer_fast_int8.mlmodelc/model.onnx"), 0u);
    // The marker holds the release the cached files belong to; later fetches compare it to decide
    // whether the cache may be kept.
    EXPECT_EQ(readFile(repository / ".duzudadeve-nemotron3-weights"), "ga-2026-09-23\n");
    EXPECT_TRUE(fs::exists(repository / "monolithic/v2/Nemotron3Diarizer_fast.mlmodelc/model.onnx"));
    EXPECT_EQ(models.silenceEmbedding().size(), 512u);

    fetch(Nemotron3Config::fast());  // all present: no request
    EXPECT_EQ(requests(fast), 1u);
    EXPECT_EQ(requests("learnable_sil_emb.bin"), 1u);

    // A split variant: its bundle and only the projection (the silence row is there).
    const auto split = *Nemotron3Config::preset("c128-split-int8");
    fetch(split);
    EXPECT_EQ(requests(c128), 1u);
    EXPECT_EQ(requests("pre_encode_proj_t.bin"), 1u);
    EXPECT_EQ(requests("learnable_sil_emb.bin"), 1u);
    // With one file gone, only that file is requested again; the bundle and the silence row keep
    // their counts.
    fs::remove(repository / "pre_encode_proj_t.bin");
    fetch(split);
    EXPECT_EQ(requests(c128), 1u);
    EXPECT_EQ(requests("pre_encode_proj_t.bin"), 2u);
    EXPECT_EQ(requests("learnable_sil_emb.bin"), 1u);
    // 1024 * 512 floats of 4 bytes are 2,097,152 bytes.
    EXPECT_EQ(fs::file_size(repository / "pre_encode_proj_t.bin"), 2097152u);
}

TEST_F(Nemotron3Hub, AnotherReleaseIsReplacedAndAnUnwritableMarkerIsSaid) {
    fetch(Nemotron3Config::fast());
    // The files themselves stay intact; only the marker names another release, and that alone has
    // to cause a new download.
    writeFile(repository / ".duzudadeve-nemotron3-weights", "ga-2025-01-01\n");
    lines.clear();
    fetch(Nemotron3Config::fast());
    // Both counts rise to 2, so the weight file shared by the variants is replaced together with
    // the bundle.
    EXPECT_EQ(requests(fast), 2u);
    EXPECT_EQ(requests("learnable_sil_emb.bin"), 2u);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].second, "Cached Nemotron 3 models are from ga-2025-01-01; replacing with ga-2026-09-23.");
    EXPECT_EQ(readFile(repository / ".duzudadeve-nemotron3-weights"), "ga-2026-09-23\n");

    // Files without a marker count as an earlier release, so the message cannot name one.
    fs::remove(repository / ".duzudadeve-nemotron3-weights");
    lines.clear();
    fetch(Nemotron3Config::fast());
    EXPECT_EQ(lines[0].second, "Cached Nemotron 3 models are from an earlier release; replacing with ga-2026-09-23.");

    // A marker that cannot be written: the models still load, and the failure is said with the path.
    lines.clear();
    // Stands in for the function that writes the marker and fails as a full disk would.
    const auto refuse = [](const fs::path&, std::string_view) { throw std::runtime_error("No space left on device"); };
    Nemotron3Internals::loadFromHuggingFace(Nemotron3Config::fast(), root, platform::ComputeUnits::cpuOnly, {}, logger,
                                            refuse);
    int warnings = 0;
    // Other levels may be logged as well; exactly one warning is expected, and it has to hold both
    // the marker's path and the reason.
    for (const auto& [level, text] : lines)
        if (level == AppLogger::Level::warning) {
            ++warnings;
            EXPECT_NE(text.find((repository / ".duzudadeve-nemotron3-weights").string()), std::string::npos) << text;
            EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
        }
    EXPECT_EQ(warnings, 1);
}

// The front door: the fast preset through the hub, speakers by slot.
TEST_F(Nemotron3Hub, FrontDoorNamesTheVoicesBySlot) {
    const auto diarizer = makeOfflineDiarizer({"nemotron3", root});
    // Creating the diarizer loads nothing; it becomes available with loadModels() and stops being
    // so after cleanup().
    EXPECT_FALSE(diarizer->isAvailable());
    diarizer->loadModels();
    ASSERT_TRUE(diarizer->isAvailable());
    const auto audio = AudioConverter().resampleAudioFile(fs::path(TWO_VOICES_FIXTURES) / "two-voices.wav");
    // The first 30 s at 16,000 samples a second, enough for both voices to be heard.
    const auto result = diarizer->diarize(std::span(audio).first(30 * 16000));
    std::set<std::string> speakers;
    for (const auto& segment : result.segments) {
        speakers.insert(segment.speakerId);
        EXPECT_GT(segment.qualityScore, 0.5f);
        EXPECT_LE(segment.qualityScore, 1.0f);
        // The shortest segment allowed is 0.05 s.
        EXPECT_GE(segment.durationSeconds(), 0.05f);
    }
    // The set folds repeated labels, so this demands both voices and no third speaker.
    EXPECT_EQ(speakers, (std::set<std::string>{"S1", "S2"}));
    diarizer->cleanup();
    EXPECT_FALSE(diarizer->isAvailable());
}

// Loads straight from a folder, without the hub. The bundles lie flat beside the weight files
// here, not in the repository's "monolithic/v2" and "split" subfolders. Each test gets its own
// copy, which it may damage freely.
class Nemotron3Folder : public ::testing::Test {
protected:
    // A folder with the fast bundle and both weight files, as a caller lays it out.
    void SetUp() override {
        fs::copy(generated / "monolithic/v2/Nemotron3Diarizer_fast.mlmodelc", folder / "Nemotron3Diarizer_fast.mlmodelc",
                 fs::copy_options::recursive);
        fs::copy(generated / "split/Nemotron3Diarizer_c128_split.mlmodelc",
                 folder / "Nemotron3Diarizer_c128_split.mlmodelc", fs::copy_options::recursive);
        fs::copy_file(generated / "learnable_sil_emb.bin", folder / "learnable_sil_emb.bin");
        fs::copy_file(generated / "pre_encode_proj_t.bin", folder / "pre_encode_proj_t.bin");
    }
    // An empty result means that the models loaded.
    std::string loadText(const Nemotron3Config& config) {
        return thrownText([&] { Nemotron3Models::load(config, folder, platform::ComputeUnits::cpuOnly); });
    }

    DuzudAdeve::testing::ScratchFolder scratch{"nemotron3-folder"};
    fs::path folder = scratch.path();
};

TEST_F(Nemotron3Folder, WeightChecks) {
    const auto& fast = Nemotron3Config::fast();
    const auto split = *Nemotron3Config::preset("c128-split");
    const std::string prefix = "Failed to load Nemotron 3 diarization model: ";
    // Both variants load from the untouched folder first, so each failure below comes from the
    // file changed just before it.
    EXPECT_EQ(loadText(fast), "");
    EXPECT_EQ(loadText(split), "");

    // A monolithic variant never reads the projection.
    writeFile(folder / "pre_encode_proj_t.bin", "short");
    EXPECT_EQ(loadText(fast), "");
    // A projection of the wrong size and a missing one give the same message.
    EXPECT_EQ(loadText(split), prefix + "Split-graph mode requires pre_encode_proj_t.bin ([1024,512] fp32) in " +
                                   folder.string());
    fs::remove(folder / "pre_encode_proj_t.bin");
    EXPECT_EQ(loadText(split), prefix + "Split-graph mode requires pre_encode_proj_t.bin ([1024,512] fp32) in " +
                                   folder.string());

    // Whole floats count: 2,050 bytes are 512 of them, 2,044 bytes 511.
    auto silence = readFile(folder / "learnable_sil_emb.bin");
    writeFile(folder / "learnable_sil_emb.bin", silence + "xy");
    EXPECT_EQ(loadText(fast), "");
    // 2044 / 4 = 511 floats, one short; the message gives the count found, while a missing file
    // has a message of its own.
    writeFile(folder / "learnable_sil_emb.bin", silence.substr(0, 2044));
    EXPECT_EQ(loadText(fast), prefix + "learnable_sil_emb.bin has 511 floats, expected 512");
    fs::remove(folder / "learnable_sil_emb.bin");
    EXPECT_EQ(loadText(fast), prefix + "Missing learnable_sil_emb.bin in " + folder.string());
    // Put back so that the next load can fail only for its missing bundle. The projection is still
    // gone, but veryLow is monolithic and does not need it.
    writeFile(folder / "learnable_sil_emb.bin", silence);

    auto veryLow = Nemotron3Config::veryLow();
    EXPECT_EQ(loadText(veryLow), prefix + "Neither Nemotron3Diarizer_verylow.mlmodelc nor its .mlpackage found at " +
                                     folder.string());
}

TEST_F(Nemotron3Folder, APackageIsCompiledOnEveryLoad) {
    // With the compiled bundle renamed away, the loader has to fall back to the package of the
    // same base name.
    fs::rename(folder / "Nemotron3Diarizer_fast.mlmodelc", folder / "Nemotron3Diarizer_fast.mlpackage");
    // The second round shows that the first left the package in place and usable.
    for (int load = 0; load < 2; ++load) {
        const auto models = Nemotron3Models::load(Nemotron3Config::fast(), folder, platform::ComputeUnits::cpuOnly);
        EXPECT_GE(models.compilationDuration(), 0.0);
        EXPECT_FALSE(fs::exists(folder / "Nemotron3Diarizer_fast.mlmodelc"));  // the compiled copy is not kept
    }
}

}  // namespace
