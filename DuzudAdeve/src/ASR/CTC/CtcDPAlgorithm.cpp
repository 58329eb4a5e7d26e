#include "DuzudAdeve/ASR/CTC/CtcDPAlgorithm.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

namespace DuzudAdeve {

namespace {

constexpr float NEG = -std::numeric_limits<float>::max();
constexpr float HALF_NEG = NEG / 2;
constexpr int wildcard = -1;

// All bits set for true, none for false.
std::uint32_t mask(bool condition) { return 0u - static_cast<std::uint32_t>(condition); }
// a where the mask is set, else b, without a branch.
template <typename T>
T pick(std::uint32_t mask, T a, T b) {
    static_assert(sizeof(T) == sizeof(std::uint32_t));
    return std::bit_cast<T>((std::bit_cast<std::uint32_t>(a) & mask) | (std::bit_cast<std::uint32_t>(b) & ~mask));
}

// States [first, states) of row r from row r - 1: the best of stay, advance and skip, its start frame and
// last row carried along, the frame's emission added.
void nextRow(std::size_t first, std::size_t states, int r, const float* __restrict score, const int* __restrict start,
            const int* __restrict last, const float* __restrict emission, float blankEmission,
            const int* __restrict skips, const int* __restrict blanks, float* __restrict nextScore,
            int* __restrict nextStart, int* __restrict nextLast) {
    for (std::size_t g = first; g < states; ++g) {
        // Every choice is a bit mask over values already read: a conditional read or a branch per
        // state would keep the compiler from running the loop over several states at once.
        const std::uint32_t skipAllowed = static_cast<std::uint32_t>(skips[g]);
        const float stay = score[g];
        const float advance = score[g - 1];
        const float skip = pick(skipAllowed, score[g - 2], NEG);
        // Ties go to stay, then advance, then skip.
        const std::uint32_t takeStay = mask((stay >= advance) & (stay >= skip));
        const std::uint32_t advanceOverSkip = mask(advance >= skip);
        const float chosen = pick(takeStay, stay, pick(advanceOverSkip, advance, skip));
        const int from = pick(takeStay, start[g], pick(advanceOverSkip, start[g - 1], start[g - 2]));
        const int lastFrom = pick(takeStay, last[g], pick(advanceOverSkip, last[g - 1], last[g - 2]));
        const std::uint32_t blank = static_cast<std::uint32_t>(blanks[g]);
        const std::uint32_t reachable = mask(chosen > HALF_NEG);
        nextScore[g] = pick(reachable, pick(blank, blankEmission, emission[g]) + chosen, NEG);
        nextStart[g] = pick(reachable, from, 0);
        nextLast[g] = pick(reachable, pick(blank, lastFrom, r), 0);
    }
}

}  // namespace

// The forward passes of several keywords at once, two state rows at a time, their states laid end to end
// so one loop runs them all: state s of a keyword is position s of its expanded sequence (blank, then
// each token followed by a blank). Scores, start frames and last rows sit in separate arrays and every
// state is updated by the same branch-free expression, so the compiler runs the update over several
// states per instruction.
class CtcDPAlgorithm::Sweep {
public:
    void reset(const std::vector<const std::vector<int>*>& keywords) {
        // Two cells before the first keyword, so s - 1 and s - 2 never leave the rows.
        kinds_.assign(padding, Kind::padding);
        ids_.assign(padding, 0);
        offsets_.clear();
        for (const auto* keyword : keywords) {
            offsets_.push_back(kinds_.size());
            kinds_.push_back(Kind::start);
            ids_.push_back(0);
            for (int token : *keyword) {
                kinds_.push_back(token == wildcard ? Kind::wildcard : Kind::token);
                ids_.push_back(token);
                kinds_.push_back(Kind::blank);
                ids_.push_back(0);
            }
        }
        const std::size_t states = kinds_.size();
        // Whether a state may be entered from two before, skipping the blank between: a token after a
        // wildcard or another token, a wildcard after a token.
        skips_.assign(states, 0);
        blanks_.assign(states, 0);
        for (std::size_t g = padding; g < states; ++g) {
            const Kind here = kinds_[g];
            const Kind before = kinds_[g - 2];
            blanks_[g] = here == Kind::blank ? -1 : 0;
            if (kinds_[g - 1] == Kind::start || here == Kind::start || kinds_[g - 1] == Kind::padding) continue;
            if (here == Kind::wildcard) skips_[g] = before == Kind::token ? -1 : 0;
            else if (here == Kind::token)
                skips_[g] = before == Kind::wildcard || (before == Kind::token && ids_[g - 2] != ids_[g]) ? -1 : 0;
        }
        emissions_.assign(states, 0.0f);
        classes_ = -1;
        for (int side = 0; side < 2; ++side) {
            scores_[side].assign(states, NEG);
            starts_[side].assign(states, 0);
            lasts_[side].assign(states, 0);
        }
        for (std::size_t offset : offsets_) scores_[0][offset] = 0;
    }

