#include "DuzudAdeve/ASR/CTC/CtcDPAlgorithm.h"

#include <algorithm>
#include <limits>

namespace DuzudAdeve {

namespace {

constexpr float NEG = -std::numeric_limits<float>::max();
constexpr float HALF_NEG = NEG / 2;
constexpr int wildcard = -1;
constexpr int blankSymbol = std::numeric_limits<int>::min();  // no token id

// blank, then each token (or the wildcard) followed by a blank.
std::vector<int> expandedSequence(const std::vector<int>& keyword) {
    std::vector<int> symbols{blankSymbol};
    for (int token : keyword) {
        symbols.push_back(token);
        symbols.push_back(blankSymbol);
    }
    return symbols;
}

struct StateRows {
    std::vector<float>* scores;
    std::vector<int>* starts;
    std::vector<int>* lasts;
};

// The forward pass, two state rows at a time. After each row r (0 to T) `row(r, scores, starts,
// lasts)` sees the states of that row. `frame(t)` gives frame t's values.
template <class FrameAt, class RowSink>
void forward(int frameCount, const FrameAt& frame, const std::vector<int>& keyword, int blankId,
             std::vector<float> (&scores)[2], std::vector<int> (&starts)[2], std::vector<int> (&lasts)[2],
             const RowSink& row) {
    const std::vector<int> symbols = expandedSequence(keyword);
    const std::size_t states = symbols.size();
    // Whether state s may be entered from s - 2, skipping the blank between.
    std::vector<char> skips(states, 0);
    for (std::size_t s = 2; s < states; ++s) {
        const int here = symbols[s];
        const int before = symbols[s - 2];
        if (here == wildcard) skips[s] = before != wildcard;
        else if (here != blankSymbol) skips[s] = before != blankSymbol && before != here;
    }
    for (int k = 0; k < 2; ++k) {
        scores[k].assign(states, NEG);
        starts[k].assign(states, 0);
        lasts[k].assign(states, 0);
    }
    scores[0][0] = 0;
    starts[0][0] = 0;
    row(0, scores[0], starts[0], lasts[0]);
    for (int r = 1; r <= frameCount; ++r) {
        const auto& previousScore = scores[(r - 1) & 1];
        const auto& previousStart = starts[(r - 1) & 1];
        const auto& previousLast = lasts[(r - 1) & 1];
        auto& score = scores[r & 1];
        auto& start = starts[r & 1];
        auto& last = lasts[r & 1];
        score[0] = 0;
        start[0] = r;
        last[0] = 0;
        const std::span<const float> values = frame(r - 1);
        const auto classes = static_cast<int>(values.size());
        const float blankEmission = blankId >= 0 && blankId < classes ? values[static_cast<std::size_t>(blankId)] : 0.0f;
        for (std::size_t s = 1; s < states; ++s) {
            const int symbol = symbols[s];
            float emission = 0;
            if (symbol == blankSymbol) emission = blankEmission;
            else if (symbol != wildcard)
                emission = symbol >= 0 && symbol < classes ? values[static_cast<std::size_t>(symbol)] : NEG;
            const float stay = previousScore[s];
            const float advance = previousScore[s - 1];
            const float skip = skips[s] ? previousScore[s - 2] : NEG;
            std::size_t source = s;
            float chosen = stay;
            if (!(stay >= advance && stay >= skip)) {
                if (advance >= skip) {
                    source = s - 1;
                    chosen = advance;
                } else {
                    source = s - 2;
                    chosen = skip;
                }
            }
            if (chosen <= HALF_NEG) {
                score[s] = NEG;
                start[s] = 0;
                last[s] = 0;
                continue;
            }
            score[s] = emission + chosen;
            start[s] = previousStart[source];
            last[s] = symbol == blankSymbol ? previousLast[source] : r;
        }
        row(r, score, start, last);
    }
}

std::vector<CtcDPAlgorithm::Detection> detections(const std::vector<float>& endScores,
                                                  const std::vector<int>& endStarts, const std::vector<int>& endLasts,
                                                  int frameCount, const std::vector<int>& keyword, float minScore,
                                                  bool mergeOverlap) {
    using Detection = CtcDPAlgorithm::Detection;
    const int n = static_cast<int>(keyword.size());
    const float divisor = static_cast<float>(std::max(CtcDPAlgorithm::nonWildcardCount(keyword), 1));
    std::vector<Detection> found;
    if (frameCount < n) return found;
    const auto at = [&](int r) { return endScores[static_cast<std::size_t>(r)] / divisor; };
    for (int r = n; r <= frameCount; ++r) {
        const float value = at(r);
        const float left = r > n ? at(r - 1) : NEG;
        const float right = r < frameCount ? at(r + 1) : NEG;
        if (left <= value && right < value && value >= minScore)
            found.push_back({value, endStarts[static_cast<std::size_t>(r)], endLasts[static_cast<std::size_t>(r)]});
    }
    if (found.empty()) {
        float best = NEG;
        int bestRow = 0;
        for (int r = n; r <= frameCount; ++r) {
            if (at(r) > best) {
                best = at(r);
                bestRow = r;
            }
        }
        if (best >= minScore)
            found.push_back({best, endStarts[static_cast<std::size_t>(bestRow)], endLasts[static_cast<std::size_t>(bestRow)]});
    }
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

// The token state or its following blank, whichever scores higher (the token on a tie).
template <class Take>
void bestOfPosition(std::size_t i, const std::vector<float>& score, const std::vector<int>& start,
                    const std::vector<int>& last, const Take& take) {
    const std::size_t token = 2 * i - 1;
    const std::size_t source = score[token] >= score[token + 1] ? token : token + 1;
    take(score[source], start[source], last[source]);
}

}  // namespace

int CtcDPAlgorithm::nonWildcardCount(const std::vector<int>& keywordTokens) {
    return static_cast<int>(std::count_if(keywordTokens.begin(), keywordTokens.end(), [](int t) { return t != wildcard; }));
}

CtcDPAlgorithm::Tables CtcDPAlgorithm::fillDPTable(const CtcLogProbs& logProbs, const std::vector<int>& keywordTokens,
                                                   int blankId) {
    const std::size_t rows = logProbs.size() + 1;
    const std::size_t columns = keywordTokens.size() + 1;
    Tables tables{std::vector<std::vector<float>>(rows, std::vector<float>(columns, NEG)),
                  std::vector<std::vector<int>>(rows, std::vector<int>(columns, 0)),
                  std::vector<std::vector<int>>(rows, std::vector<int>(columns, 0))};
    for (auto& row : tables.dp) row[0] = 0;
    if (keywordTokens.empty()) return tables;
    std::vector<float> scores[2];
    std::vector<int> starts[2];
    std::vector<int> lasts[2];
    forward(
        static_cast<int>(logProbs.size()),
        [&](int t) { return std::span<const float>(logProbs[static_cast<std::size_t>(t)]); }, keywordTokens, blankId,
        scores, starts, lasts,
        [&](int r, const std::vector<float>& score, const std::vector<int>& start, const std::vector<int>& last) {
            const auto row = static_cast<std::size_t>(r);
            for (std::size_t i = 1; i < columns; ++i)
                bestOfPosition(i, score, start, last, [&](float value, int from, int lastRow) {
                    tables.dp[row][i] = value;
                    tables.backtrack[row][i] = from;
                    tables.lastMatch[row][i] = lastRow;
                });
        });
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

std::vector<CtcDPAlgorithm::Detection> CtcDPAlgorithm::ctcWordSpotMultiple(const CtcLogProbs& logProbs,
                                                                           const std::vector<int>& keywordTokens,
                                                                           float minScore, bool mergeOverlap,
                                                                           int blankId, Workspace& workspace) {
    const int frameCount = static_cast<int>(logProbs.size());
    if (keywordTokens.empty() || frameCount == 0) return {};
    const std::size_t n = keywordTokens.size();
    workspace.endScores.resize(static_cast<std::size_t>(frameCount) + 1);
    workspace.endStarts.resize(static_cast<std::size_t>(frameCount) + 1);
    workspace.endLasts.resize(static_cast<std::size_t>(frameCount) + 1);
    forward(
        frameCount, [&](int t) { return std::span<const float>(logProbs[static_cast<std::size_t>(t)]); },
        keywordTokens, blankId, workspace.scores, workspace.starts, workspace.lasts,
        [&](int r, const std::vector<float>& score, const std::vector<int>& start, const std::vector<int>& last) {
            bestOfPosition(n, score, start, last, [&](float value, int from, int lastRow) {
                const auto row = static_cast<std::size_t>(r);
                workspace.endScores[row] = value;
                workspace.endStarts[row] = from;
                workspace.endLasts[row] = lastRow;
            });
        });
    return detections(workspace.endScores, workspace.endStarts, workspace.endLasts, frameCount, keywordTokens, minScore,
                      mergeOverlap);
}

}  // namespace DuzudAdeve
