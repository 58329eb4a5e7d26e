/*
 * Checks the small shared definitions of the speech code: compute unit presets and their text
 * forms, error messages, backend hashing and the cache directory. The first three tests are plain
 * value checks without side effects. The cache test changes the environment and the disk, so it
 * works through ScratchCache, which redirects XDG_CACHE_HOME for one scope and then restores it.
 * Each of its blocks sets up a different state of the directory before calling ensure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unordered_set>

#include <unistd.h>

#include "DuzudAdeve/TTS/TTSError.h"
#include "DuzudAdeve/TTS/TtsBackend.h"
#include "DuzudAdeve/TTS/TtsCacheDirectory.h"
#include "DuzudAdeve/TTS/TtsComputeUnitPreset.h"
#include "DuzudAdeve/TTS/TtsConstants.h"

using namespace DuzudAdeve;
namespace fs = std::filesystem;

TEST(TtsComputeUnitPreset, CommandLineAndRawForms) {
    // Both text forms must lead back to the preset they came from, so a newly listed preset
    // without a matching parse fails here.
    for (auto preset : TtsComputeUnitPresets::allCases) {
        EXPECT_EQ(TtsComputeUnitPresets::fromCliValue(TtsComputeUnitPresets::cliValue(preset)), preset);
        EXPECT_EQ(TtsComputeUnitPresets::fromRawValue(TtsComputeUnitPresets::rawValue(preset)), preset);
    }
    struct Case {
        const char* text;
        std::optional<TtsComputeUnitPreset> preset;
    };
    // The command-line form ignores case and accepts aliases, such as "M5" for aneTailGpu and
    // "neural-engine" for allAne. Underscores or missing hyphens are not forgiven.
    const Case cli[] = {
        {"ANE", TtsComputeUnitPreset::allAne},          {"Cpu-Only", TtsComputeUnitPreset::cpuOnly},
        {"M5", TtsComputeUnitPreset::aneTailGpu},       {"neural-engine", TtsComputeUnitPreset::allAne},
        {"GPU", TtsComputeUnitPreset::cpuAndGpu},       {"all_ane", std::nullopt},
        {"allane", std::nullopt},                       {"", std::nullopt},
    };
    for (const auto& c : cli) EXPECT_EQ(TtsComputeUnitPresets::fromCliValue(c.text), c.preset) << c.text;
    // The raw form has no such leniency: these all-lowercase spellings are refused.
    EXPECT_EQ(TtsComputeUnitPresets::fromRawValue("allane"), std::nullopt);
    EXPECT_EQ(TtsComputeUnitPresets::fromRawValue("cpuonly"), std::nullopt);
    EXPECT_EQ(TtsComputeUnitPresets::cliValue(TtsComputeUnitPreset::defaultPreset), "default");

    // nullopt means that no single compute unit setting describes the preset, so callers must
    // handle these two separately.
    EXPECT_EQ(TtsComputeUnitPresets::uniformUnits(TtsComputeUnitPreset::defaultPreset), std::nullopt);
    EXPECT_EQ(TtsComputeUnitPresets::uniformUnits(TtsComputeUnitPreset::aneTailGpu), std::nullopt);
    EXPECT_EQ(TtsComputeUnitPresets::uniformUnits(TtsComputeUnitPreset::cpuOnly), platform::ComputeUnits::cpuOnly);
    EXPECT_EQ(TtsComputeUnitPresets::uniformUnits(TtsComputeUnitPreset::cpuAndGpu), platform::ComputeUnits::cpuAndGPU);
    EXPECT_EQ(TtsComputeUnitPresets::uniformUnits(TtsComputeUnitPreset::allAne),
              platform::ComputeUnits::cpuAndNeuralEngine);
}

TEST(TTSError, Descriptions) {
    // The temporary error lives until the end of the full expression, so the pointer from what()
    // is still valid during the comparison.
    EXPECT_STREQ(TTSError::downloadFailed("x").what(), "Download failed: x");
    EXPECT_STREQ(TTSError::corruptedModel("kokoro").what(), "Model kokoro is corrupted");
    EXPECT_STREQ(TTSError::modelNotFound("kokoro").what(), "Model kokoro not found");
    auto error = TTSError::processingFailed("why");
    EXPECT_STREQ(error.what(), "Processing failed: why");
    EXPECT_EQ(error.kind(), TTSError::Kind::processingFailed);
    // text() gives the bare detail, while what() puts the sentence for the kind around it.
    EXPECT_EQ(error.text(), "why");
}

TEST(TtsBackend, NamesAndHashesByCase) {
    // The repeated value must hash and compare equal to the first, which leaves two entries out of
    // three.
    std::unordered_set<TtsBackend> set{TtsBackend::pocketTts, TtsBackend::chatterboxNano, TtsBackend::pocketTts};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(TtsConstants::recommendedVoice, "af_heart");
}

namespace {
// Points XDG_CACHE_HOME at a scratch folder for one test and puts the old value back.
class ScratchCache {
public:
    ScratchCache() {
        // The value is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("XDG_CACHE_HOME")) old_ = old;
        // The process id and the test name keep test programs running side by side apart. Blocks
        // within one test share the same path, which works because each one removes it at its end.
        root_ = fs::temp_directory_path() / ("tts-cache-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an interrupted run with the same name may have left behind.
        fs::remove_all(root_);
        fs::create_directories(root_);
        ::setenv("XDG_CACHE_HOME", root_.c_str(), 1);
    }
    ~ScratchCache() {
        if (old_) {
            ::setenv("XDG_CACHE_HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
        fs::remove_all(root_);
    }
    const fs::path& root() const { return root_; }

private:
    // An empty optional means the variable was not set, and the destructor then unsets it again; a
    // variable set to an empty string is restored as such.
    std::optional<std::string> old_;
    fs::path root_;
};
}  // namespace

TEST(TtsCacheDirectory, MadeOnceAndAnythingStandingThereCounts) {
    {
        ScratchCache cache;
        const auto first = TtsCacheDirectory::ensure();
        EXPECT_EQ(first, cache.root() / "duzudadeve");
        EXPECT_TRUE(fs::is_directory(first));
        std::ofstream(first / "marker") << "kept";
        // The time is read after the marker is written, because adding a file changes the
        // modification time of the directory.
        const auto before = fs::last_write_time(first);
        EXPECT_EQ(TtsCacheDirectory::ensure(), first);
        EXPECT_EQ(fs::last_write_time(first), before);
        EXPECT_TRUE(fs::exists(first / "marker"));
    }
    {
        ScratchCache cache;
        // A regular file already has the name of the cache directory. ensure returns the path
        // without replacing the file and without an error.
        std::ofstream(cache.root() / "duzudadeve") << "a file";
        const auto path = TtsCacheDirectory::ensure();
        EXPECT_TRUE(fs::is_regular_file(path));
    }
    {
        ScratchCache cache;
        fs::create_directory_symlink(cache.root() / "elsewhere", cache.root() / "duzudadeve");  // dangling
        // A link whose target does not exist counts as standing there too: the path is returned
        // and the target is not created through it.
        EXPECT_EQ(TtsCacheDirectory::ensure(), cache.root() / "duzudadeve");
        EXPECT_FALSE(fs::exists(cache.root() / "elsewhere"));
    }
    {
        ScratchCache cache;
        // A regular file stands where a parent directory is needed, so the directory cannot be
        // made and the error must reach the caller. The destructor still restores the original
        // variable, since it uses the value saved at construction.
        std::ofstream(cache.root() / "blocker") << "x";
        ::setenv("XDG_CACHE_HOME", (cache.root() / "blocker" / "below").c_str(), 1);
        EXPECT_THROW(TtsCacheDirectory::ensure(), fs::filesystem_error);
    }
}