    // Row r from row r - 1, consuming the frame's values.
    void step(int r, std::span<const float> values, int blankId) {
        const auto classes = static_cast<int>(values.size());
        if (classes != classes_) aim(classes);
        const float blankEmission = blankId >= 0 && blankId < classes ? values[static_cast<std::size_t>(blankId)] : 0.0f;
        float* emission = emissions_.data();
        // Each token state takes its class's value, in class order so the frame is read front to back;
        // a token outside the frame keeps its NEG, and the other states do not read theirs.
        for (const Read& read : reads_) emission[read.state] = values[read.classId];
        const int previous = (r - 1) & 1;
        const int next = r & 1;
        nextRow(padding, kinds_.size(), r, scores_[previous].data(), starts_[previous].data(), lasts_[previous].data(),
                emission, blankEmission, skips_.data(), blanks_.data(), scores_[next].data(), starts_[next].data(),
                lasts_[next].data());
        // The leading blank of every keyword: reachable at every frame at no cost, its path starting here.
        for (std::size_t offset : offsets_) {
            scores_[next][offset] = 0;
            starts_[next][offset] = r;
            lasts_[next][offset] = 0;
        }
    }

    // The token state of position i (1-based) of keyword k.
    std::size_t tokenState(std::size_t k, std::size_t i) const { return offsets_[k] + 2 * i - 1; }

    // A position at row r, given its token state: that state or the blank after it, whichever scores
    // higher (the token on a tie), as (score, start frame, last row).
    void position(int r, std::size_t token, float& score, int& start, int& last) const {
        const float* scores = scores_[r & 1].data();
        const std::size_t taken = scores[token] >= scores[token + 1] ? token : token + 1;
        score = scores[taken];
        start = starts_[r & 1][taken];
        last = lasts_[r & 1][taken];
    }

private:
    enum class Kind : unsigned char { padding, start, blank, wildcard, token };
    static constexpr std::size_t padding = 2;

    // Where each token state's emission comes from in frames of this many classes: its class, or NEG
    // for an id outside the frame. A wildcard is free.
    void aim(int classes) {
        classes_ = classes;
        reads_.clear();
        for (std::size_t g = padding; g < kinds_.size(); ++g) {
            const int id = ids_[g];
            const bool token = kinds_[g] == Kind::token;
            emissions_[g] = token ? NEG : 0.0f;
            if (token && id >= 0 && id < classes) reads_.push_back({g, static_cast<std::size_t>(id)});
        }
        std::sort(reads_.begin(), reads_.end(), [](const Read& a, const Read& b) { return a.classId < b.classId; });
    }

    struct Read {
        std::size_t state;
        std::size_t classId;
    };
    std::vector<Kind> kinds_;
    std::vector<int> ids_;
    // All bits set where true, the width of a score, so one mask serves floats and integers alike.
    std::vector<int> skips_;
    std::vector<int> blanks_;
    std::vector<Read> reads_;
    std::vector<float> emissions_;
    int classes_ = -1;
    std::vector<std::size_t> offsets_;
    std::vector<float> scores_[2];
    std::vector<int> starts_[2];
    std::vector<int> lasts_[2];
};

namespace {

// Detections of one keyword from its scores row after row: a row that no neighbour beats (the last row of
// a plateau) and that reaches the minimum, or else the first best row when that reaches it. A row is
// decided when the next one is known, so no column of scores is kept.
class PeakTracker {
public:
    PeakTracker(const std::vector<int>& keyword, float minScore)
        : n_(static_cast<int>(keyword.size())),
          divisor_(static_cast<float>(std::max(CtcDPAlgorithm::nonWildcardCount(keyword), 1))),
          minScore_(minScore) {}

    void push(int r, float score, int start, int last) {
        if (r < n_) return;
        const float value = score / divisor_;
        if (value > best_.score) best_ = {value, start, last};
        if (havePrevious_) decide(value);
        beforePrevious_ = havePrevious_ ? previous_.score : NEG;
        previous_ = {value, start, last};
        havePrevious_ = true;
    }

    // The detections in row order, once every row was pushed.
    std::vector<CtcDPAlgorithm::Detection> finish() {
        if (havePrevious_) decide(NEG);
        havePrevious_ = false;
        if (found_.empty() && best_.score >= minScore_) found_.push_back(best_);
        return std::move(found_);
    }

private:
    void decide(float right) {
        const float value = previous_.score;
        if (value >= minScore_ && beforePrevious_ <= value && right < value) found_.push_back(previous_);
    }

