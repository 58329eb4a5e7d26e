#include "DuzudAdeve/ASR/CTC/CtcDPAlgorithm.h"

#include <algorithm>
#include <limits>

namespace DuzudAdeve {

namespace {

constexpr float NEG = -std::numeric_limits<float>::max();
constexpr float HALF_NEG = NEG / 2;
constexpr int wildcard = -1;
constexpr int blankSymbol = std::numeric_limits<int>::min();  // no token id

}  // namespace

// One keyword's forward pass, two state rows at a time: state s is position s of the keyword's
// expanded sequence (blank, then each token followed by a blank).
class CtcDPAlgorithm::KeywordForward {
public:
    void reset(const std::vector<int>& keyword) {
        symbols_.assign(1, blankSymbol);
        for (int token : keyword) {
            symbols_.push_back(token);
            symbols_.push_back(blankSymbol);
        }
        const std::size_t states = symbols_.size();
        // Whether state s may be entered from s - 2, skipping the blank between.
        skips_.assign(states, 0);
        for (std::size_t s = 2; s < states; ++s) {
            const int here = symbols_[s];
            const int before = symbols_[s - 2];
            if (here == wildcard) skips_[s] = before != wildcard;
            else if (here != blankSymbol) skips_[s] = before != blankSymbol && before != here;
        }
        for (auto& row : rows_) row.assign(states, Cell{NEG, 0, 0});
        rows_[0][0].score = 0;
    }

    // Row r from row r - 1, consuming the frame's values. Written without data-dependent branches: which
    // of stay, advance and skip wins is as good as random.
    void step(int r, std::span<const float> values, int blankId) {
        const Cell* previous = rows_[(r - 1) & 1].data();
        Cell* row = rows_[r & 1].data();
        row[0] = Cell{0, r, 0};
        const auto classes = static_cast<int>(values.size());
        const float blankEmission = blankId >= 0 && blankId < classes ? values[static_cast<std::size_t>(blankId)] : 0.0f;
        const std::size_t states = symbols_.size();
        for (std::size_t s = 1; s < states; ++s) {
            const int symbol = symbols_[s];
            const bool isBlank = symbol == blankSymbol;
            float emission = isBlank ? blankEmission : 0.0f;
            if (!isBlank && symbol != wildcard)
                emission = symbol >= 0 && symbol < classes ? values[static_cast<std::size_t>(symbol)] : NEG;
            const float stay = previous[s].score;
            const float advance = previous[s - 1].score;
            const float skip = skips_[s] ? previous[s - 2].score : NEG;
            const bool takeStay = stay >= advance && stay >= skip;
            const bool takeAdvance = !takeStay && advance >= skip;
            const std::size_t source = takeStay ? s : (takeAdvance ? s - 1 : s - 2);
            const float chosen = takeStay ? stay : (takeAdvance ? advance : skip);
            const bool reachable = chosen > HALF_NEG;
            row[s].score = reachable ? emission + chosen : NEG;
            row[s].start = reachable ? previous[source].start : 0;
            row[s].last = reachable ? (isBlank ? previous[source].last : r) : 0;
        }
    }

    // Keyword position i (1-based) at row r: its token state or the blank after it, whichever scores
    // higher (the token on a tie), as (score, start frame, last row).
    void position(int r, std::size_t i, float& score, int& start, int& last) const {
        const Cell* row = rows_[r & 1].data();
        const std::size_t token = 2 * i - 1;
        const Cell& taken = row[token].score >= row[token + 1].score ? row[token] : row[token + 1];
        score = taken.score;
        start = taken.start;
        last = taken.last;
    }

private:
    struct Cell {
        float score;
        int start;
        int last;
    };
    std::vector<int> symbols_;
    std::vector<char> skips_;
    std::vector<Cell> rows_[2];
};

namespace {

std::vector<CtcDPAlgorithm::Detection> detections(std::span<const float> endScores, std::span<const int> endStarts,
                                                  std::span<const int> endLasts, int frameCount,
                                                  const std::vector<int>& keyword, float minScore, bool mergeOverlap) {
    using Detection = CtcDPAlgorithm::Detection;
    const int n = static_cast<int>(keyword.size());
    const float divisor = static_cast<float>(std::max(CtcDPAlgorithm::nonWildcardCount(keyword), 1));
    std::vector<Detection> found;
    if (frameCount < n) return found;
    const auto at = [&](int r) { return endScores[static_cast<std::size_t>(r)] / divisor; };
    // Peaks (a plateau reports its last row) and, in the same pass, the first best row for when no
    // peak qualifies.
    float best = NEG;
    int bestRow = 0;
    for (int r = n; r <= frameCount; ++r) {
        const float value = at(r);
        if (value > best) {
            best = value;
            bestRow = r;
        }
        if (!(value >= minScore)) continue;
        const float left = r > n ? at(r - 1) : NEG;
        const float right = r < frameCount ? at(r + 1) : NEG;
        if (left <= value && right < value)
            found.push_back({value, endStarts[static_cast<std::size_t>(r)], endLasts[static_cast<std::size_t>(r)]});
    }
    if (found.empty() && best >= minScore)
        found.push_back({best, endStarts[static_cast<std::size_t>(bestRow)], endLasts[static_cast<std::size_t>(bestRow)]});
    if (!mergeOverlap) return found;
    std::stable_sort(found.begin(), found.end(),
                     [](const Detection& a, const Detection& b) { return a.startFrame < b.startFrame; });
    std::vector<Detection> merged;
    for (const auto& detection : found) {
        if (!merged.empty() && merged.back().endFrame >= detection.startFrame) {
            Detection& last = merged.back();
            const int start = detection.score > last.score ? detection.startFrame : last.startFrame;
            last = {std::max(last.score, detection.score), start, std::max(last.endFrame, detection.endFrame)};
        } else {
            merged.push_back(detection);
        }
    }
    return merged;
}

}  // namespace

int CtcDPAlgorithm::nonWildcardCount(const std::vector<int>& keywordTokens) {
    return static_cast<int>(std::count_if(keywordTokens.begin(), keywordTokens.end(), [](int t) { return t != wildcard; }));
}

CtcDPAlgorithm::Workspace::Workspace() = default;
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
    KeywordForward pass;
    pass.reset(keywordTokens);
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) pass.step(static_cast<int>(r), logProbs[r - 1], blankId);
        for (std::size_t i = 1; i < columns; ++i)
            pass.position(static_cast<int>(r), i, tables.dp[r][i], tables.backtrack[r][i], tables.lastMatch[r][i]);
    }
    return tables;
}

