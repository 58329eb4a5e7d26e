/*
 * Turns French text into phonemes in two passes over the same prepared tokens. The first pass
 * gathers the words that neither the built-in forms nor the lexicon cover; the fallback is then
 * asked about them, and the second pass builds the result with its answers. Answers are remembered
 * for the lifetime of the object. The lock covers the cache accesses but not the fallback call, so
 * several threads can work at once.
 */
#include "DuzudAdeve/TTS/FrontEnd/FrenchG2P.h"
#include "DuzudAdeve/src/TTS/FrontEnd/French/FrenchPhonology.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

struct FrenchG2P::Impl {
    KokoroAneLexicon lexicon;
    Fallback fallback;
    std::mutex lock;
    std::unordered_map<std::string, std::string> fallbackCache;  // guarded by lock; "" for no answer

    // None means the fallback has not been asked about this word; an empty string means it was
    // asked and had nothing, which spares a second try.
    std::optional<std::string> cached(const std::string& word) {
        std::lock_guard guard(lock);
        const auto it = fallbackCache.find(word);
        if (it == fallbackCache.end()) return std::nullopt;
        return it->second;
    }
};

namespace {
// False for words with an inner hyphen or apostrophe. An empty string counts as all letters.
bool isAllLetters(const std::string& word) {
    for (const auto& c : platform::text::graphemes(word)) {
        if (!platform::text::isLetterCharacter(c)) return false;
    }
    return true;
}
}  // namespace

FrenchG2P::FrenchG2P(KokoroAneLexicon lexicon, Fallback fallback) : impl_(std::make_unique<Impl>()) {
    impl_->lexicon = std::move(lexicon);
    impl_->fallback = std::move(fallback);
}

FrenchG2P::~FrenchG2P() = default;

std::string FrenchG2P::phonemize(std::string_view text) {
    const auto& lexicon = impl_->lexicon;
    const FrenchPhonology::IsLexiconEntry isLexiconEntry = [&](const std::string& word) {
        return lexicon.lookup(word).has_value();
    };

    // The first pass only learns which words no built-in form and no lexicon entry covers; both passes
    // read the text cut once.
    // Each word is looked up once per request: the lookup is pure, and words repeat.
    const auto prepared = FrenchPhonology::prepare(text);
    std::unordered_map<std::string, std::optional<FrenchPhonology::Pronunciation>> known;
    // Returns a reference into the map. It stays valid while later words are added, because
    // rehashing an unordered_map does not move its elements.
    const auto lookup = [&](const std::string& word) -> const std::optional<FrenchPhonology::Pronunciation>& {
        auto it = known.find(word);
        if (it == known.end()) it = known.emplace(word, FrenchPhonology::lookup(word, lexicon)).first;
        return it->second;
    };
    std::vector<std::string> missing;
    // Run for its lookup calls alone; with assembling off the returned string is empty and is
    // dropped.
    FrenchPhonology::phonemize(
        prepared, isLexiconEntry,
        [&](const std::string& word) {
            const auto& found = lookup(word);
            // A repeated word is listed again each time; the loop below skips it once it has an
            // answer.
            if (!found) missing.push_back(word);
            return found;
        },
        false);

    std::unordered_map<std::string, std::string> answers;
    for (const auto& word : missing) {
        if (answers.contains(word)) continue;
        if (auto known = impl_->cached(word)) {
            answers.emplace(word, std::move(*known));
            continue;
        }
        // Such a word is not sent to the fallback and gets no entry in the answers, so the second
        // pass finds no pronunciation for it.
        if (!isAllLetters(word)) continue;
        // Runs without the lock, so a slow fallback does not block other calls. Two calls may
        // therefore ask about the same new word.
        std::string answer = impl_->fallback(word).value_or("");
        {
            std::lock_guard guard(impl_->lock);
            impl_->fallbackCache.insert_or_assign(word, answer);
        }
        answers.emplace(word, std::move(answer));
    }
    {
        // Another call may have stored a later answer meanwhile; that one stays.
        std::lock_guard guard(impl_->lock);
        for (auto& [word, answer] : answers) {
            if (const auto it = impl_->fallbackCache.find(word); it != impl_->fallbackCache.end()) answer = it->second;
        }
    }

    return FrenchPhonology::phonemize(
        prepared, isLexiconEntry,
        [&](const std::string& word) {
            const auto& found = lookup(word);
            if (found) return found;
            const auto it = answers.find(word);
            // A missing answer and an empty one are treated alike: the word is reported as having
            // no pronunciation. Other answers are passed on as IPA.
            if (it == answers.end() || it->second.empty()) return std::optional<FrenchPhonology::Pronunciation>();
            return std::optional(
                FrenchPhonology::Pronunciation{FrenchPhonology::Pronunciation::Kind::ipa, it->second});
        },
        true);
}

}  // namespace DuzudAdeve
