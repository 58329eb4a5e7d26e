#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_set>

#include <sys/inotify.h>
#include <unistd.h>

#include "DuzudAdeve/TTS/FrontEnd/LexiconAssetCache.h"
#include "DuzudAdeve/TTS/TTSError.h"

// The suite takes the type's name; its own namespace keeps the fixture apart from the type, which goes by
// another name here.
namespace lexicon_asset_cache_tests {

using DuzudAdeve::TTSError;
using Cache = DuzudAdeve::LexiconAssetCache;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class LexiconAssetCache : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("lexicon-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& json) { std::ofstream(dir_ / "us_lexicon_cache.json") << json; }
    std::string failure(Cache& cache, const std::unordered_set<std::string>& allowed) {
        try {
            cache.ensureLoaded(dir_, allowed);
        } catch (const TTSError& error) {
            EXPECT_EQ(error.kind(), TTSError::Kind::processingFailed);
            return error.text();
        }
        return "(no error)";
    }
    fs::path dir_;
    const std::unordered_set<std::string> allowed_{"k", "æ", "t", "d", "ɔ", "ɡ"};
    static constexpr const char* good_ =
        R"({"lower": {"cat": ["k", "æ", "t"], "dog": ["d", "ɔ", "x", "ɡ"], "xx": ["x", "y"]},
            "caseSensitive": {"Cat": ["k", "æ", "t"]}, "other": 1})";
};

TEST_F(LexiconAssetCache, LoadsAndFiltersToTheAllowedTokens) {
    Cache cache;
    EXPECT_TRUE(cache.lexicons().word.empty());
    EXPECT_TRUE(cache.lexicons().caseSensitive.empty());
    write(good_);
    cache.ensureLoaded(dir_, allowed_);
    const auto lexicons = cache.lexicons();
    EXPECT_EQ(lexicons.word.at("cat"), (Strings{"k", "æ", "t"}));
    EXPECT_EQ(lexicons.word.at("dog"), (Strings{"d", "ɔ", "ɡ"}));
    EXPECT_EQ(lexicons.word.at("xx"), Strings{});  // every token filtered: the entry stays, empty
    EXPECT_EQ(lexicons.caseSensitive.at("Cat"), (Strings{"k", "æ", "t"}));

    // Loaded with a case-sensitive entry: later calls, with another set or another file, change nothing.
    write(R"({"lower": {"new": ["k"]}, "caseSensitive": {"New": ["k"]}})");
    cache.ensureLoaded(dir_, {"k"});
    EXPECT_EQ(cache.lexicons().word.size(), 3u);
    EXPECT_EQ(cache.lexicons().word.at("dog"), (Strings{"d", "ɔ", "ɡ"}));
}

TEST_F(LexiconAssetCache, FailuresAndTheStateAfterEach) {
    Cache cache;
    EXPECT_EQ(failure(cache, allowed_), "Missing lexicon cache (expected us_lexicon_cache.json)");

    write(good_);
    cache.ensureLoaded(dir_, allowed_);
    ASSERT_EQ(cache.lexicons().word.size(), 3u);
    // A loaded cache with an empty case-sensitive map reads again; an empty "lower" leaves it as it was.
    write(R"({"lower": {}, "caseSensitive": {}})");
    Cache second;
    EXPECT_EQ(failure(second, allowed_), "us_lexicon_cache.json had no entries within the allowed token set");

    write(R"({"lower": {"a": ["k"]}, "caseSensitive": {}})");
    second.ensureLoaded(dir_, allowed_);
    EXPECT_EQ(second.lexicons().word.size(), 1u);
    write(R"({"lower": {}, "caseSensitive": {"Z": ["k"]}})");  // entries in "caseSensitive" alone
    EXPECT_EQ(failure(second, allowed_), "us_lexicon_cache.json had no entries within the allowed token set");
    EXPECT_EQ(second.lexicons().word.size(), 1u);
    EXPECT_TRUE(second.lexicons().word.contains("a"));

    // Reading or decoding failures empty both maps.
    const std::string texts[] = {
        R"({"lower": {"cat": ["k"]}})",                               // missing key
        R"({"lower": {"cat": "k"}, "caseSensitive": {}})",            // mistyped value
        R"({"lower": {"cat": ["k", 3]}, "caseSensitive": {}})",       // mistyped token
        R"({"lower": [], "caseSensitive": {}})",                      // mistyped object
        R"({"lower": {"cat": ["k"]}, "caseSensitive": {})",           // malformed JSON
        R"([1, 2])",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        Cache loaded;
        write(good_);
        loaded.ensureLoaded(dir_, allowed_);
        write(text);
        // `loaded` has its case-sensitive entry and would not read again: a fresh one does.
        EXPECT_EQ(failure(loaded, allowed_), "(no error)");
        write(R"({"lower": {"a": ["k"]}, "caseSensitive": {}})");
        Cache reloading;
        reloading.ensureLoaded(dir_, allowed_);
        write(text);
        EXPECT_EQ(failure(reloading, allowed_).rfind("Failed to load lexicon cache: ", 0), 0u);
        EXPECT_TRUE(reloading.lexicons().word.empty());
        EXPECT_TRUE(reloading.lexicons().caseSensitive.empty());
    }

    fs::remove(dir_ / "us_lexicon_cache.json");
    fs::create_directory(dir_ / "us_lexicon_cache.json");  // present, but cannot be read
    Cache folder;
    EXPECT_EQ(failure(folder, allowed_).rfind("Failed to load lexicon cache: read ", 0), 0u);
}

TEST_F(LexiconAssetCache, TwoThreadsLoadOnce) {
    write(good_);
    // The kernel reports every opening and closing of the file (watching closings too keeps two openings
    // from merging into one event): the two callers together must open it once.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (dir_ / "us_lexicon_cache.json").c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    Cache cache;
    EXPECT_FALSE(cache.isLoaded());
    std::thread a([&] { cache.ensureLoaded(dir_, allowed_); });
    std::thread b([&] { cache.ensureLoaded(dir_, allowed_); });
    a.join();
    b.join();
    EXPECT_TRUE(cache.isLoaded());
    EXPECT_EQ(cache.lexicons().word.size(), 3u);
    std::size_t opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->mask & IN_OPEN) ++opens;
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(opens, 1u);
}

// Model folders are often links into a larger disk, and the lexicon a link into a shared download: both
// load as the file they point at, and a link whose file is gone is a failure, not an empty lexicon.
TEST_F(LexiconAssetCache, ReadsThroughLinkedFolderAndFile) {
    const fs::path store = dir_ / "store";
    fs::create_directories(store);
    std::ofstream(store / "lexicon.json") << good_;
    const fs::path models = dir_ / "models";
    fs::create_directories(models);
    fs::create_symlink(store / "lexicon.json", models / "us_lexicon_cache.json");
    fs::create_directory_symlink(models, dir_ / "linked");

    Cache cache;
    cache.ensureLoaded(dir_ / "linked", allowed_);
    EXPECT_EQ(cache.lexicons().word.at("cat"), (Strings{"k", "æ", "t"}));

    fs::remove(store / "lexicon.json");
    Cache dangling;
    try {
        dangling.ensureLoaded(dir_ / "linked", allowed_);
        ADD_FAILURE() << "a link to a removed file loaded";
    } catch (const TTSError& error) {
        EXPECT_EQ(error.kind(), TTSError::Kind::processingFailed);
    }
    EXPECT_FALSE(dangling.isLoaded());
}

}  // namespace lexicon_asset_cache_tests