std::vector<CtcDPAlgorithm::Detection> CtcDPAlgorithm::ctcWordSpotMultiple(const CtcLogProbs& logProbs,
                                                                           const std::vector<int>& keywordTokens,
                                                                           float minScore, bool mergeOverlap,
                                                                           int blankId) {
    if (keywordTokens.empty() || logProbs.empty()) return {};
    const auto tables = fillDPTable(logProbs, keywordTokens, blankId);
    const std::size_t n = keywordTokens.size();
    std::vector<float> endScores;
    std::vector<int> endStarts;
    std::vector<int> endLasts;
    for (std::size_t r = 0; r < tables.dp.size(); ++r) {
        endScores.push_back(tables.dp[r][n]);
        endStarts.push_back(tables.backtrack[r][n]);
        endLasts.push_back(tables.lastMatch[r][n]);
    }
    return detections(endScores, endStarts, endLasts, static_cast<int>(logProbs.size()), keywordTokens, minScore,
                      mergeOverlap);
}

std::vector<std::vector<CtcDPAlgorithm::Detection>> CtcDPAlgorithm::ctcWordSpotMultiple(
    const CtcLogProbs& logProbs, const std::vector<SpotRequest>& keywords, bool mergeOverlap, int blankId,
    Workspace& workspace) {
    std::vector<std::vector<Detection>> found(keywords.size());
    const int frameCount = static_cast<int>(logProbs.size());
    if (frameCount == 0) return found;
    const std::size_t rows = static_cast<std::size_t>(frameCount) + 1;
    if (workspace.passes.size() < keywords.size()) workspace.passes.resize(keywords.size());
    workspace.endScores.resize(keywords.size() * rows);
    workspace.endStarts.resize(keywords.size() * rows);
    workspace.endLasts.resize(keywords.size() * rows);
    std::vector<std::size_t> active;
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        if (keywords[k].tokens->empty()) continue;
        workspace.passes[k].reset(*keywords[k].tokens);
        active.push_back(k);
    }
    const auto record = [&](std::size_t k, int r) {
        const std::size_t at = k * rows + static_cast<std::size_t>(r);
        workspace.passes[k].position(r, keywords[k].tokens->size(), workspace.endScores[at], workspace.endStarts[at],
                                     workspace.endLasts[at]);
    };
    for (std::size_t k : active) record(k, 0);
    // Frame after frame, every keyword in each: a frame is read from memory once for all of them.
    for (int r = 1; r <= frameCount; ++r) {
        const std::span<const float> values(logProbs[static_cast<std::size_t>(r - 1)]);
        // The keywords read a few classes scattered over each frame, which no hardware prefetcher
        // foresees: fetch the next frame while this one is scored.
        if (r < frameCount) {
            const auto& next = logProbs[static_cast<std::size_t>(r)];
            for (std::size_t c = 0; c < next.size(); c += 64 / sizeof(float)) __builtin_prefetch(next.data() + c);
        }
        for (std::size_t k : active) {
            workspace.passes[k].step(r, values, blankId);
            record(k, r);
        }
    }
    for (std::size_t k : active) {
        const std::size_t from = k * rows;
        found[k] = detections(std::span<const float>(workspace.endScores).subspan(from, rows),
                              std::span<const int>(workspace.endStarts).subspan(from, rows),
                              std::span<const int>(workspace.endLasts).subspan(from, rows), frameCount,
                              *keywords[k].tokens, keywords[k].minScore, mergeOverlap);
    }
    return found;
}

}  // namespace DuzudAdeve
