/*
 * Builds test inputs whose right answer is known by construction. One shared character tokenizer
 * supplies the token ids, FrameMatrix turns them into per-frame log probabilities, and wordTokens
 * lays out matching word timings at 12 frames a word, so a test can say what is heard under which
 * word. Rescorer tests hand these frames straight to makeRescorer's result. Session tests wrap
 * them in ScriptedCtc, which replays them as model output, and need a TokenizerHome alive whenever
 * the session has to read a tokenizer from disk. The PrintTo overloads at the end make failed
 * comparisons readable.
 */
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
    // Both constants follow from the vocabulary built in the constructor: <unk> is 0, the boundary
    // mark 1, a to z 2 to 27, the apostrophe 28, the hyphen 29 and the digits 30 to 39. The blank
    // takes the next id, 40. Adding a piece means raising both, because FrameMatrix and
    // ScriptedCtc size and index their rows by them.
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
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before load reads it on the next line.
        std::ofstream(folder_.path() / "tokenizer.json") << json.dump();
        tokenizer_ = CtcTokenizer::load(folder_.path());
    }
    const std::shared_ptr<const CtcTokenizer>& tokenizer() const { return tokenizer_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    std::vector<int> encode(const std::string& text) const { return tokenizer_->encode(text); }

private:
    // Declared before the tokenizer so that the folder exists first and is destroyed last.
    ScratchFolder folder_;
    std::shared_ptr<const CtcTokenizer> tokenizer_;
};

// One instance for the whole test program, built on first use, so ids encoded in different helpers
// agree.
inline const CharacterTokenizer& characterTokenizer() {
    static const CharacterTokenizer tokenizer;
    return tokenizer;
}

constexpr double frameSeconds = 0.08;

// `frames` frames of near-certain blank; spell() writes tokens one a frame from `startFrame`.
struct FrameMatrix {
    CtcLogProbs logProbs;
    // A log probability of 0 is probability 1 and -20 is about 2e-9, so an untouched frame reads
    // as silence.
    explicit FrameMatrix(int frames) {
        logProbs.assign(static_cast<std::size_t>(frames), std::vector<float>(CharacterTokenizer::columns, -20.0f));
        for (auto& frame : logProbs) frame[CharacterTokenizer::blank] = 0.0f;
    }
    // The caller must leave room: startFrame plus the token count may not pass the number of
    // frames, since the index is not checked. No blank is put between tokens, so under CTC's
    // collapsing rule a doubled letter in adjacent frames reads as one. Returning the matrix lets
    // calls be chained.
    FrameMatrix& spell(const std::vector<int>& tokens, int startFrame) {
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            auto& frame = logProbs[static_cast<std::size_t>(startFrame) + k];
            frame[CharacterTokenizer::blank] = -20.0f;
            frame[static_cast<std::size_t>(tokens[k])] = 0.0f;
        }
        return *this;
    }
    // Encoded text starts with the boundary token, so "kubernetes" fills 11 frames, one more than
    // its letters.
    FrameMatrix& spell(const std::string& text, int startFrame) {
        return spell(characterTokenizer().encode(text), startFrame);
    }
};

// A term with its CTC ids from the character tokenizer.
inline CustomVocabularyTerm term(const std::string& text, std::vector<std::string> aliases = {},
                                 std::optional<float> minSimilarity = std::nullopt) {
    // An empty alias list is passed as no list at all. The ids are filled in here, so a session
    // given such a term has nothing left to tokenize.
    return CustomVocabularyTerm(text, std::nullopt,
                                aliases.empty() ? std::nullopt : std::optional<std::vector<std::string>>(aliases),
                                std::nullopt, characterTokenizer().encode(text), minSimilarity);
}

inline CustomVocabularyContext vocabularyOf(std::vector<CustomVocabularyTerm> terms) {
    CustomVocabularyContext context;
    context.terms = std::move(terms);
    return context;
}

// The spotter gets an empty model set, so these rescorers work on frames the test passes in, not
// on audio. Passing withTokenizer as false hands over a null tokenizer, which the tests use to see
// comparisons reported as unavailable.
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
        // The second field is just the word's position, not an id of the character tokenizer. Word
        // 2 runs from 1.92 s to 2.72 s.
        tokens.push_back({"\u2581" + words[i], static_cast<int>(i), start, start + 0.8, 1.0f});
    }
    return tokens;
}
// The 12 is 0.96 s divided by frameSeconds; it must change together with the spacing in
// wordTokens.
inline int firstFrameOfWord(std::size_t index) { return static_cast<int>(index) * 12; }

// Frames under wordTokens' layout in which word i reads heard[i] (empty: silence).
inline FrameMatrix framesHearing(const std::vector<std::string>& heard) {
    // One spare slot of silence follows the last word: three words give 48 frames. A word of up to
    // 11 letters stays inside its own slot, as the boundary token takes the twelfth frame.
    FrameMatrix frames(static_cast<int>(heard.size()) * 12 + 12);
    for (std::size_t i = 0; i < heard.size(); ++i)
        if (!heard[i].empty()) frames.spell(heard[i], firstFrameOfWord(i));
    return frames;
}

