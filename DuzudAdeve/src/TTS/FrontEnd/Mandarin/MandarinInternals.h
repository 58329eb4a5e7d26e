#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/MandarinG2P.h"
#include "DuzudAdeve/TTS/FrontEnd/MandarinG2pwModel.h"
#include "DuzudAdeve/TTS/FrontEnd/MandarinJiebaHmm.h"
#include "DuzudAdeve/TTS/FrontEnd/MandarinPolyphoneCatalog.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Mandarin/MandarinRules.h"

// The private steps of the Mandarin front end's public types, for the pipeline and its tests.
namespace DuzudAdeve {

struct MandarinJiebaHmmInternals {
    static std::vector<std::string> segment(const MandarinJiebaHmm& hmm, std::string_view text) {
        return hmm.segment(text);
    }
    static std::vector<std::size_t> cut(const MandarinJiebaHmm& hmm, std::span<const std::string_view> chars) {
        return hmm.cut(chars);
    }
};

struct MandarinPolyphoneCatalogInternals {
    static const std::vector<std::string>& chars(const MandarinPolyphoneCatalog& c) { return c.chars_; }
    static const std::vector<std::string>& labels(const MandarinPolyphoneCatalog& c) { return c.labels_; }
    static const std::vector<int>* candidates(const MandarinPolyphoneCatalog& catalog, std::string_view character);
    static std::optional<std::string> bopomofo(const MandarinPolyphoneCatalog& catalog, int label);
    static std::optional<std::string> bopomofoDigitForm(const MandarinPolyphoneCatalog& catalog, int label);
    static std::optional<int> charIndex(const MandarinPolyphoneCatalog& catalog, std::string_view character);
    // ㄏㄠˇ as ㄏㄠ3; a reading without a final mark takes 1.
    static std::string toneDigitForm(std::string_view reading);
};

struct MandarinBertTokenizerInternals {
    struct Encoded {
        std::vector<std::int32_t> inputIds, attentionMask, tokenTypeIds;
        std::vector<int> tokenPositionForChar;
        bool operator==(const Encoded&) const = default;
    };
    static Encoded encode(const MandarinBertTokenizer& tokenizer, const std::vector<std::string_view>& chars,
                          int maxLength);
    static const MandarinBertTokenizer::Vocab& vocab(const MandarinBertTokenizer& t) { return t.vocab_; }
    static std::array<std::int32_t, 4> specialIds(const MandarinBertTokenizer& t) {
        return {t.clsId_, t.sepId_, t.padId_, t.unkId_};
    }
};

struct MandarinG2pwModelInternals {
    class InferenceError : public platform::LocalizedError {
    public:
        enum class Kind { missingOutput, shapeMismatch };
        static InferenceError missingOutput(const std::string& name) {
            return {Kind::missingOutput, "g2pW model output '" + name + "' is missing"};
        }
        static InferenceError shapeMismatch(const std::string& detail) {
            return {Kind::shapeMismatch, "g2pW shape mismatch: " + detail};
        }
        Kind kind() const { return kind_; }

    private:
        InferenceError(Kind kind, const std::string& description) : platform::LocalizedError(description), kind_(kind) {}
        Kind kind_;
    };
    // Character index to the chosen catalogue label; indexes without an answer are absent.
    static std::map<int, std::string> disambiguate(const MandarinG2pwModel& model,
                                                   const std::vector<std::string_view>& chars,
                                                   const std::vector<int>& targets);
    // The choice among candidate labels: the earliest of the highest scores within range, NaN never.
    static int choose(const std::vector<int>& candidates, const std::vector<float>& scores);
    static void checkShape(std::size_t values, const std::vector<std::int64_t>& shape);
};

struct MandarinG2PInternals {
    enum class SegmentKind { pinyin, syllables, punctuation, literal, bopomofoOverride };
    struct Segment {
        SegmentKind kind = SegmentKind::literal;
        bool fromLexicon = false;  // syllables: a custom-lexicon entry's tokens, whose every er may fold
        // pinyin, and syllables the model chose: the characters read, whose er folds when read from 儿.
        std::uint32_t firstChar = 0, charCount = 0;
        std::span<const std::string> readings;                     // pinyin: the dictionary's own entries
        std::vector<MandarinPinyinNormalizer::Syllable> syllables;  // syllables
        std::string text;                                          // punctuation, literal, bopomofoOverride
    };
    struct PolyphoneTarget {
        std::size_t segmentIdx = 0;
        std::size_t charPos = 0;
    };
    struct SegmentResult {
        std::vector<Segment> segments;
        std::vector<PolyphoneTarget> targets;
    };
    static std::string normalizeText(std::string_view text);
    static SegmentResult segment(const MandarinG2P& g2p, const std::vector<std::string_view>& chars);
};

}  // namespace DuzudAdeve
