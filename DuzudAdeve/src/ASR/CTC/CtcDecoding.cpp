#include "DuzudAdeve/ASR/CTC/CtcDecoding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>


namespace DuzudAdeve {

namespace {

constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();

// Beam prefixes as nodes of one tree: a prefix is an integer, so merging two paths that reach the same
// token sequence costs one array lookup instead of hashing a growing list. Only prefixes that survive a
// frame's pruning become nodes.
class PrefixTree {
public:
    static constexpr int root = 0;
    static constexpr int none = -1;

    PrefixTree() : nodes_{{none, none, none, none}} {}

    // A node's children are a list through their siblings: few per node, and no allocation per node.
    int find(int node, int token) const {
        for (int child = nodes_[static_cast<std::size_t>(node)].firstChild; child != none;
             child = nodes_[static_cast<std::size_t>(child)].nextSibling)
            if (nodes_[static_cast<std::size_t>(child)].token == token) return child;
        return none;
    }
    int add(int node, int token) {
        if (const int existing = find(node, token); existing != none) return existing;
        const int made = static_cast<int>(nodes_.size());
        nodes_.push_back({node, token, none, nodes_[static_cast<std::size_t>(node)].firstChild});
        nodes_[static_cast<std::size_t>(node)].firstChild = made;
        return made;
    }
    int token(int node) const { return nodes_[static_cast<std::size_t>(node)].token; }
    std::size_t size() const { return nodes_.size(); }
    std::vector<int> tokens(int node) const {
        std::vector<int> out;
        for (; node != root; node = nodes_[static_cast<std::size_t>(node)].parent) out.push_back(token(node));
        std::reverse(out.begin(), out.end());
        return out;
    }

private:
    struct Node {
        int parent;
        int token;
        int firstChild;
        int nextSibling;
    };
    std::vector<Node> nodes_;
};

struct Beam {
    int node = PrefixTree::root;  // PrefixTree::none until the beam survives pruning
    int parent = PrefixTree::none;
    int token = PrefixTree::none;
    float pBlank = 0;
    float pNonBlank = negativeInfinity;
    float lmScore = 0;

    float total() const { return logAddExp(pBlank, pNonBlank) + lmScore; }
};

// The word a prefix is building and the word before it depend on its tokens alone, so they are kept
// once per prefix node (the words interned), and the model's score for completing a node's word is
// asked at most once.
class WordState {
public:
    WordState(const CtcVocabulary* vocabulary, int classes, const ARPALanguageModel* lm, float lmWeight,
              float wordBonus)
        : lm_(lm), lmWeight_(lmWeight), wordBonus_(wordBonus) {
        if (!lm_) return;
        pieces_.resize(static_cast<std::size_t>(classes));
        for (int c = 0; c < classes; ++c) {
            const auto found = vocabulary->find(c);
            if (found == vocabulary->end()) continue;
            auto& piece = pieces_[static_cast<std::size_t>(c)];
            piece.startsWord = found->second.starts_with(ctcWordMark);
            piece.text = piece.startsWord ? found->second.substr(ctcWordMark.size()) : found->second;
        }
        nodes_.push_back({empty, none, std::numeric_limits<float>::quiet_NaN()});
        intern(std::string());
    }

    // What appending class c to the prefix at `node` adds to its model score.
    float stepScore(int node, int c) {
        if (!lm_ || !pieces_[static_cast<std::size_t>(c)].startsWord) return 0;
        return completion(node);
    }
    // wordBonus + lmWeight * the model's score of the node's word after the word before it; 0 when the
    // word is empty.
    float completion(int node) {
        if (!lm_) return 0;
        Node& state = nodes_[static_cast<std::size_t>(node)];
        if (std::isnan(state.completion)) {
            state.completion = 0;
            if (state.word != empty) {
                const std::string* prev = state.prev == none ? nullptr : words_[static_cast<std::size_t>(state.prev)];
                state.completion =
                    wordBonus_ + lmWeight_ * lm_->score(*words_[static_cast<std::size_t>(state.word)], prev);
            }
        }
        return state.completion;
    }
    void added(int node, int parent, int token) {
        if (!lm_) return;
        const Node from = nodes_[static_cast<std::size_t>(parent)];
        const Piece& piece = pieces_[static_cast<std::size_t>(token)];
        Node made{from.word, from.prev, std::numeric_limits<float>::quiet_NaN()};
        if (piece.startsWord) {
            if (from.word != empty) made.prev = from.word;
            made.word = intern(piece.text);
        } else if (!piece.text.empty()) {
            scratch_.assign(*words_[static_cast<std::size_t>(from.word)]);
            scratch_ += piece.text;
            made.word = intern(scratch_);
        }
        if (static_cast<std::size_t>(node) >= nodes_.size()) nodes_.resize(static_cast<std::size_t>(node) + 1);
        nodes_[static_cast<std::size_t>(node)] = made;
    }

private:
    static constexpr int empty = 0;  // the interned empty word
    static constexpr int none = -1;
    struct Piece {
        bool startsWord = false;
        std::string text;  // without the word mark
    };
    struct Node {
        int word;
        int prev;
        float completion;  // not a number until asked
    };
    // Words live once, as the keys of the map; the list points at them (node keys never move).
    int intern(const std::string& word) {
        const auto [found, inserted] = ids_.try_emplace(word, static_cast<int>(words_.size()));
        if (inserted) words_.push_back(&found->first);
        return found->second;
    }

