/*
 * Runs the grapheme-to-phoneme model on real bundles through the neural runtime, where the decoder
 * follows a simple letter rule so that the expected output can be worked out by hand. One test
 * builds the model from an explicit folder; the other goes through the shared instance, which
 * finds the same bundles from the cache root in the environment.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/MultilingualG2PModel.h"
#include "DuzudAdeve/testing/TestSupport.h"

using namespace DuzudAdeve;
using Characters = std::vector<std::string>;
using Language = MultilingualG2PLanguage;

namespace {
const std::filesystem::path cache = MULTILINGUALG2P_TEST_CACHE;
// Repeats the folder layout that the shared instance looks for under XDG_CACHE_HOME.
const std::filesystem::path kokoro = cache / "duzudadeve" / "Models" / "kokoro";
}  // namespace

// The generated decoder reads c as k, w as v and x as s and copies every other byte, behind any tag.
TEST(MultilingualG2PModel, GeneratedModelsThroughTheRuntime) {
    MultilingualG2PModel g2p(kokoro);
    // "é" is two bytes but comes back as one character, and the blank in "café crème" is dropped.
    // The empty word gives no result rather than an empty list.
    const std::vector<std::pair<const char*, std::optional<Characters>>> words{
        {"été", Characters{"é", "t", "é"}},
        {"kiwi", Characters{"k", "i", "v", "i"}},
        {"taxi", Characters{"t", "a", "s", "i"}},
        {"café crème", Characters{"k", "a", "f", "é", "k", "r", "è", "m", "e"}},
        {"", std::nullopt},
    };
    for (Language language : {Language::french, Language::americanEnglish, Language::brazilianPortuguese}) {
        for (const auto& [word, expected] : words) {
            EXPECT_EQ(g2p.phonemize(word, language), expected) << word << " " << charsiuCode(language);
        }
    }
}

TEST(MultilingualG2PModel, SharedInstanceFindsTheCacheRootAndTwoThreadsShareIt) {
    DuzudAdeve::testing::ScopedEnv root("XDG_CACHE_HOME", cache.c_str());
    auto& g2p = MultilingualG2PModel::shared();
    g2p.ensureModelsAvailable();
    // Each thread writes only to its own vector, so the model is all they share.
    std::vector<std::optional<Characters>> first(50), second(50);
    std::thread a([&] {
        for (auto& r : first) r = g2p.phonemize("wagon", Language::french);
    });
    std::thread b([&] {
        for (auto& r : second) r = g2p.phonemize("box", Language::spanish);
    });
    a.join();
    b.join();
    for (const auto& r : first) EXPECT_EQ(r, (Characters{"v", "a", "g", "o", "n"}));
    for (const auto& r : second) EXPECT_EQ(r, (Characters{"b", "o", "s"}));
}
