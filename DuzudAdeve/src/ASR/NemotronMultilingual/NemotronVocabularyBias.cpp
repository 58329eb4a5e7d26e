// The vocabulary-bias trie of the multilingual recogniser, and the switch of its trace lines.
#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronVocabularyBias.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "DuzudAdeve/src/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManagerInternals.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

constexpr char32_t wordStartMark = U'\u2581';
constexpr float weightCeiling = 6.0f;

// Kana, CJK ideographs with extension A and the compatibility block, Hangul syllables.
bool withoutWordMarks(char32_t s) {
    return (s >= 0x3040 && s <= 0x30FF) || (s >= 0x3400 && s <= 0x4DBF) || (s >= 0x4E00 && s <= 0x9FFF) ||
           (s >= 0xAC00 && s <= 0xD7AF) || (s >= 0xF900 && s <= 0xFAFF);
}

// Terms and vocabulary pieces both go through this folding, which is what makes them comparable
// scalar by scalar; changing it for one side only would stop matches.
std::string biasFolded(std::string_view text) { return platform::text::nfc(platform::text::lowercased(text)); }

}  // namespace

// A weight above the ceiling is replaced by the default, not clamped: 6.0 is used as it is, while
// 6.5 yields defaultBoost. Zero and negative weights are returned unchanged, and usableSurfaces
// then drops the term.
float NemotronVocabularyBias::effectiveBoost(const CustomVocabularyTerm& term, float defaultBoost) {
    const auto& weight = term.weight();
    // A weight that is not a number fails the comparison, like one above the ceiling.
    return weight && *weight <= weightCeiling ? *weight : defaultBoost;
}

std::vector<std::string> NemotronVocabularyBias::usableSurfaces(const CustomVocabularyTerm& term, float defaultBoost) {
    // Written as a negated comparison so that a boost that is not a number is rejected along with
    // zero and negative ones.
    if (!(effectiveBoost(term, defaultBoost) > 0)) return {};
    std::vector<std::string> surfaces{term.text()};
    if (term.aliases()) surfaces.insert(surfaces.end(), term.aliases()->begin(), term.aliases()->end());
    std::vector<std::string> kept;
    for (auto& surface : surfaces) {
        bool cjk = false;
        for (const char32_t s : platform::text::scalars(surface)) cjk = cjk || withoutWordMarks(s);
        std::size_t characters = 0;
        for (const auto& cluster : platform::text::graphemes(surface)) {
            if (!platform::text::isWhiteSpaceCharacter(cluster)) ++characters;
        }
        // The length is counted in visible characters without white space, so "a b" counts as 2
        // and is dropped. A single scalar from the unmarked scripts anywhere in the surface lowers
        // the minimum from 3 to 2.
        if (characters >= (cjk ? 2u : 3u)) kept.push_back(std::move(surface));
    }
    return kept;
}

// Rewrites a surface the way the vocabulary spells it, with a mark before each word: "New York"
// becomes "▁new▁york". The first scalar decides for the whole surface; if it belongs to a script
// without word marks, no mark is added and white space simply disappears. A run of white space
// arms the mark once, so marks are never doubled.
std::vector<char32_t> NemotronVocabularyBias::pieceForm(std::string_view surface) {
    const std::string folded = biasFolded(surface);
    const auto scalars = platform::text::scalars(folded);
    const bool marked = scalars.empty() || !withoutWordMarks(scalars.front());
    std::vector<char32_t> form;
    bool armed = marked;
    for (const auto& cluster : platform::text::graphemes(folded)) {
        if (platform::text::isWhiteSpaceCharacter(cluster)) {
            armed = marked;
            continue;
        }
        if (armed) form.push_back(wordStartMark);
        armed = false;
        for (const char32_t s : platform::text::scalars(cluster)) form.push_back(s);
    }
    return form;
}

// Collects the vocabulary pieces that could come next in an entry once offset scalars of its form
// have matched. For "▁tokyo" at offset 3, it tries "k", "ky", "kyo" and keeps those that are real
// pieces. An offset at the end of the form means the entry is complete and adds nothing.
void NemotronVocabularyBias::accumulate(const Entry& entry, std::size_t offset, const IdsByPiece& idsByPiece,
                                        std::unordered_map<std::int64_t, float>& into) {
    const auto& form = entry.pieceForm;
    if (offset >= form.size()) return;
    const bool wordStart = offset == 0 && form[0] == wordStartMark;
    std::string piece;
    std::size_t letters = 0;
    for (std::size_t i = offset; i < form.size(); ++i) {
        piece += platform::text::utf8(form[i]);
        if (form[i] != wordStartMark) ++letters;
        if (letters == 0 && piece == "\u2581") continue;  // the bare mark is never favoured
        const auto ids = idsByPiece.find(piece);
        if (ids == idsByPiece.end()) continue;
        // At the start of a marked entry a piece needs two letters, so "▁t" is not favoured for
        // "▁tokyo" but "▁to" is. Past the start, single letters count.
        if (wordStart && letters < 2) continue;
        for (const std::int64_t id : ids->second) {
            auto [at, inserted] = into.try_emplace(id, entry.boost);
            // Entries that favour the same id don't add up; the highest boost is kept.
            if (!inserted && at->second < entry.boost) at->second = entry.boost;
        }
    }
}