    int n_;
    float divisor_;
    float minScore_;
    bool havePrevious_ = false;
    CtcDPAlgorithm::Detection previous_;
    float beforePrevious_ = NEG;
    CtcDPAlgorithm::Detection best_{NEG, 0, 0};  // row 0's start and end when no row beats it
    std::vector<CtcDPAlgorithm::Detection> found_;
};

// Overlapping detections (touching spans too) as one, by start frame: the better score and its start,
// the later end.
std::vector<CtcDPAlgorithm::Detection> merged(std::vector<CtcDPAlgorithm::Detection> found, bool mergeOverlap) {
    using Detection = CtcDPAlgorithm::Detection;
    if (!mergeOverlap) return found;
    std::stable_sort(found.begin(), found.end(),
                     [](const Detection& a, const Detection& b) { return a.startFrame < b.startFrame; });
    std::vector<Detection> out;
    for (const auto& detection : found) {
        if (!out.empty() && out.back().endFrame >= detection.startFrame) {
            Detection& last = out.back();
            const int start = detection.score > last.score ? detection.startFrame : last.startFrame;
            last = {std::max(last.score, detection.score), start, std::max(last.endFrame, detection.endFrame)};
        } else {
            out.push_back(detection);
        }
    }
    return out;
}

}  // namespace

int CtcDPAlgorithm::nonWildcardCount(const std::vector<int>& keywordTokens) {
    return static_cast<int>(std::count_if(keywordTokens.begin(), keywordTokens.end(), [](int t) { return t != wildcard; }));
}

CtcDPAlgorithm::Workspace::Workspace() : sweep(std::make_unique<Sweep>()) {}
CtcDPAlgorithm::Workspace::~Workspace() = default;

CtcDPAlgorithm::Tables CtcDPAlgorithm::fillDPTable(const CtcLogProbs& logProbs, const std::vector<int>& keywordTokens,
                                                   int blankId) {
    const std::size_t rows = logProbs.size() + 1;
    const std::size_t columns = keywordTokens.size() + 1;
    Tables tables{std::vector<std::vector<float>>(rows, std::vector<float>(columns, NEG)),
                  std::vector<std::vector<int>>(rows, std::vector<int>(columns, 0)),
                  std::vector<std::vector<int>>(rows, std::vector<int>(columns, 0))};
    for (auto& row : tables.dp) row[0] = 0;
    if (keywordTokens.empty()) return tables;
    Sweep pass;
    pass.reset({&keywordTokens});
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) pass.step(static_cast<int>(r), logProbs[r - 1], blankId);
        for (std::size_t i = 1; i < columns; ++i)
            pass.position(static_cast<int>(r), pass.tokenState(0, i), tables.dp[r][i], tables.backtrack[r][i],
                          tables.lastMatch[r][i]);
    }
    return tables;
}

std::vector<CtcDPAlgorithm::Detection> CtcDPAlgorithm::ctcWordSpotMultiple(const CtcLogProbs& logProbs,
                                                                           const std::vector<int>& keywordTokens,
                                                                           float minScore, bool mergeOverlap,
                                                                           int blankId) {
    if (keywordTokens.empty() || logProbs.empty()) return {};
    if (logProbs.size() < keywordTokens.size()) return {};
    const auto tables = fillDPTable(logProbs, keywordTokens, blankId);
    const std::size_t n = keywordTokens.size();
    PeakTracker tracker(keywordTokens, minScore);
    for (std::size_t r = 0; r < tables.dp.size(); ++r)
        tracker.push(static_cast<int>(r), tables.dp[r][n], tables.backtrack[r][n], tables.lastMatch[r][n]);
    return merged(tracker.finish(), mergeOverlap);
}

std::vector<std::vector<CtcDPAlgorithm::Detection>> CtcDPAlgorithm::ctcWordSpotMultiple(
    const CtcLogProbs& logProbs, const std::vector<SpotRequest>& keywords, bool mergeOverlap, int blankId,
    Workspace& workspace) {
    std::vector<std::vector<Detection>> found(keywords.size());
    const int frameCount = static_cast<int>(logProbs.size());
    if (frameCount == 0) return found;
    std::vector<std::size_t> active;
    std::vector<const std::vector<int>*> searched;
    std::vector<PeakTracker> trackers;
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        // More tokens than frames: no placement, and no best row either.
        if (keywords[k].tokens->empty() || frameCount < static_cast<int>(keywords[k].tokens->size())) continue;
        active.push_back(k);
        searched.push_back(keywords[k].tokens);
        trackers.emplace_back(*keywords[k].tokens, keywords[k].minScore);
    }
    Sweep& sweep = *workspace.sweep;
    sweep.reset(searched);
    // Each keyword's last token state: where its full-keyword score is read after every frame.
    std::vector<std::size_t> finals(active.size());
    for (std::size_t j = 0; j < active.size(); ++j) finals[j] = sweep.tokenState(j, searched[j]->size());
    const auto record = [&](int r) {
        for (std::size_t j = 0; j < active.size(); ++j) {
            float score = 0;
            int start = 0;
            int last = 0;
            sweep.position(r, finals[j], score, start, last);
            trackers[j].push(r, score, start, last);
        }
    };
    record(0);
    // Frame after frame, every keyword in each: a frame is read once for all of them.
    for (int r = 1; r <= frameCount; ++r) {
        sweep.step(r, logProbs[static_cast<std::size_t>(r - 1)], blankId);
        record(r);
    }
    for (std::size_t j = 0; j < active.size(); ++j) found[active[j]] = merged(trackers[j].finish(), mergeOverlap);
    return found;
}

}  // namespace DuzudAdeve