// Debug and info lines of one logger, gathered in order.
struct LogLines {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    AppLogger logger(const std::string& category) const {
        // The sink holds its own share of the list, so a logger kept by a session can go on
        // writing after this object is gone.
        auto sink = lines;
        return AppLogger(category).withSink([sink](AppLogger::Level, std::string_view message) {
            sink->emplace_back(message);
        });
    }
    bool contains(const std::string& line) const {
        // Compares whole lines, leading spaces included; a part of a line does not match.
        return std::find(lines->begin(), lines->end(), line) != lines->end();
    }
};

}  // namespace DuzudAdeve::testing

#include "platform/neural/testing/ScriptedModel.h"

namespace DuzudAdeve::testing {

// A scripted CTC model set whose encoder answers the given frames (188 a window, as the real head) as
// logits over the character tokenizer's 40 pieces and the blank.
struct ScriptedCtc {
    // Shared with models, so a test can swap the encoder's responder or read its prediction count
    // after the set is built.
    std::shared_ptr<platform::ScriptedModel> mel;
    std::shared_ptr<platform::ScriptedModel> encoder;
    CtcModels models;

    explicit ScriptedCtc(const CtcLogProbs& frames) {
        using platform::ArrayDataType;
        using platform::FeatureMap;
        using platform::MultiArray;
        platform::ModelDescription description;
        description.inputs = {{"audio", ArrayDataType::float32, {240000}}, {"audio_length", ArrayDataType::int32, {1}}};
        mel = std::make_shared<platform::ScriptedModel>("MelSpectrogram", description);
        mel->setResponder([](const FeatureMap&) {
            return FeatureMap{{"melspectrogram_features", MultiArray({1, 4, 188}, ArrayDataType::float32)},
                              {"mel_length", MultiArray::of<std::int32_t>({1}, {188})}};
        });
        encoder = std::make_shared<platform::ScriptedModel>("AudioEncoder");
        // The frames are captured by copy because callers pass a member of a temporary
        // FrameMatrix. The responder ignores its input, so the same frames come back whatever the
        // audio holds.
        encoder->setResponder([frames](const FeatureMap&) {
            MultiArray scores({1, 188, CharacterTokenizer::columns}, ArrayDataType::float32);
            scores.fill(-20);
            for (std::int64_t t = 0; t < 188; ++t) {
                // Frames past the end of a short matrix become silence, with the same values
                // FrameMatrix uses; frames beyond 188 are not read.
                if (static_cast<std::size_t>(t) >= frames.size()) {
                    scores.setValue(std::vector<std::int64_t>{0, t, CharacterTokenizer::blank}, 0.0);
                    continue;
                }
                for (std::int64_t k = 0; k < CharacterTokenizer::columns; ++k)
                    scores.setValue(std::vector<std::int64_t>{0, t, k},
                                    frames[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)]);
            }
            return FeatureMap{{"ctc_head_raw_output", scores}};
        });
        // The blank is left out of the vocabulary, which covers ids 0 to 39.
        for (int id = 0; id < CharacterTokenizer::blank; ++id) models.vocabulary[id] = "p" + std::to_string(id);
        models.melSpectrogram = mel;
        models.encoder = encoder;
        models.variant = CtcModelVariant::ctc110m;
    }
};

// 15 s of audio: the spotter's one window, 188 frames of 0.0798 s.
inline std::vector<float> windowOfAudio() { return std::vector<float>(240000, 0.01f); }

// The character tokenizer where the session looks for the 110M model's, under a scratch data home.
class TokenizerHome {
public:
    // The variable must be set before the body runs, since defaultCacheDirectory is asked there
    // for a path under it. Members are initialized in declaration order, folder first.
    TokenizerHome() : folder_("data-home"), env_("XDG_DATA_HOME", folder_.path().c_str()) {
        const auto target = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
        std::filesystem::create_directories(target);
        std::filesystem::copy_file(characterTokenizer().folder() / "tokenizer.json", target / "tokenizer.json");
    }

private:
    ScratchFolder folder_;
    ScopedEnv env_;
};

}  // namespace DuzudAdeve::testing

#include <ostream>

#include "DuzudAdeve/ASR/CustomVocabulary/CanaryKeywordBooster.h"

namespace DuzudAdeve {

// Must stay above the two overloads that call it: its argument is a standard library type, so
// argument-dependent lookup would not search this namespace and a later declaration would not be
// found.
inline void PrintTo(const std::vector<std::string>& list, std::ostream* out) {
    *out << "[";
    for (const auto& item : list) *out << "\"" << item << "\" ";
    *out << "]";
}
inline void PrintTo(const CanaryKeywordBooster::Result& r, std::ostream* out) {
    *out << "\"" << r.text << "\" detected ";
    PrintTo(r.detected, out);
    *out << " applied ";
    PrintTo(r.applied, out);
}
inline void PrintTo(const VocabularyRescorer::RescoreOutput& r, std::ostream* out) {
    *out << "\"" << r.text << "\" modified " << r.wasModified << " detected ";
    PrintTo(r.detectedTerms, out);
}

}  // namespace DuzudAdeve