    const ARPALanguageModel* lm_;
    float lmWeight_;
    float wordBonus_;
    std::vector<Piece> pieces_;
    std::vector<Node> nodes_;
    std::vector<const std::string*> words_;
    std::unordered_map<std::string, int> ids_;
    std::string scratch_;  // a word being joined, reused
};

// The beams of one frame in the order they were made, found by prefix node in constant time.
class BeamTable {
public:
    void clear(std::size_t nodeCount) {
        beams_.clear();
        ++generation_;
        if (slots_.size() < nodeCount) slots_.resize(std::max(nodeCount, slots_.size() * 2), {0, 0});
    }
    Beam* find(int node) {
        ensure(node);
        const Slot& slot = slots_[static_cast<std::size_t>(node)];
        return slot.generation == generation_ ? &beams_[slot.index] : nullptr;
    }
    // A beam of a prefix that is not a node yet cannot be met again in the same frame: only one beam
    // and one class make it.
    Beam& insert(Beam beam) {
        if (beam.node != PrefixTree::none) {
            ensure(beam.node);
            slots_[static_cast<std::size_t>(beam.node)] = {generation_, beams_.size()};
        }
        beams_.push_back(std::move(beam));
        return beams_.back();
    }
    std::vector<Beam>& beams() { return beams_; }

private:
    struct Slot {
        std::uint64_t generation;
        std::size_t index;
    };
    void ensure(int node) {
        if (static_cast<std::size_t>(node) >= slots_.size())
            slots_.resize(std::max(static_cast<std::size_t>(node) + 1, slots_.size() * 2), {0, 0});
    }
    std::vector<Beam> beams_;
    std::vector<Slot> slots_;
    std::uint64_t generation_ = 0;
};

float valueAt(const std::vector<float>& frame, int id) {
    return id >= 0 && static_cast<std::size_t>(id) < frame.size() ? frame[static_cast<std::size_t>(id)]
                                                                   : negativeInfinity;
}

// The first `count` class ids (blank left out) in the order a stable sort by value, highest first, puts
// them: equal values in ascending id. One pass keeping a small sorted list, since the count is a few
// and a frame holds a thousand classes.
void selectCandidates(const std::vector<float>& frame, int classes, int blankId, std::size_t count,
                      std::vector<int>& out, std::vector<float>& kept) {
    out.clear();
    kept.clear();
    if (count == 0) return;
    for (int c = 0; c < classes; ++c) {
        if (c == blankId) continue;
        const float value = valueAt(frame, c);
        if (out.size() == count && !(value > kept.back())) continue;
        // After every kept value at least as high: a later id loses a tie.
        std::size_t at = out.size();
        while (at > 0 && value > kept[at - 1]) --at;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), c);
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), value);
        if (out.size() > count) {
            out.pop_back();
            kept.pop_back();
        }
    }
}

}  // namespace

float logAddExp(float a, float b) {
    if (a == negativeInfinity) return b;
    if (b == negativeInfinity) return a;
    const float m = a > b ? a : b;
    return m + std::log(std::exp(a - m) + std::exp(b - m));
}

std::string ctcGreedyDecode(const CtcLogProbs& logProbs, const CtcVocabulary& vocabulary, int blankId) {
    std::vector<int> ids;
    int previous = -1;
    for (const auto& frame : logProbs) {
        if (frame.empty()) continue;
        const int best = static_cast<int>(std::max_element(frame.begin(), frame.end()) - frame.begin());
        if (best != blankId && best != previous) ids.push_back(best);
        previous = best;
    }
    return decodeCtcTokenIds(ids, vocabulary);
}

std::string ctcGreedyDecode(const platform::MultiArray& logProbs, const CtcVocabulary& vocabulary, int blankId) {
    const auto& shape = logProbs.shape();
    const auto& strides = logProbs.strides();
    const float* data = logProbs.dataPointer<float>();
    std::vector<int> ids;
    int previous = -1;
    for (std::int64_t t = 0; t < shape[1]; ++t) {
        const float* frame = data + t * strides[1];
        float best = negativeInfinity;
        int bestIndex = 0;
        for (std::int64_t v = 0; v < shape[2]; ++v) {
            const float value = frame[v * strides[2]];
            if (value > best) {
                best = value;
                bestIndex = static_cast<int>(v);
            }
        }
        if (bestIndex != blankId && bestIndex != previous) ids.push_back(bestIndex);
        previous = bestIndex;
    }
    return decodeCtcTokenIds(ids, vocabulary);
}

