/*
 * Runs G2PModel against model files on disk below the G2P_TEST_CACHE folder, through whatever
 * loading the class does by itself. Two tests name the model folder directly; the other points
 * XDG_CACHE_HOME at the cache and goes through the shared instance. The last test takes
 * single-threaded answers as the reference for two threads that use one model at the same time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/G2PModel.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace DuzudAdeve;
using Tokens = std::vector<std::string>;

namespace {
const std::filesystem::path cache = G2P_TEST_CACHE;
const std::filesystem::path kokoro = cache / "duzudadeve" / "Models" / "kokoro";

// A fixed seed repeats the same list on each run. Of the 28 equally likely draws, 0 to 25 give a
// letter, 26 an apostrophe and 27 a Q.
std::vector<std::string> words(std::size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> length(1, 12), letter(0, 27);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string w;
        for (int k = length(gen); k > 0; --k) {
            const int c = letter(gen);
            w += c < 26 ? static_cast<char>('a' + c) : (c == 26 ? '\'' : 'Q');
        }
        out.push_back(w);
    }
    return out;
}
}  // namespace

TEST(G2PModel, GeneratedModelsThroughTheRuntime) {
    G2PModel g2p(kokoro);
    EXPECT_EQ(g2p.phonemize("cat"), (Tokens{"k", "æ", "t"}));
    EXPECT_EQ(g2p.phonemize("box"), (Tokens{"b", "ɑ", "ks"}));
    // An upper-case letter is unknown to the vocabulary: its unknown id is dropped; so is the apostrophe's 0.
    EXPECT_EQ(g2p.phonemize("cAt"), (Tokens{"k", "t"}));
    EXPECT_EQ(g2p.phonemize("c'at"), (Tokens{"k", "æ", "t"}));
    EXPECT_EQ(g2p.phonemize("Q"), std::nullopt);
    EXPECT_EQ(g2p.phonemize(""), std::nullopt);
}

TEST(G2PModel, SharedInstanceFindsTheCacheRoot) {
    const char* old = std::getenv("XDG_CACHE_HOME");
    // Copied, because setenv may invalidate the pointer getenv returned.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const auto tokens = G2PModel::shared().phonemize("sun");
    if (saved) {
        ::setenv("XDG_CACHE_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
    EXPECT_EQ(tokens, (Tokens{"s", "ʌ", "n"}));
}

TEST(G2PModel, TwoThreadsGetWhatOneThreadGets) {
    const auto list = words(200, 5);
    G2PModel single(kokoro);
    std::vector<std::optional<Tokens>> expected;
    for (const auto& w : list) expected.push_back(single.phonemize(w));

    // A fresh model, so that loading also happens under contention and not just prediction.
    G2PModel shared(kokoro);
    std::vector<std::optional<Tokens>> first(list.size()), second(list.size());
    std::thread a([&] {
        for (std::size_t i = 0; i < list.size(); ++i) first[i] = shared.phonemize(list[i]);
    });
    std::thread b([&] {
        // Walks the list from the other end, 199 down to 0, so the threads mostly ask for
        // different words at once.
        for (std::size_t i = list.size(); i-- > 0;) second[i] = shared.phonemize(list[i]);
    });
    a.join();
    b.join();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    std::size_t read = 0;
    for (const auto& e : expected) read += e.has_value();
    // Guards against matching lists made up mostly of nullopt.
    EXPECT_GT(read, 150u);
}
