#include "DuzudAdeve/ASR/CTC/CtcDecoding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "platform/foundation/Trimming.h"

namespace DuzudAdeve {

namespace {

constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();
const std::string wordMark = "\u2581";

// Beam prefixes as nodes of one tree: a prefix is an integer, so merging two paths that reach the same
// token sequence costs one array lookup instead of hashing a growing list.
class PrefixTree {
public:
    static constexpr int root = 0;

    PrefixTree() : nodes_{{-1, -1}} {}

    int child(int node, int token) {
        const auto key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(node)) << 32) |
                         static_cast<std::uint32_t>(token);
        const auto [found, inserted] = children_.try_emplace(key, static_cast<int>(nodes_.size()));
        if (inserted) nodes_.push_back({node, token});
        return found->second;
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
    };
    std::vector<Node> nodes_;
    std::unordered_map<std::uint64_t, int> children_;
};

struct Beam {
    int node = PrefixTree::root;
    float pBlank = 0;
    float pNonBlank = negativeInfinity;
    float lmScore = 0;
    std::string word;  // the pieces of the word being built, joined, marker removed
    std::optional<std::string> prevWord;

    float total() const { return logAddExp(pBlank, pNonBlank) + lmScore; }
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
    Beam& insert(Beam beam) {
        ensure(beam.node);
        slots_[static_cast<std::size_t>(beam.node)] = {generation_, beams_.size()};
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

std::string decodeCtcTokenIds(const std::vector<int>& ids, const CtcVocabulary& vocabulary) {
    std::string joined;
    for (int id : ids) {
        const auto found = vocabulary.find(id);
        if (found != vocabulary.end()) joined += found->second;
    }
    for (std::size_t at = joined.find(wordMark); at != std::string::npos; at = joined.find(wordMark, at + 1))
        joined.replace(at, wordMark.size(), " ");
    return platform::text::trimmingSpacesAndTabs(joined);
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
    // The pieces by id once, so a word step does not look each one up in the map.
    std::vector<const std::string*> pieces(static_cast<std::size_t>(classes), nullptr);
    if (lm)
        for (int c = 0; c < classes; ++c)
            if (const auto found = vocabulary.find(c); found != vocabulary.end())
                pieces[static_cast<std::size_t>(c)] = &found->second;

    PrefixTree tree;
    std::vector<Beam> beams{Beam{}};
    BeamTable next;
    std::vector<int> candidates;
    std::vector<float> candidateValues;
    candidates.reserve(candidateCount + 1);
    candidateValues.reserve(candidateCount + 1);
    std::vector<std::size_t> order;

    for (const auto& frame : logProbs) {
        const float blank = valueAt(frame, blankId);
        selectCandidates(frame, classes, blankId, candidateCount, candidates, candidateValues);

        next.clear(tree.size());
        for (const Beam& beam : beams) {
            const float all = logAddExp(beam.pBlank, beam.pNonBlank);
            if (Beam* same = next.find(beam.node)) {
                same->pBlank = logAddExp(same->pBlank, all + blank);
            } else {
                Beam copy = beam;
                copy.pBlank = all + blank;
                copy.pNonBlank = negativeInfinity;
                next.insert(std::move(copy));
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
                        Beam copy = beam;
                        copy.pBlank = negativeInfinity;
                        copy.pNonBlank = beam.pNonBlank + p;
                        next.insert(std::move(copy));
                    }
                    value = beam.pBlank + p;
                }
                const int extended = tree.child(beam.node, c);
                if (Beam* existing = next.find(extended)) {
                    existing->pNonBlank = logAddExp(existing->pNonBlank, value);
                    continue;
                }
                Beam made{extended, negativeInfinity, value, beam.lmScore, beam.word, beam.prevWord};
                if (lm) {
                    const std::string* piece = pieces[static_cast<std::size_t>(c)];
                    if (piece && piece->starts_with(wordMark)) {
                        if (!made.word.empty()) {
                            made.lmScore += wordBonus + lmWeight * lm->score(made.word, made.prevWord);
                            made.prevWord = std::move(made.word);
                        }
                        made.word = piece->substr(wordMark.size());
                    } else if (piece) {
                        made.word += *piece;
                    }
                }
                next.insert(std::move(made));
            }
        }

        auto& made = next.beams();
        order.resize(made.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        const std::size_t keep = std::min(width, made.size());
        // Highest total first, ties in the order the beams were made.
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                          [&made](std::size_t a, std::size_t b) {
                              const float ta = made[a].total();
                              const float tb = made[b].total();
                              return ta > tb || (ta == tb && a < b);
                          });
        beams.clear();
        for (std::size_t i = 0; i < keep; ++i) beams.push_back(std::move(made[order[i]]));
    }

    const Beam* best = nullptr;
    float bestScore = negativeInfinity;
    for (Beam& beam : beams) {
        if (lm && !beam.word.empty()) beam.lmScore += wordBonus + lmWeight * lm->score(beam.word, beam.prevWord);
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
