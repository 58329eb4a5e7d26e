#include "DuzudAdeve/ASR/CTC/CtcDPAlgorithm.h"

#include <algorithm>
#include <limits>

namespace DuzudAdeve {

namespace {

constexpr float NEG = -std::numeric_limits<float>::max();
constexpr float HALF_NEG = NEG / 2;
constexpr int wildcard = -1;

}  // namespace

// The forward passes of several keywords at once, two state rows at a time, their states laid end to end
// so one loop runs them all: state s of a keyword is position s of its expanded sequence (blank, then
// each token followed by a blank).
class CtcDPAlgorithm::Sweep {
public:
    void reset(const std::vector<const std::vector<int>*>& keywords) {
        kinds_.assign(1, Kind::padding);  // one cell before the first keyword, so s - 2 never leaves the rows
        ids_.assign(1, 0);
        skips_.assign(1, 0);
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
        // Whether a state may be entered from two before, skipping the blank between: a token after a
        // wildcard or another token, a wildcard after a token.
        skips_.assign(kinds_.size(), 0);
        for (std::size_t g = 2; g < kinds_.size(); ++g) {
            const Kind here = kinds_[g];
            const Kind before = kinds_[g - 2];
            if (kinds_[g - 1] == Kind::start || here == Kind::start || kinds_[g - 1] == Kind::padding) continue;
            if (here == Kind::wildcard) skips_[g] = before == Kind::token;
            else if (here == Kind::token)
                skips_[g] = before == Kind::wildcard || (before == Kind::token && ids_[g - 2] != ids_[g]);
        }
        for (auto& row : rows_) row.assign(kinds_.size(), Cell{NEG, 0, 0});
        for (std::size_t offset : offsets_) rows_[0][offset].score = 0;
    }

    // Row r from row r - 1, consuming the frame's values. Without data-dependent branches: which of
    // stay, advance and skip wins is as good as random.
    void step(int r, std::span<const float> values, int blankId) {
        const Cell* previous = rows_[(r - 1) & 1].data();
        Cell* row = rows_[r & 1].data();
        const auto classes = static_cast<int>(values.size());
        const float blankEmission = blankId >= 0 && blankId < classes ? values[static_cast<std::size_t>(blankId)] : 0.0f;
        const std::size_t states = kinds_.size();
        for (std::size_t g = 1; g < states; ++g) {
            const Kind kind = kinds_[g];
            if (kind == Kind::start) {
                row[g] = Cell{0, r, 0};
                continue;
            }
            const int id = ids_[g];
            float emission = kind == Kind::blank ? blankEmission : 0.0f;
            if (kind == Kind::token) emission = id >= 0 && id < classes ? values[static_cast<std::size_t>(id)] : NEG;
            const float stay = previous[g].score;
            const float advance = previous[g - 1].score;
            const float skip = skips_[g] ? previous[g - 2].score : NEG;
            const bool takeStay = stay >= advance && stay >= skip;
            const bool takeAdvance = !takeStay && advance >= skip;
            const std::size_t source = takeStay ? g : (takeAdvance ? g - 1 : g - 2);
            const float chosen = takeStay ? stay : (takeAdvance ? advance : skip);
            const bool reachable = chosen > HALF_NEG;
            row[g].score = reachable ? emission + chosen : NEG;
            row[g].start = reachable ? previous[source].start : 0;
            row[g].last = reachable ? (kind == Kind::blank ? previous[source].last : r) : 0;
        }
    }

    // Position i (1-based) of keyword k at row r: its token state or the blank after it, whichever
    // scores higher (the token on a tie), as (score, start frame, last row).
    void position(std::size_t k, int r, std::size_t i, float& score, int& start, int& last) const {
        const Cell* row = rows_[r & 1].data() + offsets_[k];
        const std::size_t token = 2 * i - 1;
        const Cell& taken = row[token].score >= row[token + 1].score ? row[token] : row[token + 1];
        score = taken.score;
        start = taken.start;
        last = taken.last;
    }

private:
    enum class Kind : unsigned char { padding, start, blank, wildcard, token };
    struct Cell {
        float score;
        int start;
        int last;
    };
    std::vector<Kind> kinds_;
    std::vector<int> ids_;
    std::vector<char> skips_;
    std::vector<std::size_t> offsets_;
    std::vector<Cell> rows_[2];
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
            pass.position(0, static_cast<int>(r), i, tables.dp[r][i], tables.backtrack[r][i], tables.lastMatch[r][i]);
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
    workspace.sweep->reset(searched);
    const auto record = [&](int r) {
        for (std::size_t j = 0; j < active.size(); ++j) {
            float score = 0;
            int start = 0;
            int last = 0;
            workspace.sweep->position(j, r, keywords[active[j]].tokens->size(), score, start, last);
            trackers[j].push(r, score, start, last);
        }
    };
    record(0);
    // Frame after frame, every keyword in each: a frame is read once for all of them.
    for (int r = 1; r <= frameCount; ++r) {
        workspace.sweep->step(r, logProbs[static_cast<std::size_t>(r - 1)], blankId);
        record(r);
    }
    for (std::size_t j = 0; j < active.size(); ++j) found[active[j]] = merged(trackers[j].finish(), mergeOverlap);
    return found;
}

}  // namespace DuzudAdeve
