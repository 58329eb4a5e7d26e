/*
 * Loads small JSON files into KokoroAneLexicon to check which are accepted, which throw, and which
 * entry a lookup picks. The loading tests hold a LexiconFile and write each text to the same path
 * just before loading it, so a file must be loaded before the next write. The last test fixes the
 * wording of the error messages.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/TTS/KokoroAneLexicon.h"

using namespace DuzudAdeve;
namespace fs = std::filesystem;

namespace {
// A lexicon-cache file in a folder of its own, removed with the object.
class LexiconFile {
public:
    // Must be constructed inside a running test, since current_test_info() is null elsewhere.
    // Process id and test name together keep parallel runs apart.
    LexiconFile() {
        dir_ = fs::temp_directory_path() / ("kokoro-lexicon-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same id may have left.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~LexiconFile() { fs::remove_all(dir_); }
    // Replaces the previous content. The temporary stream is destroyed at the end of its
    // statement, so the file is flushed and closed before its path is returned.
    fs::path write(const std::string& json) const {
        const auto file = dir_ / "fr_lexicon_cache.json";
        std::ofstream(file) << json;
        return file;
    }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};
}  // namespace

TEST(KokoroAneLexicon, OnlyAnEmptyLowerObjectLoadsAsTheEmptyLexicon) {
    const LexiconFile files;
    EXPECT_EQ(KokoroAneLexicon::load(files.write(R"({"lower": {}})")), KokoroAneLexicon::empty());
    // A null section counts as absent, and unknown keys are ignored.
    EXPECT_EQ(KokoroAneLexicon::load(files.write(R"({"lower": {}, "caseSensitive": null, "hAspire": null, "x": 1})")),
              KokoroAneLexicon::empty());
}

TEST(KokoroAneLexicon, MalformedFilesThrowNamingTheFile) {
    const LexiconFile files;
    // In order: no "lower", a string for a token list, a number as token, a string for the hAspire
    // list, an array at the top, and JSON that breaks off.
    for (const char* json : {R"({"caseSensitive": {}})", R"({"lower": {"paris": "paʁi"}})", R"({"lower": {"a": [1]}})",
                             R"({"lower": {}, "hAspire": "héros"})", R"([1, 2])", "{\"lower\": "}) {
        const auto file = files.write(json);
        try {
            KokoroAneLexicon::load(file);
            ADD_FAILURE() << json;
        } catch (const KokoroAneError& error) {
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
            // Only the start is compared, because the detail after it depends on the case.
            EXPECT_TRUE(std::string(error.what()).starts_with(
                "KokoroAne input processing failed: Failed to load lexicon cache fr_lexicon_cache.json: "))
                << error.what();
        }
    }
    EXPECT_THROW(KokoroAneLexicon::load(files.dir() / "missing.json"), KokoroAneError);
}

TEST(KokoroAneLexicon, CaseSensitiveEntriesComeBeforeLowerCaseOnesAndNothingElseIsFolded) {
    const LexiconFile files;
    const auto lexicon = KokoroAneLexicon::load(files.write(R"({
        "lower": {"paris": ["p", "a", "ʁ", "i"], "vide": []},
        "caseSensitive": {"Paris": ["x"]},
        "hAspire": ["héros", "héros", "hibou"]})"));
    EXPECT_EQ(lexicon.lookup("Paris"), "x");
    EXPECT_EQ(lexicon.lookup("paris"), "paʁi");
    // "PARIS" has no case-sensitive entry, so its lower-case form is looked up.
    EXPECT_EQ(lexicon.lookup("PARIS"), "paʁi");
    EXPECT_EQ(lexicon.lookup(" paris"), std::nullopt);
    // An empty token list is still an entry: the result is an empty string, not nullopt.
    EXPECT_EQ(lexicon.lookup("vide"), "");
    // The repeated "héros" counts once, so three items give two words.
    EXPECT_EQ(lexicon.hAspireWords().size(), 2u);
    EXPECT_TRUE(lexicon.hAspireWords().contains("héros"));

    const auto lowerOnly = KokoroAneLexicon::load(files.write(R"({"lower": {"paris": ["p", "a", "ʁ", "i"]}})"));
    EXPECT_EQ(lowerOnly.lookup("Paris"), "paʁi");
}

TEST(KokoroAneError, DescriptionsCarryTheirText) {
    EXPECT_STREQ(KokoroAneError::modelNotLoaded("vocab.json").what(),
                 "KokoroAne model 'vocab.json' not loaded. Call initialize() first.");
    const auto error = KokoroAneError::inputProcessingFailed("empty");
    EXPECT_STREQ(error.what(), "KokoroAne input processing failed: empty");
    // text() returns the bare argument, without the prefix that what() adds.
    EXPECT_EQ(error.text(), "empty");
}