// Returns null when no term leaves a usable surface, so callers must test the result. The entries
// are completed before the trie is built because its nodes refer to them by index, and tailCap_
// ends up as the length of the longest form.
std::unique_ptr<NemotronVocabularyBias> NemotronVocabularyBias::make(const std::vector<CustomVocabularyTerm>& terms,
                                                                     const std::unordered_map<std::int64_t, std::string>& pieces,
                                                                     float defaultBoost) {
    std::unique_ptr<NemotronVocabularyBias> bias(new NemotronVocabularyBias());
    for (const auto& term : terms) {
        const float boost = effectiveBoost(term, defaultBoost);
        for (const auto& surface : usableSurfaces(term, defaultBoost)) {
            bias->entries_.push_back({pieceForm(surface), boost});
            bias->tailCap_ = std::max(bias->tailCap_, bias->entries_.back().pieceForm.size());
        }
    }
    if (bias->entries_.empty()) return nullptr;
    for (const auto& [id, piece] : pieces) {
        // Bracketed pieces are left out of both tables, so they are never candidates and observe
        // ignores them.
        if (piece.starts_with("<") && piece.ends_with(">")) continue;
        std::string folded = biasFolded(piece);
        bias->pieceById_[id] = platform::text::scalars(folded);
        bias->idsByPiece_[std::move(folded)].push_back(id);
    }
    // The table is unordered: ids sharing a piece are kept in id order so candidates repeat.
    for (auto& [piece, ids] : bias->idsByPiece_) std::sort(ids.begin(), ids.end());
    for (std::size_t i = 0; i < bias->entries_.size(); ++i) {
        TrieNode* node = &bias->trieRoot_;
        for (const char32_t s : bias->entries_[i].pieceForm) {
            auto& child = node->children[s];
            if (!child) child = std::make_unique<TrieNode>();
            node = child.get();
            // Each node lists the entries that pass through it, so the node for "▁to" holds both
            // "▁tokyo" and "▁toronto" and one walk finds them all.
            node->entryIndices.push_back(i);
        }
    }
    // These candidates don't depend on what was decoded, so they are computed once and copied into
    // each new candidate list.
    for (const auto& entry : bias->entries_) accumulate(entry, 0, bias->idsByPiece_, bias->freshStartCandidates_);
    return bias;
}

// Appends the token's folded scalars to the tail. Only the last tailCap_ are kept, since no entry
// is long enough to match further back. An unknown id changes nothing, so the cached list stays
// valid.
void NemotronVocabularyBias::observe(std::int64_t tokenId) {
    const auto piece = pieceById_.find(tokenId);
    if (piece == pieceById_.end()) return;
    tail_.insert(tail_.end(), piece->second.begin(), piece->second.end());
    if (tail_.size() > tailCap_) tail_.erase(tail_.begin(), tail_.end() - static_cast<std::ptrdiff_t>(tailCap_));
    cached_.reset();
}

void NemotronVocabularyBias::resetMatchState() {
    tail_.clear();
    cached_.reset();
}

// Returns the pieces to favour next, given the tail. Each suffix of the tail is walked down the
// trie, so a match may begin at any earlier scalar, even inside a token. The reference holds only
// until the next observe or resetMatchState that clears the cache, and the order of the list is
// unspecified.
const std::vector<NemotronVocabularyBias::Candidate>& NemotronVocabularyBias::candidates() {
    if (cached_) return *cached_;
    scratch_ = freshStartCandidates_;
    const std::size_t t = tail_.size();
    const std::size_t m = std::min(tailCap_, t);
    for (std::size_t i = t - m; i < t; ++i) {
        const TrieNode* node = &trieRoot_;
        for (std::size_t j = i; j < t && node; ++j) {
            const auto child = node->children.find(tail_[j]);
            node = child == node->children.end() ? nullptr : child->second.get();
        }
        // The walk must use up the whole suffix; a mismatch on the way means no entry continues
        // from this start. On success t - i is the number of scalars already matched, which
        // accumulate takes as its offset.
        if (!node) continue;
        for (const std::size_t e : node->entryIndices) accumulate(entries_[e], t - i, idsByPiece_, scratch_);
    }
    std::vector<Candidate> list;
    list.reserve(scratch_.size());
    for (const auto& [id, boost] : scratch_) list.push_back({id, boost});
    cached_ = std::move(list);
    return *cached_;
}

// Null, empty, "0" and "false" in any letter case turn logging off. Other text turns it on,
// including "no".
bool StreamingNemotronMultilingualAsrManagerInternals::parseBiasLogEnabled(const char* value) {
    if (!value || !*value) return false;
    const std::string text(value);
    return text != "0" && platform::text::lowercased(text) != "false";
}

bool nemotronBiasLogEnabled() {
    // The variable is read on the first call only; changing it later in the process has no effect.
    static const bool enabled = StreamingNemotronMultilingualAsrManagerInternals::parseBiasLogEnabled(std::getenv("DUZUDADEVE_BIAS_LOG"));
    return enabled;
}

}  // namespace DuzudAdeve
