#pragma once
// A character-level CTC tokenizer written to a scratch folder, frame matrices that spell its tokens, and
// rescorers over them: what the rescorer's tests judge with, without a model.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DuzudAdeve/src/ASR/CustomVocabulary/VocabularyRescorerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"

namespace DuzudAdeve::testing {

// Pieces "<unk>", "▁", a-z, "'", "-", 0-9 (no merges, so every character is its own token); blank 40.
class CharacterTokenizer {
public:
    static constexpr int blank = 40;
    static constexpr int columns = 41;

    CharacterTokenizer() : folder_("char-tokenizer") {
        nlohmann::json vocab = nlohmann::json::object();
        std::vector<std::string> pieces{"<unk>", "\u2581"};
        for (char c = 'a'; c <= 'z'; ++c) pieces.emplace_back(1, c);
        pieces.emplace_back("'");
        pieces.emplace_back("-");
        for (char c = '0'; c <= '9'; ++c) pieces.emplace_back(1, c);
        for (std::size_t i = 0; i < pieces.size(); ++i) vocab[pieces[i]] = i;
        nlohmann::json json = {{"version", "1.0"},
                               {"added_tokens", {{{"id", 0}, {"content", "<unk>"}, {"special", true}}}},
                               {"normalizer", nullptr},
                               {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", nlohmann::json::array()}}}};
        std::ofstream(folder_.path() / "tokenizer.json") << json.dump();
        tokenizer_ = CtcTokenizer::load(folder_.path());
    }
    const std::shared_ptr<const CtcTokenizer>& tokenizer() const { return tokenizer_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    std::vector<int> encode(const std::string& text) const { return tokenizer_->encode(text); }

private:
    ScratchFolder folder_;
    std::shared_ptr<const CtcTokenizer> tokenizer_;
};

inline const CharacterTokenizer& characterTokenizer() {
    static const CharacterTokenizer tokenizer;
    return tokenizer;
}

constexpr double frameSeconds = 0.08;

// `frames` frames of near-certain blank; spell() writes tokens one a frame from `startFrame`.
struct FrameMatrix {
    CtcLogProbs logProbs;
    explicit FrameMatrix(int frames) {
        logProbs.assign(static_cast<std::size_t>(frames), std::vector<float>(CharacterTokenizer::columns, -12.0f));
        for (auto& frame : logProbs) frame[CharacterTokenizer::blank] = 0.0f;
    }
    FrameMatrix& spell(const std::vector<int>& tokens, int startFrame) {
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            auto& frame = logProbs[static_cast<std::size_t>(startFrame) + k];
            frame[CharacterTokenizer::blank] = -12.0f;
            frame[static_cast<std::size_t>(tokens[k])] = 0.0f;
        }
        return *this;
    }
    FrameMatrix& spell(const std::string& text, int startFrame) {
        return spell(characterTokenizer().encode(text), startFrame);
    }
};

// A term with its CTC ids from the character tokenizer.
inline CustomVocabularyTerm term(const std::string& text, std::vector<std::string> aliases = {},
                                 std::optional<float> minSimilarity = std::nullopt) {
    return CustomVocabularyTerm(text, std::nullopt,
                                aliases.empty() ? std::nullopt : std::optional<std::vector<std::string>>(aliases),
                                std::nullopt, characterTokenizer().encode(text), minSimilarity);
}

inline CustomVocabularyContext vocabularyOf(std::vector<CustomVocabularyTerm> terms) {
    CustomVocabularyContext context;
    context.terms = std::move(terms);
    return context;
}

inline VocabularyRescorer makeRescorer(CustomVocabularyContext vocabulary,
                                       VocabularyRescorerInternals::Options options = {},
                                       VocabularyRescorer::Config config = VocabularyRescorer::Config::standard(),
                                       bool withTokenizer = true, AppLogger logger = AppLogger("VocabularyRescorer")) {
    return VocabularyRescorerInternals::make(std::move(logger), CtcKeywordSpotter(CtcModels{}, CharacterTokenizer::blank),
                                             std::move(vocabulary),
                                             withTokenizer ? characterTokenizer().tokenizer() : nullptr, config, options);
}

// One boundary token per word, each word 0.8 s long with 0.16 s between words (frames 12 apart).
inline std::vector<TokenTiming> wordTokens(const std::vector<std::string>& words) {
    std::vector<TokenTiming> tokens;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double start = static_cast<double>(i) * 0.96;
        tokens.push_back({"\u2581" + words[i], static_cast<int>(i), start, start + 0.8, 1.0f});
    }
    return tokens;
}
inline int firstFrameOfWord(std::size_t index) { return static_cast<int>(index) * 12; }

// Frames under wordTokens' layout in which word i reads heard[i] (empty: silence).
inline FrameMatrix framesHearing(const std::vector<std::string>& heard) {
    FrameMatrix frames(static_cast<int>(heard.size()) * 12 + 12);
    for (std::size_t i = 0; i < heard.size(); ++i)
        if (!heard[i].empty()) frames.spell(heard[i], firstFrameOfWord(i));
    return frames;
}

// Debug and info lines of one logger, gathered in order.
struct LogLines {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    AppLogger logger(const std::string& category) const {
        auto sink = lines;
        return AppLogger(category).withSink([sink](AppLogger::Level, std::string_view message) {
            sink->emplace_back(message);
        });
    }
    bool contains(const std::string& line) const {
        return std::find(lines->begin(), lines->end(), line) != lines->end();
    }
};

}  // namespace DuzudAdeve::testing