std::string ctcBeamSearch(const CtcLogProbs& logProbs, const CtcVocabulary& vocabulary, const ARPALanguageModel* lm,
                          int beamWidth, float lmWeight, float wordBonus, int blankId, int tokenCandidates) {
    if (logProbs.empty() || logProbs.front().empty()) return "";
    const int classes = static_cast<int>(logProbs.front().size());
    const std::size_t width = static_cast<std::size_t>(std::max(beamWidth, 0));
    const std::size_t realClasses = static_cast<std::size_t>(classes) - (blankId >= 0 && blankId < classes ? 1 : 0);
    const std::size_t candidateCount = std::min(static_cast<std::size_t>(std::max(tokenCandidates, 0)), realClasses);

    PrefixTree tree;
    WordState words(lm ? &vocabulary : nullptr, classes, lm, lmWeight, wordBonus);
    std::vector<Beam> beams{Beam{}};
    BeamTable next;
    std::vector<int> candidates;
    std::vector<float> candidateValues;
    candidates.reserve(candidateCount + 1);
    candidateValues.reserve(candidateCount + 1);
    std::vector<std::size_t> order;
    std::vector<float> totals;

    for (const auto& frame : logProbs) {
        const float blank = valueAt(frame, blankId);
        selectCandidates(frame, classes, blankId, candidateCount, candidates, candidateValues);

        next.clear(tree.size());
        for (const Beam& beam : beams) {
            const float all = logAddExp(beam.pBlank, beam.pNonBlank);
            if (Beam* same = next.find(beam.node)) {
                same->pBlank = logAddExp(same->pBlank, all + blank);
            } else {
                next.insert(Beam{beam.node, beam.parent, beam.token, all + blank, negativeInfinity, beam.lmScore});
            }
            const int last = beam.node == PrefixTree::root ? -1 : tree.token(beam.node);
            for (std::size_t k = 0; k < candidateCount; ++k) {
                const int c = candidates[k];
                const float p = valueAt(frame, c);
                float value = all + p;
                if (c == last) {
                    if (Beam* same = next.find(beam.node)) {
                        same->pNonBlank = logAddExp(same->pNonBlank, beam.pNonBlank + p);
                    } else {
                        next.insert(Beam{beam.node, beam.parent, beam.token, negativeInfinity, beam.pNonBlank + p,
                                         beam.lmScore});
                    }
                    value = beam.pBlank + p;
                }
                const int extended = tree.find(beam.node, c);
                if (extended != PrefixTree::none) {
                    if (Beam* existing = next.find(extended)) {
                        existing->pNonBlank = logAddExp(existing->pNonBlank, value);
                        continue;
                    }
                }
                next.insert(Beam{extended, beam.node, c, negativeInfinity, value,
                                 beam.lmScore + words.stepScore(beam.node, c)});
            }
        }

        auto& made = next.beams();
        order.resize(made.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        totals.resize(made.size());
        for (std::size_t i = 0; i < made.size(); ++i) totals[i] = made[i].total();
        const std::size_t keep = std::min(width, made.size());
        // Highest total first, ties in the order the beams were made.
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                          [&totals](std::size_t a, std::size_t b) {
                              return totals[a] > totals[b] || (totals[a] == totals[b] && a < b);
                          });
        beams.clear();
        for (std::size_t i = 0; i < keep; ++i) {
            Beam kept = made[order[i]];
            if (kept.node == PrefixTree::none) {
                kept.node = tree.add(kept.parent, kept.token);
                words.added(kept.node, kept.parent, kept.token);
            }
            beams.push_back(kept);
        }
    }

    const Beam* best = nullptr;
    float bestScore = negativeInfinity;
    for (Beam& beam : beams) {
        beam.lmScore += words.completion(beam.node);  // the last word is scored like the others
        const float score = beam.total();
        if (!best || score > bestScore) {
            best = &beam;
            bestScore = score;
        }
    }
    return best ? decodeCtcTokenIds(tree.tokens(best->node), vocabulary) : "";
}

std::string ctcBeamSearch(const platform::MultiArray& logProbs, const CtcVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus, int blankId,
                          int tokenCandidates) {
    const auto& shape = logProbs.shape();
    const auto& strides = logProbs.strides();
    const float* data = logProbs.dataPointer<float>();
    CtcLogProbs frames(static_cast<std::size_t>(shape[1]));
    for (std::int64_t t = 0; t < shape[1]; ++t) {
        auto& frame = frames[static_cast<std::size_t>(t)];
        frame.resize(static_cast<std::size_t>(shape[2]));
        for (std::int64_t v = 0; v < shape[2]; ++v) frame[static_cast<std::size_t>(v)] = data[t * strides[1] + v * strides[2]];
    }
    return ctcBeamSearch(frames, vocabulary, lm, beamWidth, lmWeight, wordBonus, blankId, tokenCandidates);
}

}  // namespace DuzudAdeve
