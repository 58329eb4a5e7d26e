/*
 * Checks how FrenchG2P combines a real lexicon with a fallback for unknown words, comparing both
 * the phonemes and the list of words the fallback was asked. The lexicon is loaded once and shared
 * read-only, while each test builds its own FrenchG2P and so starts with an empty cache. Later
 * calls in a test rely on answers cached by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/FrenchG2P.h"
#include "DuzudAdeve/src/TTS/FrontEnd/French/FrenchPhonology.h"

using namespace DuzudAdeve;

namespace {
const KokoroAneLexicon& lexicon() {
    static const KokoroAneLexicon loaded =
        KokoroAneLexicon::load(std::string(DUZUDADEVE_EXAMPLE_LEXICONS) + "/fr_lexicon_cache.json");
    return loaded;
}

// A fallback that answers from a table and records every word it is asked, in order.
class CountingFallback {
public:
    CountingFallback() = default;
    CountingFallback(std::initializer_list<std::pair<const std::string, std::string>> answers) : answers_(answers) {}
    // The returned function captures this, so the CountingFallback must outlive the FrenchG2P that
    // holds it; the tests declare it first.
    FrenchG2P::Fallback function() {
        return [this](const std::string& word) -> std::optional<std::string> {
            std::lock_guard guard(lock_);
            // Recorded before the throw and the lookup, so words that fail or have no answer also
            // show up in asked().
            asked_.push_back(word);
            if (word == throwOn_) throw std::runtime_error("model failed on " + word);
            const auto it = answers_.find(word);
            if (it == answers_.end()) return std::nullopt;
            return it->second;
        };
    }
    std::vector<std::string> asked() {
        std::lock_guard guard(lock_);
        return asked_;
    }
    void throwOn(std::string word) { throwOn_ = std::move(word); }

private:
    std::map<std::string, std::string> answers_;
    std::string throwOn_;
    std::mutex lock_;
    std::vector<std::string> asked_;
};

using Words = std::vector<std::string>;
}  // namespace

TEST(FrenchG2P, KnownWordsNeverReachTheFallback) {
    CountingFallback fallback;
    FrenchG2P g2p(lexicon(), fallback.function());
    const std::string text = "Les amis sont là, et le héros aussi.";
    // The same sentence through the phonology with the lexicon alone: equality shows that the
    // fallback path alters nothing when the words are known.
    const std::string once = FrenchPhonology::phonemize(
        text, [](const std::string& word) { return lexicon().lookup(word).has_value(); },
        [](const std::string& word) { return FrenchPhonology::lookup(word, lexicon()); });
    EXPECT_EQ(g2p.phonemize(text), once);
    EXPECT_EQ(once, "lez amˈi sˈɔ̃ lˈa, e lə eʁˈoz osˈi.");
    EXPECT_EQ(g2p.phonemize(""), "");
    // Digits are dropped without being sent to the fallback.
    EXPECT_EQ(g2p.phonemize("… 42 !"), "… !");
    EXPECT_TRUE(fallback.asked().empty());
}

TEST(FrenchG2P, UnknownWordsAreAskedOnceAndCachedEvenWhenTheAnswerIsNone) {
    CountingFallback fallback{{"kiwi", "kivi"}};
    FrenchG2P g2p(lexicon(), fallback.function());
    EXPECT_EQ(g2p.phonemize("un kiwi et un kiwi"), "œ̃ kivˈi e œ̃ kivˈi");
    EXPECT_EQ(fallback.asked(), (Words{"kiwi"}));
    EXPECT_EQ(g2p.phonemize("le kiwi"), "lə kivˈi");
    EXPECT_EQ(fallback.asked(), (Words{"kiwi"}));
    // No answer: the word vanishes, and is not asked again.
    EXPECT_EQ(g2p.phonemize("le zorglub vert"), "lə vˈɛʁ");
    // The missing answer was cached by the call above, so zorglub is listed once below.
    EXPECT_EQ(g2p.phonemize("zorglub"), "");
    EXPECT_EQ(fallback.asked(), (Words{"kiwi", "zorglub"}));
}

TEST(FrenchG2P, HyphenatedWordsAreReadFromTheirPieces) {
    CountingFallback fallback{{"kiwi", "kivi"}, {"taxi", "taksi"}};
    FrenchG2P g2p(lexicon(), fallback.function());
    // Each piece keeps its own stress and the hyphen leaves no gap. The second compound reuses
    // both cached pieces, so two questions serve four readings.
    EXPECT_EQ(g2p.phonemize("kiwi-taxi, taxi-kiwi"), "kivˈitaksˈi, taksˈikivˈi");
    EXPECT_EQ(fallback.asked(), (Words{"kiwi", "taxi"}));
    // An elided unknown word is sent without its prefix.
    EXPECT_EQ(g2p.phonemize("l'ornithorynque"), "l");
    EXPECT_EQ(fallback.asked(), (Words{"kiwi", "taxi", "ornithorynque"}));
}

TEST(FrenchG2P, AnAspiratedAnswerBlocksTheLiaisonIntoIt) {
    CountingFallback fallback{{"hublot", "ʼyblo"}, {"ovni", "ɔvni"}};
    FrenchG2P g2p(lexicon(), fallback.function());
    // The leading ʼ in the answer suppresses the z of "les" and is itself left out of the output;
    // ovni has no such mark and gets "lez".
    EXPECT_EQ(g2p.phonemize("les hublot"), "le yblˈo");
    EXPECT_EQ(g2p.phonemize("les ovni"), "lez ɔvnˈi");
}

TEST(FrenchG2P, AFallbackErrorIsRethrownAndEarlierAnswersStay) {
    CountingFallback fallback{{"kiwi", "kivi"}, {"taxi", "taksi"}};
    fallback.throwOn("wagon");
    FrenchG2P g2p(lexicon(), fallback.function());
    EXPECT_THROW(g2p.phonemize("kiwi taxi wagon"), std::runtime_error);
    EXPECT_EQ(fallback.asked(), (Words{"kiwi", "taxi", "wagon"}));
    EXPECT_EQ(g2p.phonemize("kiwi taxi"), "kivˈi taksˈi");
    // Still three: kiwi and taxi were cached before wagon threw, so the second call asks nothing
    // new.
    EXPECT_EQ(fallback.asked().size(), 3u);
}

TEST(FrenchG2P, CallsOverlapWhileTheFallbackWorks) {
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    const FrenchG2P::Fallback slow = [&](const std::string& word) -> std::optional<std::string> {
        const int now = ++inside;
        // Raises the recorded peak to now. A failed exchange reloads seen, and the loop ends once
        // the stored peak is at least as high.
        for (int seen = mostInside.load(); now > seen && !mostInside.compare_exchange_weak(seen, now);) {
        }
        // Long enough that both calls are inside at once when they may be.
        for (int i = 0; i < 50 && mostInside.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The wait above ends as soon as the peak reaches 2, or after 50 sleeps of 10 ms, so calls
        // that ran one after the other would fail the last check instead of hanging.
        --inside;
        if (word == "kiwi") return "kivi";
        if (word == "taxi") return "taksi";
        return std::nullopt;
    };
    FrenchG2P g2p(lexicon(), slow);
    std::string first;
    std::string second;
    std::thread a([&] { first = g2p.phonemize("un kiwi"); });
    std::thread b([&] { second = g2p.phonemize("un taxi"); });
    // Both joins must come before first and second are read, since the threads write them without
    // a lock.
    a.join();
    b.join();
    EXPECT_EQ(first, "œ̃ kivˈi");
    EXPECT_EQ(second, "œ̃ taksˈi");
    // The phonemes would also be right if the calls took turns; the peak of 2 is what proves the
    // overlap.
    EXPECT_EQ(mostInside.load(), 2);
}
